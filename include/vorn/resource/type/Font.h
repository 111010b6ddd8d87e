#pragma once

#include <cstdint>
#include <memory>

#include "vorn/Export.h"
#include "vorn/resource/Resource.h"

namespace Vorn {

// A whole font file, handed to the GUI library as a TrueType font; the bytes
// are not interpreted here and stay owned by the resource.
class QNZ_API Font : public Resource<void> {
public:
    using Resource::Resource;
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    void* GetPointer() override;
    size_t GetPointerSize() override;

    char* Data = nullptr;
    uint64_t DataSize = 0;
};

} // namespace Vorn
