#pragma once

#include <cstdint>
#include <string>

namespace Fast {

// Compiles the two GLSL texts and links them into a program on the current
// context. A shader that does not compile, or a program that does not link,
// writes the driver's log to standard error and ends the process: a program
// the driver refused would draw nothing.
uint32_t BuildGlslProgram(const std::string& vertexText, const std::string& fragmentText);

} // namespace Fast
