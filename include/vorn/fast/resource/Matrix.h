#pragma once

#include <cstddef>
#include <memory>

#include "vorn/Export.h"
#include "vorn/fast/RspState.h"
#include "vorn/resource/Resource.h"
#include "vorn/resource/ResourceFactory.h"

namespace Fast {

// A fixed-point matrix read from a resource file.
class QNZ_API Matrix : public Vorn::Resource<MtxS> {
public:
    using Resource::Resource;
    Matrix();

    MtxS* GetPointer() override;
    // 64.
    size_t GetPointerSize() override;

    MtxS Data = {};
};

// Reads 16 signed 32-bit words into the matrix, in order.
class QNZ_API ResourceFactoryBinaryMatrixV0 : public Vorn::ResourceFactoryBinary {
public:
    std::shared_ptr<Vorn::IResource> ReadResource(std::shared_ptr<Vorn::File> file,
                                                  std::shared_ptr<Vorn::ResourceInitData> initData) override;
    // The matrix.
    uint64_t MadeSize(const Vorn::File& file) const override;
};

} // namespace Fast
