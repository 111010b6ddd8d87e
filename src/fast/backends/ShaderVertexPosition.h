#pragma once

#include <string_view>

#include "fast/backends/ShaderArraySize.h"

// Whether a program's vertex stage puts its vertices where the interpreter
// put them. The renderer's meter weighs the pixels of a triangle from the
// clip positions the interpreter hands over; a pushed vertex stage that
// writes a position of its own (from gl_VertexID, or from a texture
// coordinate) can make three vertices at one point fill the window: 2000
// such triangles a frame held the game at 0.1 frames a second while the
// meter weighed them as points.
namespace Fast::ShaderVertexPosition {

using ShaderArraySize::Source;

// True when glslang's tree of the text shows that each vertex's position is
// the one the interpreter gave it, but for its depth, which moves no pixel
// across the window:
// - GLSL (a vertex stage): main's own statements assign gl_Position from the
//   input aVtxPos (a vec4 with no location of its own) before any return;
//   gl_Position is otherwise only written in its z component, and named
//   nowhere else;
// - HLSL (one text, VSMain the vertex entry point): the member VSMain returns
//   as SV_POSITION is assigned from the member of its input struct that the
//   POSITION semantic fills, in VSMain's own statements before any return,
//   and named nowhere else; VSMain returns one local struct.
// False for anything else, a text glslang does not parse included: the
// meter then weighs each triangle as the whole target.
bool Kept(std::string_view text, Source source);

} // namespace Fast::ShaderVertexPosition
