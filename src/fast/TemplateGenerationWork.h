#pragma once

#include <cstdint>

// The work of generating programs' texts from shader templates, counted
// where the renderers generate them (ShaderTemplate::Generate) and read by
// the frame's meter, which charges a program's build what the count grew by
// during the build.
namespace Fast::TemplateGenerationWork {

// Adds a generate's work, in the meter's unit (picoseconds).
void Add(uint64_t picoseconds);

// The work of every generate so far, never decreasing (it saturates).
uint64_t Total();

} // namespace Fast::TemplateGenerationWork
