/*
 * Guards the parsers that turn a whole text into a tree by judging the text before they run. The
 * size check compares a byte count with one limit. The XML check takes the counts that a single
 * scan collects and compares them with three bounds. The JSON estimate is a similar scan that
 * returns a byte count and leaves the judging to its caller. Both checks return false on a
 * refusal, and a gate keyed by the path decides whether that refusal is also logged.
 */
#include "vorn/resource/TreeParsedEntry.h"

#include <algorithm>
#include <cstring>

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/Archive.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/utils/ContentLineGate.h"
#include "vorn/utils/LogText.h"

namespace Vorn {

namespace {

// The path of the archive holding the entry, for a refusal's line.
std::string ArchiveOf(const std::string& path, ArchiveManager* archives) {
    // Keeps the manager alive while the raw pointer borrowed from it is in use below.
    std::shared_ptr<ArchiveManager> active;
    if (archives == nullptr) {
        if (const auto manager = ActiveResourceManager(); manager != nullptr) {
            active = manager->GetArchiveManager();
            archives = active.get();
        }
    }
    const auto archive = archives != nullptr ? archives->GetArchiveFromFile(path) : nullptr;
    return archive != nullptr ? archive->GetPath() : std::string("(none open)");
}

} // namespace

bool TreeParsedEntryFits(const std::string& path, uint64_t textBytes, const char* format, ArchiveManager* archives) {
    // The limit itself still passes: 4,194,304 bytes are parsed, one more is refused.
    if (textBytes <= kMaxTreeParsedBytes) {
        return true;
    }
    // A repeated refusal still returns false but skips the archive lookup and the log line.
    if (!FirstContentLine(kContentLineResourceFile, path)) {
        return false;
    }
    SPDLOG_ERROR("Resource {} in archive {} holds {} bytes of {}, more than the {} a resource parsed as {} may hold; "
                 "it is not loaded",
                 LogText(path), ArchiveOf(path, archives), textBytes, format, kMaxTreeParsedBytes, format);
    return false;
}

XmlShape XmlShapeOf(std::string_view text) {
    XmlShape shape;
    size_t at = 0;
    // Moves past the next closing mark. When there is none it moves to the end of the text, so an
    // unclosed comment or section swallows the rest and the scan ends.
    const auto skipPast = [&](std::string_view close) {
        const size_t end = text.find(close, at);
        at = end == std::string_view::npos ? text.size() : end + close.size();
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view tag = text.substr(at);
        if (tag.starts_with("<!--")) {
            at += 4;
            skipPast("-->");
            continue;
        }
        if (tag.starts_with("<![CDATA[")) {
            at += 9;
            skipPast("]]>");
            continue;
        }
        // Steps over the '<' so that the next search cannot find the same one again.
        at++;
        // A '<' that is the last character takes this branch too, which keeps tag[1] within the
        // text.
        if (tag.size() < 2 || tag[1] == '!' || tag[1] == '?' || tag[1] == '/') {
            skipPast(">");
            continue;
        }
        // An element's tag: each '=' outside a quoted value is an attribute's.
        shape.Elements++;
        uint64_t attributes = 0;
        char quote = 0;
        // Quotes are followed so that a '>' or '=' inside a value does not count. For example, <a
        // x="1>2" y='3'/> is one element with two attributes.
        for (; at < text.size(); at++) {
            const char c = text[at];
            if (quote != 0) {
                // Only the mark that opened the value closes it; the other kind is plain text
                // inside.
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                attributes++;
            } else if (c == '>') {
                break;
            }
        }
        shape.Attributes += attributes;
        shape.MostAttributes = std::max(shape.MostAttributes, attributes);
    }
    return shape;
}

bool XmlShapeFits(const std::string& path, const XmlShape& shape, ArchiveManager* archives) {
    if (shape.Elements <= kMaxXmlElements && shape.MostAttributes <= kMaxXmlElementAttributes &&
        shape.Attributes <= kMaxXmlAttributes) {
        return true;
    }
    if (!FirstContentLine(kContentLineResourceFile, path)) {
        return false;
    }
    std::string held;
    // Names the first bound that is broken, in this order, even when several are.
    if (shape.Elements > kMaxXmlElements) {
        held = fmt::format("{} XML elements, more than the {} a resource may hold", shape.Elements, kMaxXmlElements);
    } else if (shape.MostAttributes > kMaxXmlElementAttributes) {
        held = fmt::format("an XML element of {} attributes, more than the {} an element may hold",
                           shape.MostAttributes, kMaxXmlElementAttributes);
    } else {
        held =
            fmt::format("{} XML attributes, more than the {} a resource may hold", shape.Attributes, kMaxXmlAttributes);
    }
    SPDLOG_ERROR("Resource {} in archive {} holds {}; it is not loaded", LogText(path), ArchiveOf(path, archives),
                 held);
    return false;
}

// For example, {"a":1} has three values, the object, the key and the number, so the result is 3 *
// 112 + 7 = 343.
uint64_t JsonTreeSize(std::string_view text) {
    // A value starts at each string's quote, each array or object, and each
    // run of other characters (a number, true, false, null) outside strings
    // and comments.
    uint64_t values = 0;
    // True while inside a run of scalar characters, so that 123 counts once and not three times.
    bool inScalar = false;
    size_t at = 0;
    const auto skipPast = [&](std::string_view close) {
        const size_t end = text.find(close, at);
        at = end == std::string_view::npos ? text.size() : end + close.size();
    };
    while (at < text.size()) {
        const char c = text[at++];
        switch (c) {
        case '"':
            values++;
            inScalar = false;
            for (; at < text.size() && text[at] != '"'; at++) {
                // Steps over the character after a backslash, so an escaped quote does not end the
                // string.
                at += text[at] == '\\' ? 1 : 0;
            }
            // Passes the closing quote. After an unclosed string this leaves the position beyond
            // the end, which stops the outer loop.
            at++;
            break;
        case '/':
            // The JSON resources take comments, which may hold quotes.
            if (at < text.size() && (text[at] == '/' || text[at] == '*')) {
                const bool line = text[at] == '/';
                at++;
                skipPast(line ? "\n" : "*/");
                inScalar = false;
                break;
            }
            // A slash that opens no comment counts like any other scalar character.
            values += inScalar ? 0 : 1;
            inScalar = true;
            break;
        case '[':
        case '{':
            values++;
            inScalar = false;
            break;
        case ']':
        case '}':
        case ',':
        case ':':
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            inScalar = false;
            break;
        default:
            values += inScalar ? 0 : 1;
            inScalar = true;
        }
    }
    return values * kJsonTreeBytesPerValue + text.size();
}

size_t TextLength(const char* buffer, size_t size, size_t start) {
    // Also keeps size - start from wrapping round. For the four bytes 'a', 'b', zero, 'c' the
    // result is 2 from start 0 and 1 from start 3.
    if (start >= size) {
        return 0;
    }
    const void* zero = std::memchr(buffer + start, '\0', size - start);
    return zero == nullptr ? size - start : static_cast<size_t>(static_cast<const char*>(zero) - (buffer + start));
}

} // namespace Vorn
