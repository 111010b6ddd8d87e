#pragma once

#include <cstdint>

#include "vorn/fast/Interpreter.h"

namespace Fast {

// The two triangles of one command, drawn as two GfxSpTri1 calls would draw
// them: the state the first found current is not checked again for the second.
void DrawTrianglePair(Interpreter& gfx, const uint8_t first[3], const uint8_t second[3], bool isRect);

} // namespace Fast
