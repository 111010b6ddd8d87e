#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/Export.h"

// Static text helpers shared by the runtime and the engines.
class QNZ_API StringHelper {
public:
    // Pieces between occurrences of `delimiter`, empty pieces included; the
    // last piece is always present, so the result is never empty. An empty
    // delimiter gives the whole text as the only piece.
    static std::vector<std::string> Split(std::string text, const std::string& delimiter);
    // The same, as views into `text`.
    static std::vector<std::string_view> Split(std::string_view text, const std::string& delimiter);
    // A literal text splits into strings (it would fit both forms above).
    static std::vector<std::string> Split(const char* text, const std::string& delimiter);
    // Removes `what` until it no longer occurs, including occurrences that
    // form anew ("aabb" without "ab" is ""). An empty `what` changes nothing.
    static std::string Strip(std::string text, const std::string& what);
    // Every non-overlapping occurrence of `from`, searched left to right and
    // never inside an inserted `to`, becomes `to`; an empty `from` changes nothing.
    static std::string Replace(std::string text, const std::string& from, const std::string& to);
    static void ReplaceOriginal(std::string& text, const std::string& from, const std::string& to);
    // printf-style formatting; the result holds at most 32767 characters.
    static std::string Sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Joins the parts with `delimiter`, where an empty running result simply
    // becomes the next part (so leading empty parts vanish).
    static std::string Implode(std::vector<std::string>& parts, const char* delimiter);
    static bool StartsWith(const std::string& text, const std::string& prefix);
    static bool EndsWith(const std::string& text, const std::string& suffix);
    static bool Contains(const std::string& text, const std::string& part);
    // Equal lengths and equal bytes after lower-casing 'A' to 'Z'.
    static bool IEquals(const std::string& a, const std::string& b);
    // Every byte is '0' to '9'; true for an empty text.
    static bool HasOnlyDigits(const std::string& text);
    // "0x" or "0X" followed by at least one hexadecimal digit and nothing else.
    // The std::string form stops at an embedded NUL.
    static bool IsValidHex(const std::string& text);
    static bool IsValidHex(std::string_view text);
    // One decimal digit, or a valid hexadecimal text.
    static bool IsValidOffset(const std::string& text);
    static bool IsValidOffset(std::string_view text);
    // strtoull with `base`, its 64 bits read as signed; no digits give 0.
    static int64_t StrToL(const std::string& text, int base = 10);
    // Two characters per byte from the start (the last chunk may be one);
    // each chunk's leading hexadecimal digits give the byte, none give 0.
    static std::vector<uint8_t> HexToBytes(const std::string& hex);
    // Two lower-case hexadecimal digits per byte, high nibble first.
    static std::string BytesToHex(const std::vector<uint8_t>& bytes);
    static std::string BoolStr(bool value);
};
