#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/Export.h"
#include "vorn/resource/Resource.h"
#include "vorn/resource/ResourceFactory.h"

namespace Fast {

// A light record as the file stores it; the move-memory command by hash hands
// its address to the interpreter.
struct LightEntry {
    uint8_t bytes[24];
};
static_assert(sizeof(LightEntry) == 24);

// A light read from a resource file; its raw pointer is the entry.
class QNZ_API Light : public Vorn::Resource<LightEntry> {
public:
    using Resource::Resource;

    LightEntry* GetPointer() override;
    // 24.
    size_t GetPointerSize() override;

    LightEntry Data = {};
    // Filled by no code of the runtime.
    std::vector<LightEntry> LightList;
};

// Copies the 24 bytes as stored, in either byte order.
class QNZ_API ResourceFactoryBinaryLightV0 : public Vorn::ResourceFactoryBinary {
public:
    std::shared_ptr<Vorn::IResource> ReadResource(std::shared_ptr<Vorn::File> file,
                                                  std::shared_ptr<Vorn::ResourceInitData> initData) override;
    // The light's record.
    uint64_t MadeSize(const Vorn::File& file) const override;
};

} // namespace Fast
