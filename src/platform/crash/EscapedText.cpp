/*
 * Copies text byte by byte into a caller's fixed buffer, turning control bytes into visible
 * escapes and stopping at the first piece that does not fit.
 */
#include "platform/crash/EscapedText.h"

#include <cstring>

namespace Platform {

size_t AppendEscaped(char* into, size_t length, size_t room, const char* text, size_t size, LineBreaks breaks,
                     size_t* used) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    size_t taken = 0;
    for (; taken < size; taken++) {
        // Unsigned, so that bytes from 0x80 up (UTF-8) are not negative and escaped as below 0x20.
        const auto byte = static_cast<unsigned char>(text[taken]);
        char escape[4] = {static_cast<char>(byte), 0, 0, 0};
        size_t count = 1;
        if (byte == '\n' && breaks == LineBreaks::kKeep) {
            count = 1;
        } else if (byte == '\n' || byte == '\r') {
            escape[0] = '\\';
            escape[1] = byte == '\n' ? 'n' : 'r';
            count = 2;
        } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            escape[0] = '\\';
            escape[1] = 'x';
            escape[2] = kHex[byte >> 4];
            escape[3] = kHex[byte & 0xF];
            count = 4;
        }
        // Testing room first keeps room - 1 from wrapping; with room 8 and length 4, a four-byte
        // escape (8 > 7) ends the loop.
        if (room == 0 || length + count > room - 1) {
            break;
        }
        std::memcpy(into + length, escape, count);
        length += count;
    }
    if (room > 0) {
        into[length] = '\0';
    }
    // Less than size when the text was cut.
    if (used != nullptr) {
        *used = taken;
    }
    return length;
}

} // namespace Platform
