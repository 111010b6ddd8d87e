#pragma once

// The stand-in's shader byte code, as D3DCompile writes it and the device
// reads it (private to this folder): a magic, the stage, the entry point,
// the target, the vertex inputs' semantics (name and index), the SPIR-V.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Platform::D3D11Books {

enum class ShaderStage : uint32_t { Vertex = 0, Pixel = 1, Compute = 2 };

struct ShaderCode {
    ShaderStage stage = ShaderStage::Vertex;
    std::string entry;
    std::string target;
    // Upper-case semantic names without their index, as Direct3D matches them.
    std::vector<std::pair<std::string, uint32_t>> inputs;
    std::vector<uint32_t> spirv;
};

std::vector<uint8_t> EncodeShaderCode(const ShaderCode& code);
// False when the bytes are not byte code of this compiler.
bool DecodeShaderCode(const void* bytes, size_t size, ShaderCode& code);

} // namespace Platform::D3D11Books
