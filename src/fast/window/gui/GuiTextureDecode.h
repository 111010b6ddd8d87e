#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <imgui.h>

namespace Fast {

enum class GuiTextureDecodeResult {
    Decoded,
    UnsupportedType,
    // The image, or a palette entry it uses, lies past the data given.
    DataTooShort,
    // More than kMaxGuiTexturePixels: nothing was decoded.
    TooManyPixels,
};

// The most pixels a GUI image may have: 4096 x 4096, the largest real
// texture, 64 MiB of RGBA (as a decoded GUI image file may). A texture
// resource declares up to 65535 x 65535, and a few megabytes of 4-bit texels
// would otherwise decode to gigabytes, held twice while tinted and uploaded.
inline constexpr uint64_t kMaxGuiTexturePixels = 16ull << 20;

// Decodes a Nintendo 64 texture of a type code (1 RGBA32 to 9 IA16; 4, CI8,
// is not supported) into width x height RGBA pixels of 8 bits per channel.
// Flags bit 0 marks data that is RGBA already. CI4 indices select big-endian
// RGBA16 entries of `palette`. Nothing is read past `data` or `palette`, and
// an image of more than kMaxGuiTexturePixels is refused before anything is
// allocated.
GuiTextureDecodeResult DecodeGuiTexture(uint32_t type, uint32_t width, uint32_t height, uint32_t flags,
                                        std::span<const uint8_t> data, std::span<const uint8_t> palette,
                                        std::vector<uint8_t>& rgba);

// Multiplies R, G, B and A of every pixel by the tint's x, y, z and w,
// truncated and saturated to 0 ... 255.
void TintRgba(std::vector<uint8_t>& rgba, const ImVec4& tint);

} // namespace Fast
