#pragma once

#include <cstdint>
#include <memory>

#include "vorn/Export.h"
#include "vorn/resource/Resource.h"

namespace Vorn {

struct GuiTextureMetadata {
    // Set by the GUI when it uploads the image to the renderer.
    uint32_t RendererTextureId = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// An image file decoded to 8-bit RGBA, rows top to bottom.
class QNZ_API GuiTexture : public Resource<void> {
public:
    using Resource::Resource;
    GuiTexture();
    ~GuiTexture();
    GuiTexture(const GuiTexture&) = delete;
    GuiTexture& operator=(const GuiTexture&) = delete;

    // The pixels.
    void* GetPointer() override;
    // Width x height x 4, the bytes of the pixels (DataSize holds the length
    // of the encoded file that was decoded): GetPointer and GetPointerSize
    // agree for every resource, so that a reader of one by the other stays inside it.
    size_t GetPointerSize() override;

    // Released with the image decoder's own release call.
    uint8_t* Data = nullptr;
    uint64_t DataSize = 0;
    GuiTextureMetadata Metadata;
};

} // namespace Vorn
