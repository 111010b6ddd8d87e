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
    return DataSize;
}

} // namespace Vorn
