#include "vorn/resource/type/Json.h"

namespace Vorn {

Json::Json() : Resource(nullptr) {}

void* Json::GetPointer() {
    return &Data;
}

size_t Json::GetPointerSize() {
    return DataSize;
}

} // namespace Vorn
