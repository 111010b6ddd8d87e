#pragma once

// Character classes of the template language. They are the "C" locale's
// classes, written out so that neither the process locale nor the sign of
// `char` can change how a byte is read: bytes above 0x7F are in no class.

namespace vitrel::chars {

inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_alnum(char c) {
    return is_alpha(c) || is_digit(c);
}

} // namespace vitrel::chars
