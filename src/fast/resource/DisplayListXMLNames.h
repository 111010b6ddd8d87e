#pragma once

#include <cstdint>
#include <span>

// The constant names an XML display list writes in its attributes, and the
// flag attributes of its mode elements.
namespace Fast::DisplayListXMLNames {

// A flag attribute that adds its value when present.
struct Flag {
    const char* name;
    uint32_t value;
};

// Each lookup takes the attribute's text (null when absent) and gives the
// value of an unknown name for it.
uint32_t ImageFormat(const char* name);
uint32_t ImageSize(const char* name);
uint32_t Wrap(const char* name);
// Several matrix names may be joined with "|"; their values combine.
uint32_t MatrixParam(const char* name);
uint32_t TextureLut(const char* name);
uint32_t RenderMode(const char* name);

std::span<const Flag> GeometryModeFlags();
std::span<const Flag> OtherModeFlags();

} // namespace Fast::DisplayListXMLNames
