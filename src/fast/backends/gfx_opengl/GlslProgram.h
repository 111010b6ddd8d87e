#pragma once

#include <cstdint>
#include <string>

namespace Fast {

// Compiles the two GLSL texts and links them into a program on the current
// context. A shader that does not compile, or a program that does not link,
// gives 0: `error` then holds the stage that failed and the first line of the
// driver's log, and nothing the attempt made is left on the context.
uint32_t BuildGlslProgram(const std::string& vertexText, const std::string& fragmentText, std::string& error);

} // namespace Fast
