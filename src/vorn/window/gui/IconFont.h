#pragma once

#include <cstddef>

namespace Vorn {

// The Font Awesome 4 icon font (TrueType, glyphs U+F000 to U+F2E0), embedded
// at build time from Debian's fonts-font-awesome; the GUI merges it into its
// default font.
extern const unsigned char kIconFontTtf[];
extern const size_t kIconFontTtfSize;

} // namespace Vorn
