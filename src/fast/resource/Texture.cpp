/*
 * Reads textures from two binary layouts and leaves the image bytes where they are, inside the
 * file's buffer. Each factory reads its header fields in file order and stops at the first image
 * byte, so the reader's position after the last field decides where the image starts. The texture
 * holds the buffer too, which keeps its image pointer valid.
 */
#include "vorn/fast/resource/Texture.h"

#include <spdlog/spdlog.h>

#include "fast/resource/ReaderBounds.h"
#include "vorn/fast/FrameLimits.h"

namespace Fast {

namespace {

// The image follows the fields: it is pointed to inside the file's buffer,
// once the file is known to hold all of it.
std::shared_ptr<Vorn::IResource> AttachImage(std::shared_ptr<Texture> texture, Vorn::File& file,
                                             Vorn::BinaryReader& reader) {
    const uint64_t left = BytesLeft(file, reader);
    // A header that declares 4096 bytes with 4000 left fails here; a size equal to what is left
    // passes.
    if (texture->ImageDataSize > left) {
        if (FirstListFault(kListFaultResourceFile, texture->GetInitData()->Path)) {
            SPDLOG_ERROR("Texture {} declares {} bytes of image data, but its file holds {} more",
                         texture->GetInitData()->Path, texture->ImageDataSize, left);
        }
        return nullptr;
    }
    texture->Buffer = file.Buffer;
    texture->ImageData = reinterpret_cast<uint8_t*>(texture->Buffer->data()) + reader.GetBaseAddress();
    return texture;
}

} // namespace

Texture::Texture() : Resource(std::make_shared<Vorn::ResourceInitData>()) {}

Texture::~Texture() {
    // With a Buffer set, ImageData points somewhere inside it and is no allocation of its own, so
    // it must not be freed here.
    if (ImageData != nullptr && Buffer == nullptr) {
        operator delete(ImageData);
    }
    Buffer.reset();
}

uint8_t* Texture::GetPointer() {
    return ImageData;
}

size_t Texture::GetPointerSize() {
    return ImageDataSize;
}

std::shared_ptr<Vorn::IResource>
ResourceFactoryBinaryTextureV0::ReadResource(std::shared_ptr<Vorn::File> file,
                                             std::shared_ptr<Vorn::ResourceInitData> initData) {
    if (!FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto texture = std::make_shared<Texture>(initData);
    auto reader = std::get<std::shared_ptr<Vorn::BinaryReader>>(file->Reader);
    // Four fields of four bytes each: the image starts 16 bytes after the first of them.
    texture->Type = reader->ReadUInt32();
    texture->Width = static_cast<uint16_t>(reader->ReadUInt32());
    texture->Height = static_cast<uint16_t>(reader->ReadUInt32());
    texture->ImageDataSize = reader->ReadUInt32();
    return AttachImage(texture, *file, *reader);
}

std::shared_ptr<Vorn::IResource>
ResourceFactoryBinaryTextureV1::ReadResource(std::shared_ptr<Vorn::File> file,
                                             std::shared_ptr<Vorn::ResourceInitData> initData) {
    if (!FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto texture = std::make_shared<Texture>(initData);
    auto reader = std::get<std::shared_ptr<Vorn::BinaryReader>>(file->Reader);
    texture->Type = reader->ReadUInt32();
    texture->Width = static_cast<uint16_t>(reader->ReadUInt32());
    texture->Height = static_cast<uint16_t>(reader->ReadUInt32());
    // Flags and the two scales come before the image size in this layout, so the image starts 28
    // bytes after the first field.
    texture->Flags = reader->ReadUInt32();
    texture->HByteScale = reader->ReadFloat();
    texture->VPixelScale = reader->ReadFloat();
    texture->ImageDataSize = reader->ReadUInt32();
    return AttachImage(texture, *file, *reader);
}

uint64_t ResourceFactoryBinaryTextureV0::MadeSize(const Vorn::File& file) const {
    // The texture keeps the whole file buffer, header included, so that counts and not
    // ImageDataSize.
    return file.Buffer != nullptr ? file.Buffer->size() : 0;
}

uint64_t ResourceFactoryBinaryTextureV1::MadeSize(const Vorn::File& file) const {
    return file.Buffer != nullptr ? file.Buffer->size() : 0;
}

} // namespace Fast
