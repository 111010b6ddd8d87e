#pragma once

#include <string_view>

#include <glslang/Public/ShaderLang.h>

#include "fast/backends/ShaderArraySize.h"

// How the runtime's checks give glslang a generated shader: read as its
// driver, or for HLSL as the Direct3D road's compiler, reads it.
namespace Fast::ShaderGlslang {

using ShaderArraySize::Source;

// glslang's process-wide set-up, once before its first use.
void Initialize();

EShLanguage StageOf(Source source);

EShMessages MessagesFor(Source source);

// The version a text without #version is read at: GLSL 1.10, as the driver
// reads it, or HLSL.
int DefaultVersion(Source source);

// A text as glslang takes it: it keeps these pointers, so the text and
// this outlive the shader given it.
struct Strings {
    explicit Strings(std::string_view text) : strings{text.data()}, lengths{static_cast<int>(text.size())} {}
    const char* strings[1];
    int lengths[1];
};

// Gives glslang the text to read.
void SetUp(glslang::TShader& shader, const Strings& text, Source source);

// Gives glslang an HLSL text to read as the stage of the shader, whose entry
// point it names.
void SetUpHlsl(glslang::TShader& shader, const Strings& text, EShLanguage stage, const char* entryPoint);

} // namespace Fast::ShaderGlslang
