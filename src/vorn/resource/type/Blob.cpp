/*
 * Exposes the bytes in Data; the pointer lasts until Data reallocates.
 */
#include "vorn/resource/type/Blob.h"

namespace Vorn {

Blob::Blob() : Resource(nullptr) {}

void* Blob::GetPointer() {
    return Data.data();
}

size_t Blob::GetPointerSize() {
    return Data.size();
}

} // namespace Vorn
