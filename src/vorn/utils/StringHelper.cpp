/*
 * String helpers for splitting, replacing, comparing, validating and hex conversion. The Split
 * overloads share SplitInto, and the offset and hex checks share the view-based functions above
 * them, so the overloads differ in what they own and where they end the text. Case handling and
 * digit tests cover ASCII alone and do not depend on the locale.
 */
#include "vorn/utils/StringHelper.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Empty pieces are kept and there is at least one piece: "a,,b" gives "a", "" and "b", and an
// empty text gives one empty piece.
template <typename Out, typename In> std::vector<Out> SplitInto(In text, const std::string& delimiter) {
    std::vector<Out> pieces;
    // An empty delimiter would be found at pos each time without advancing it, so the loop would
    // never end.
    if (delimiter.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    size_t pos = 0;
    while (true) {
        const size_t found = text.find(delimiter, pos);
        if (found == In::npos) {
            pieces.emplace_back(text.substr(pos));
            return pieces;
        }
        pieces.emplace_back(text.substr(pos, found - pos));
        pos = found + delimiter.size();
    }
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsValidHexView(std::string_view text) {
    // The prefix alone is not enough: "0x" is refused.
    if (text.size() <= 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return false;
    }
    for (size_t i = 2; i < text.size(); i++) {
        if (!IsHexDigit(text[i])) {
            return false;
        }
    }
    return true;
}

// The one-digit case counts the whole text; `hexText` is what the hexadecimal
// rule reads (for a std::string, only up to an embedded NUL).
bool IsValidOffsetView(std::string_view text, std::string_view hexText) {
    // A single digit stands as it is, but anything longer needs the prefix: "7" and "0x10" pass,
    // "10" does not.
    if (text.size() == 1) {
        return text[0] >= '0' && text[0] <= '9';
    }
    return IsValidHexView(hexText);
}

} // namespace

std::vector<std::string> StringHelper::Split(std::string text, const std::string& delimiter) {
    return SplitInto<std::string, std::string_view>(std::string_view(text), delimiter);
}

// The pieces point into the caller's characters, which must outlive them.
std::vector<std::string_view> StringHelper::Split(std::string_view text, const std::string& delimiter) {
    return SplitInto<std::string_view, std::string_view>(text, delimiter);
}

std::vector<std::string> StringHelper::Split(const char* text, const std::string& delimiter) {
    return SplitInto<std::string, std::string_view>(std::string_view(text), delimiter);
}

std::string StringHelper::Strip(std::string text, const std::string& what) {
    if (what.empty()) {
        return text;
    }
    size_t pos;
    // The search restarts from the beginning, so matches formed by a removal go too: stripping
    // "ab" from "aabb" leaves nothing.
    while ((pos = text.find(what)) != std::string::npos) {
        text.erase(pos, what.size());
    }
    return text;
}

std::string StringHelper::Replace(std::string text, const std::string& from, const std::string& to) {
    ReplaceOriginal(text, from, to);
    return text;
}

void StringHelper::ReplaceOriginal(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) {
        return;
    }
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Stepping over the inserted text keeps the loop finite when `to` contains `from`, as in
        // replacing "a" with "aa".
        pos += to.size();
    }
}

std::string StringHelper::Sprintf(const char* format, ...) {
    char buffer[32768];
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (written < 0) {
        return std::string();
    }
    // Output is cut at 32767 characters, and also ends at a NUL written by the format, since the
    // buffer is read as a C string.
    return std::string(buffer);
}

std::string StringHelper::Implode(std::vector<std::string>& parts, const char* delimiter) {
    std::string result;
    for (const auto& part : parts) {
        // The test looks at the result, not the position, so leading empty parts get no delimiter:
        // "" and "a" join to "a", but "a" and "" join to "a,".
        if (result.empty()) {
            result = part;
        } else {
            result += delimiter;
            result += part;
        }
    }
    return result;
}

bool StringHelper::StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0 && text.size() >= prefix.size();
}

bool StringHelper::EndsWith(const std::string& text, const std::string& suffix) {
    // Needed before the subtraction below: for "ab" and "abc" it would wrap to npos, equal to what
    // the failed rfind returns, and report a match.
    if (text.size() < suffix.size()) {
        return false;
    }
    return text.rfind(suffix) == text.size() - suffix.size();
}

bool StringHelper::Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool StringHelper::IEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

bool StringHelper::HasOnlyDigits(const std::string& text) {
    // An empty text has no offending character and so returns true.
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool StringHelper::IsValidHex(const std::string& text) {
    // c_str() ends the text at an embedded NUL, whereas the string_view overload sees that NUL and
    // refuses it.
    return IsValidHexView(std::string_view(text.c_str()));
}

bool StringHelper::IsValidHex(std::string_view text) {
    return IsValidHexView(text);
}

bool StringHelper::IsValidOffset(const std::string& text) {
    return IsValidOffsetView(text, std::string_view(text.c_str()));
}

bool StringHelper::IsValidOffset(std::string_view text) {
    return IsValidOffsetView(text, text);
}

int64_t StringHelper::StrToL(const std::string& text, int base) {
    // Parsing unsigned lets full 64-bit patterns through: "FFFFFFFFFFFFFFFF" in base 16 becomes
    // -1. Text without a number gives 0.
    return static_cast<int64_t>(std::strtoull(text.c_str(), nullptr, base));
}

std::vector<uint8_t> StringHelper::HexToBytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    bytes.reserve((hex.size() + 1) / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        // An odd last digit forms a byte of its own: "ABC" gives 0xAB and 0x0C. A pair that does
        // not start as a number gives 0.
        const std::string chunk = hex.substr(i, 2);
        bytes.push_back(static_cast<uint8_t>(std::strtol(chunk.c_str(), nullptr, 16) & 0xFF));
    }
    return bytes;
}

std::string StringHelper::BytesToHex(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0xF]);
    }
    return text;
}

std::string StringHelper::BoolStr(bool value) {
    return value ? "true" : "false";
}
