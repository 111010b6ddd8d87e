#include "vorn/resource/type/Shader.h"

namespace Vorn {

Shader::Shader() : Resource(nullptr) {}

void* Shader::GetPointer() {
    return &Data;
}

size_t Shader::GetPointerSize() {
    // The bytes at GetPointer, the string object: a reader of that many
    // bytes stays inside it (the text's length is Data.length()).
    return sizeof(Data);
}

} // namespace Vorn
