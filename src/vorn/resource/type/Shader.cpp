#include "vorn/resource/type/Shader.h"

namespace Vorn {

Shader::Shader() : Resource(nullptr) {}

void* Shader::GetPointer() {
    return &Data;
}

size_t Shader::GetPointerSize() {
    return Data.length();
}

} // namespace Vorn
