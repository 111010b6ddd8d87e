#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// What nlohmann-json keeps of a text beyond its bytes, for each value
// (array, object, key or scalar), measured with glibc's allocator on arrays
// that have just doubled: 93 bytes for empty objects, 61 for empty arrays,
// 30 for numbers, 101 for strings of 40 characters (their own node, the
// string's heap block and its rounding).
constexpr uint64_t kJsonTreeBytesPerValue = 112;

// The bytes the tree parsed from a JSON text keeps, at the most: its values
// counted in one pass over the text (strings skipped whole, escapes
// included), each kJsonTreeBytesPerValue, and the text's own bytes for what
// strings and keys copy. Text that is no JSON counts what it would hold.
uint64_t JsonTreeSize(std::string_view text);

// Whether `textBytes` of the entry at `path` may be parsed as `format`
// ("XML", "JSON"); the loader asks before it parses XML and before it hands
// a file to a factory that parses its text whole (ParsedTreeFormat). When
// not, one error line (once while frames repeat it)
// names the archive that holds the entry, the entry and the limit. The
// archive is looked up in `archives` when given, else in the active
// context's archive manager.
bool TreeParsedEntryFits(const std::string& path, uint64_t textBytes, const char* format,
                         ArchiveManager* archives = nullptr);

// What an XML resource may hold, judged on its text before tinyxml2 parses
// it. The parser looks each attribute's name up among its element's earlier
// ones, so an element's time grows with the square of its attributes (one
// element of 150,000 took 72 s), and every element and attribute is a node
// and a microsecond of a reader's work. The sample lists hold at most 25
// elements and 16 attributes an element, an exporter's model list of 5,000
// commands some 5,000 elements and 20,000 attributes.
constexpr uint64_t kMaxXmlElements = 65'536;
constexpr uint64_t kMaxXmlElementAttributes = 64;
constexpr uint64_t kMaxXmlAttributes = 131'072;

// The elements (start and empty-element tags) of an XML text, their
// attributes and the most one element holds, counted in one pass over the
// text without parsing it. Comments, CDATA sections, declarations and end
// tags hold none.
struct XmlShape {
    uint64_t Elements = 0;
    uint64_t Attributes = 0;
    uint64_t MostAttributes = 0;
};
XmlShape XmlShapeOf(std::string_view text);

// Whether an XML resource of that shape may be parsed; when not, one error
// line (once while frames repeat it) names the resource, its archive, what
// it holds and the bound. Archives as for TreeParsedEntryFits.
bool XmlShapeFits(const std::string& path, const XmlShape& shape, ArchiveManager* archives = nullptr);

// The bytes of buffer from `start` up to its first zero byte or its end:
// what a text parser reads of it.
size_t TextLength(const char* buffer, size_t size, size_t start = 0);

} // namespace Vorn
