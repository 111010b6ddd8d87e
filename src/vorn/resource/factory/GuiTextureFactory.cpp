/*
 * Turns an encoded image file into RGBA pixels through ImageDecoder, which checks the declared
 * size before decoding; MadeSize asks it for that size alone, so no pixel is decoded.
 */
#include "vorn/resource/factory/GuiTextureFactory.h"

#include <spdlog/spdlog.h>

#include "ImageDecoder.h"
#include "vorn/resource/type/GuiTexture.h"

namespace Vorn {

std::shared_ptr<IResource> ResourceFactoryBinaryGuiTextureV0::ReadResource(std::shared_ptr<File> file,
                                                                           std::shared_ptr<ResourceInitData> initData) {
    if (!ResourceFactoryBinary::FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto texture = std::make_shared<GuiTexture>(initData);
    // The whole buffer is the image file: a header, if any, is not skipped.
    const auto& buffer = *file->Buffer;
    // This is the length of the encoded file; the decoded pixels take Width x Height x 4 bytes.
    texture->DataSize = buffer.size();
    texture->Metadata.Width = 0;
    texture->Metadata.Height = 0;
    const char* reason = nullptr;
    texture->Data = ImageDecoder::DecodeRgba(buffer.data(), buffer.size(), texture->Metadata.Width,
                                             texture->Metadata.Height, reason);
    if (texture->Data == nullptr) {
        SPDLOG_ERROR("Error loading imgui texture {}: {}", initData->Path, reason != nullptr ? reason : "");
        return nullptr;
    }
    return texture;
}

// A header declaring 256 x 128 gives 131072 bytes; a missing buffer or a refused header gives 0.
uint64_t ResourceFactoryBinaryGuiTextureV0::MadeSize(const File& file) const {
    return file.Buffer != nullptr ? ImageDecoder::DecodedSize(file.Buffer->data(), file.Buffer->size()) : 0;
}

} // namespace Vorn
