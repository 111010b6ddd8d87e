#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "vorn/Export.h"
#include "vorn/fast/RspState.h"
#include "vorn/resource/Resource.h"
#include "vorn/resource/ResourceFactory.h"

// The engines' name for a vertex: position, flag, texture coordinates, colour
// (or normal and alpha), 16 bytes.
using Vtx = Fast::F3DVtx;

namespace Fast {

// A vertex list read from a resource file; its raw pointer is the first vertex.
class QNZ_API Vertex : public Vorn::Resource<Vtx> {
public:
    using Resource::Resource;
    Vertex();

    Vtx* GetPointer() override;
    // 16 bytes per vertex.
    size_t GetPointerSize() override;

    std::vector<Vtx> VertexList;
};

// Reads a 32-bit count, then that many 16-byte vertices. A count larger than
// what the file still holds is refused.
class QNZ_API ResourceFactoryBinaryVertexV0 : public Vorn::ResourceFactoryBinary {
public:
    std::shared_ptr<Vorn::IResource> ReadResource(std::shared_ptr<Vorn::File> file,
                                                  std::shared_ptr<Vorn::ResourceInitData> initData) override;
    // At most a vertex for every 16 bytes of the body.
    uint64_t MadeSize(const Vorn::File& file) const override;
};

// Reads one vertex per "Vtx" child of the root element, from the integer
// attributes X, Y, Z, S, T, R, G, B, A (0 when absent); other children are skipped.
class QNZ_API ResourceFactoryXMLVertexV0 : public Vorn::ResourceFactoryXML {
public:
    std::shared_ptr<Vorn::IResource> ReadResource(std::shared_ptr<Vorn::File> file,
                                                  std::shared_ptr<Vorn::ResourceInitData> initData) override;
    // A vertex for each child of the root, from the parsed document.
    uint64_t MadeSize(const Vorn::File& file) const override;
};

} // namespace Fast
