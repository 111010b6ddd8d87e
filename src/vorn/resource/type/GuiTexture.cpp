#include "vorn/resource/type/GuiTexture.h"

#include "vorn/resource/factory/ImageDecoder.h"

namespace Vorn {

GuiTexture::GuiTexture() : Resource(nullptr) {}

GuiTexture::~GuiTexture() {
    ImageDecoder::Free(Data);
}

void* GuiTexture::GetPointer() {
    return Data;
}

size_t GuiTexture::GetPointerSize() {
    // The decoded pixels at GetPointer; the encoded file's length is DataSize.
    if (Data == nullptr || Metadata.Width <= 0 || Metadata.Height <= 0) {
        return 0;
    }
    return static_cast<size_t>(Metadata.Width) * static_cast<size_t>(Metadata.Height) * 4;
}

} // namespace Vorn
