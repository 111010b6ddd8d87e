#pragma once

#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "vorn/Export.h"
#include "vorn/resource/Resource.h"

namespace Vorn {

// A parsed JSON document.
class QNZ_API Json : public Resource<void> {
public:
    using Resource::Resource;
    Json();

    // The address of the JSON value (an nlohmann::json).
    void* GetPointer() override;
    // The size of that value object; DataSize holds the length of the whole
    // resource file, header included.
    size_t GetPointerSize() override;

    nlohmann::json Data;
    uint64_t DataSize = 0;
};

} // namespace Vorn
