#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorn/Export.h"

// Text that content supplies (a resource's paths and element names, a type
// code, a name a display list points to) as a log line may hold it. The log
// is a text file that users read and search: a zero or control byte from a
// file would make it binary, and a text with no end would fill it.
namespace Vorn {

// The most bytes of one content text a log line shows: resource paths are a
// few dozen characters, and a path over 200 is already a mistake; past it
// the text ends in "...".
constexpr size_t kMaxLogTextBytes = 256;

// Printable ASCII (0x20-0x7E) as it is, every other byte as \xNN, cut after
// kMaxLogTextBytes bytes of the text.
QNZ_API std::string LogText(std::string_view text);
// The same for a zero-terminated text that content points to: no more than
// kMaxLogTextBytes + 1 bytes are read, and null reads "(null)".
QNZ_API std::string LogText(const char* text);
// A resource type code, most significant byte first: its four characters
// when all are printable ("MPDL"), else the code in hex ("0x00000000").
QNZ_API std::string TypeCodeText(uint32_t type);

} // namespace Vorn
