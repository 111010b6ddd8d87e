#include "vorn/resource/type/Json.h"

namespace Vorn {

Json::Json() : Resource(nullptr) {}

void* Json::GetPointer() {
    return &Data;
}

size_t Json::GetPointerSize() {
    // The bytes at GetPointer, the value object; the file's length is DataSize.
    return sizeof(Data);
}

} // namespace Vorn
