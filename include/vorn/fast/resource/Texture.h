#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/Export.h"
#include "vorn/resource/Resource.h"
#include "vorn/resource/ResourceFactory.h"

namespace Fast {

// Texture type codes.
enum class TextureType : uint32_t {
    Error = 0,
    RGBA32bpp = 1,
    RGBA16bpp = 2,
    Palette4bpp = 3,
    Palette8bpp = 4,
    Grayscale4bpp = 5,
    Grayscale8bpp = 6,
    GrayscaleAlpha4bpp = 7,
    GrayscaleAlpha8bpp = 8,
    GrayscaleAlpha16bpp = 9,
};

// A texture image read from a resource file; its raw pointer is the image data.
class QNZ_API Texture : public Vorn::Resource<uint8_t> {
public:
    using Resource::Resource;
    Texture();
    // Deletes ImageData with operator delete when no Buffer holds it (data an
    // engine allocated itself), then releases Buffer.
    ~Texture() override;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    uint8_t* GetPointer() override;
    // ImageDataSize.
    size_t GetPointerSize() override;

    uint32_t Type = 0; // a TextureType code
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint32_t Flags = 0;         // bit 0 raw PC texture data, bit 1 ready RGBA image
    float HByteScale = 1.0f;    // stored image against the game's texture, horizontally
    float VPixelScale = 1.0f;   // and vertically
    uint32_t ImageDataSize = 0; // bytes
    uint8_t* ImageData = nullptr;
    // The file's buffer, which ImageData points into after a read.
    std::shared_ptr<std::vector<char>> Buffer;
};

// Reads type, width, height and image size, then points the image into the
// file's buffer without copying it. An image larger than what the file still
// holds is refused.
class QNZ_API ResourceFactoryBinaryTextureV0 : public Vorn::ResourceFactoryBinary {
public:
    std::shared_ptr<Vorn::IResource> ReadResource(std::shared_ptr<Vorn::File> file,
                                                  std::shared_ptr<Vorn::ResourceInitData> initData) override;
    // The file's buffer, which the texture keeps.
    uint64_t MadeSize(const Vorn::File& file) const override;
};

// As version 0, with flags and the two scales between height and image size.
class QNZ_API ResourceFactoryBinaryTextureV1 : public Vorn::ResourceFactoryBinary {
public:
    std::shared_ptr<Vorn::IResource> ReadResource(std::shared_ptr<Vorn::File> file,
                                                  std::shared_ptr<Vorn::ResourceInitData> initData) override;
    // The file's buffer, which the texture keeps.
    uint64_t MadeSize(const Vorn::File& file) const override;
};

} // namespace Fast
