#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vorn {

class ArchiveManager;

// Resources parsed into a tree: XML display lists and vertex lists, any file
// the loader sniffs as XML, JSON resources. Their parsers take many times the
// text in memory, measured on the library builds in use: tinyxml2 30 bytes
// for each byte of empty elements ("<a/>"), 11 for vertices and 5 for list
// commands; nlohmann-json 32 for empty objects, 26 for empty strings and 16
// for numbers. Real lists and vertex arrays are a few KiB, the largest level
// mesh some hundreds; 4 MiB leaves ten times that and keeps any entry's
// tree near 130 MB and a second of parsing.
constexpr uint64_t kMaxTreeParsedBytes = 4ull << 20;

// Whether `textBytes` of the entry at `path` may be parsed as `format`
// ("XML", "JSON"); the loader asks before it parses XML and before it hands
// a file to a factory that parses its text whole (ParsedTreeFormat). When
// not, one error line (once while frames repeat it)
// names the archive that holds the entry, the entry and the limit. The
// archive is looked up in `archives` when given, else in the active
// context's archive manager.
bool TreeParsedEntryFits(const std::string& path, uint64_t textBytes, const char* format,
                         ArchiveManager* archives = nullptr);

// The bytes of buffer from `start` up to its first zero byte or its end:
// what a text parser reads of it.
size_t TextLength(const char* buffer, size_t size, size_t start = 0);

} // namespace Vorn
