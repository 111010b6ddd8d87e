/*
 * Renders text and four-byte codes as printable ASCII for log messages, with other bytes of text
 * as "\xNN" and overlong text cut and marked "...".
 */
#include "vorn/utils/LogText.h"

#include <cstring>

#include <fmt/format.h>

namespace Vorn {

namespace {

bool Printable(unsigned char c) {
    return c >= 0x20 && c <= 0x7E;
}

} // namespace

std::string LogText(std::string_view text) {
    const std::string_view shown = text.substr(0, kMaxLogTextBytes);
    std::string result;
    result.reserve(shown.size() + 3);
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (Printable(byte)) {
            result += c;
        } else {
            result += fmt::format("\\x{:02X}", byte);
        }
    }
    if (text.size() > shown.size()) {
        result += "...";
    }
    return result;
}

std::string LogText(const char* text) {
    if (text == nullptr) {
        return "(null)";
    }
    // Reading one byte past the limit is enough for the other overload to see that the text was
    // cut.
    return LogText(std::string_view(text, strnlen(text, kMaxLogTextBytes + 1)));
}

std::string TypeCodeText(uint32_t type) {
    // The highest byte comes first: 0x41424344 gives "ABCD", while one unprintable byte turns the
    // whole result into hex.
    std::string text(4, ' ');
    for (int i = 0; i < 4; i++) {
        const auto byte = static_cast<unsigned char>(type >> (24 - 8 * i));
        if (!Printable(byte)) {
            return fmt::format("0x{:08X}", type);
        }
        text[i] = static_cast<char>(byte);
    }
    return text;
}

} // namespace Vorn
