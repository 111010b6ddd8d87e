/*
 * Owns its bytes: Data must be null or come from new[].
 */
#include "vorn/resource/type/Font.h"

namespace Vorn {

Font::Font() : Resource(nullptr) {}

Font::~Font() {
    delete[] Data;
}

void* Font::GetPointer() {
    return Data;
}

size_t Font::GetPointerSize() {
    return DataSize;
}

} // namespace Vorn
