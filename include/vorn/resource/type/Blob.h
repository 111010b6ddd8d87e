#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/Export.h"
#include "vorn/resource/Resource.h"

namespace Vorn {

// A length-prefixed block of bytes for the engines, followed by 16 zero bytes.
class QNZ_API Blob : public Resource<void> {
public:
    using Resource::Resource;
    Blob();

    // The first byte of the block.
    void* GetPointer() override;
    size_t GetPointerSize() override;

    std::vector<uint8_t> Data;
};

} // namespace Vorn
