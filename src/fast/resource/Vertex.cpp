/*
 * Builds a vertex list from a binary file or an XML document and hands it out as one contiguous
 * array. The binary reader checks the declared count against the bytes left before it reserves
 * room; the XML reader has no count to go by and appends a vertex for each Vtx child of the root.
 * A count too large or a missing root gives null, and FirstListFault decides only whether that is
 * logged.
 */
#include "vorn/fast/resource/Vertex.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>

#include <spdlog/spdlog.h>
#include <tinyxml2.h>

#include "fast/resource/ReaderBounds.h"
#include "vorn/utils/LogText.h"
#include "vorn/fast/FrameLimits.h"

namespace Fast {

namespace {

// A vertex's attributes. Any other (a misspelt "x" reads as an absent 0) is
// reported, once a list for each name.
constexpr std::string_view kXmlVtxAttributes[] = {"X", "Y", "Z", "S", "T", "R", "G", "B", "A"};

// The caller passes the same set for every vertex of a list, so a name repeated on a thousand
// vertices gets past it once.
void ReportUnreadVertexAttributes(const tinyxml2::XMLElement& vertex, const std::string& path,
                                  std::unordered_set<std::string>& reported) {
    for (const tinyxml2::XMLAttribute* a = vertex.FirstAttribute(); a != nullptr; a = a->Next()) {
        // The order of the tests matters: a known name never enters the set, and FirstListFault is
        // asked only about a name new to this list. The multiplication binds before the XOR, so
        // path and name do not enter the key alike.
        if (std::find(std::begin(kXmlVtxAttributes), std::end(kXmlVtxAttributes), a->Name()) !=
                std::end(kXmlVtxAttributes) ||
            !reported.insert(a->Name()).second ||
            !FirstListFault(kListFaultResourceXml,
                            ListFaultKey(path) ^ ListFaultKey(a->Name()) * 0x9E37'79B9'7F4A'7C15ULL)) {
            continue;
        }
        SPDLOG_ERROR("Vertex list {}: Vtx has the attribute {}, which it does not read; it is ignored",
                     Vorn::LogText(path), Vorn::LogText(a->Name()));
    }
}

} // namespace

Vertex::Vertex() : Resource(std::make_shared<Vorn::ResourceInitData>()) {}

Vtx* Vertex::GetPointer() {
    // This points into the vector's storage, so adding vertices afterwards can leave it dangling.
    return VertexList.data();
}

size_t Vertex::GetPointerSize() {
    return VertexList.size() * sizeof(Vtx);
}

std::shared_ptr<Vorn::IResource>
ResourceFactoryBinaryVertexV0::ReadResource(std::shared_ptr<Vorn::File> file,
                                            std::shared_ptr<Vorn::ResourceInitData> initData) {
    if (!FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto vertices = std::make_shared<Vertex>(initData);
    auto reader = std::get<std::shared_ptr<Vorn::BinaryReader>>(file->Reader);

    const uint32_t count = reader->ReadUInt32();
    const uint64_t left = BytesLeft(*file, *reader);
    // The product is taken in 64 bits so that it cannot wrap: 268435456 vertices of 16 bytes come
    // to 4294967296, which 32 bits would hold as 0 and let through.
    if (static_cast<uint64_t>(count) * sizeof(Vtx) > left) {
        if (FirstListFault(kListFaultResourceFile, initData->Path)) {
            SPDLOG_ERROR("Vertex list {} declares {} vertices, but its file holds {} more bytes", initData->Path, count,
                         left);
        }
        return nullptr;
    }
    vertices->VertexList.reserve(count);
    for (uint32_t i = 0; i < count; i++) {
        Vtx vertex{};
        // The fields lie back to back in the file, so the reads must keep this order: 6 bytes of
        // ob, 2 of flag, 4 of tc and 4 of cn, 16 in all.
        vertex.v.ob[0] = reader->ReadInt16();
        vertex.v.ob[1] = reader->ReadInt16();
        vertex.v.ob[2] = reader->ReadInt16();
        vertex.v.flag = reader->ReadUInt16();
        vertex.v.tc[0] = reader->ReadInt16();
        vertex.v.tc[1] = reader->ReadInt16();
        vertex.v.cn[0] = reader->ReadUByte();
        vertex.v.cn[1] = reader->ReadUByte();
        vertex.v.cn[2] = reader->ReadUByte();
        vertex.v.cn[3] = reader->ReadUByte();
        vertices->VertexList.push_back(vertex);
    }
    return vertices;
}

std::shared_ptr<Vorn::IResource>
ResourceFactoryXMLVertexV0::ReadResource(std::shared_ptr<Vorn::File> file,
                                         std::shared_ptr<Vorn::ResourceInitData> initData) {
    if (!FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto document = std::get<std::shared_ptr<tinyxml2::XMLDocument>>(file->Reader);
    const tinyxml2::XMLElement* root = document->FirstChildElement();
    // Only a document without a root fails; a root without Vtx children gives an empty list.
    if (root == nullptr) {
        if (FirstListFault(kListFaultResourceXml, initData->Path)) {
            SPDLOG_ERROR("Vertex list {} has no root element", Vorn::LogText(initData->Path));
        }
        return nullptr;
    }
    auto vertices = std::make_shared<Vertex>(initData);
    std::unordered_set<std::string> reported;
    for (const tinyxml2::XMLElement* child = root->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (std::string_view(child->Name()) != "Vtx") {
            continue;
        }
        ReportUnreadVertexAttributes(*child, initData->Path, reported);
        // The braces zero the vertex, and flag stays 0 because no attribute sets it.
        Vtx vertex{};
        // IntAttribute gives 0 for an attribute that is absent or not a number. The casts keep the
        // low bits: in cn, 255 stays 255 and 256 becomes 0.
        vertex.v.ob[0] = static_cast<int16_t>(child->IntAttribute("X"));
        vertex.v.ob[1] = static_cast<int16_t>(child->IntAttribute("Y"));
        vertex.v.ob[2] = static_cast<int16_t>(child->IntAttribute("Z"));
        vertex.v.tc[0] = static_cast<int16_t>(child->IntAttribute("S"));
        vertex.v.tc[1] = static_cast<int16_t>(child->IntAttribute("T"));
        vertex.v.cn[0] = static_cast<uint8_t>(child->IntAttribute("R"));
        vertex.v.cn[1] = static_cast<uint8_t>(child->IntAttribute("G"));
        vertex.v.cn[2] = static_cast<uint8_t>(child->IntAttribute("B"));
        vertex.v.cn[3] = static_cast<uint8_t>(child->IntAttribute("A"));
        vertices->VertexList.push_back(vertex);
    }
    return vertices;
}

uint64_t ResourceFactoryBinaryVertexV0::MadeSize(const Vorn::File& file) const {
    // The count must fit what follows it, so the vertices come to less than the body.
    const uint64_t size = file.Buffer != nullptr ? file.Buffer->size() : 0;
    // With a body offset of 64, a file of 164 bytes gives 100: a 4-byte count and six 16-byte
    // records. The comparison keeps the unsigned subtraction from wrapping when the file ends
    // before its body.
    return size > file.BodyOffset ? size - file.BodyOffset : 0;
}

// Children other than Vtx are counted as well, which can only raise the figure; five children
// count as ten vertices.
uint64_t ResourceFactoryXMLVertexV0::MadeSize(const Vorn::File& file) const {
    // Appended one by one, the vertices may hold twice their room.
    return XmlChildCount(file) * 2 * sizeof(Vtx);
}

} // namespace Fast
