#pragma once

#include <cstddef>
#include <cstdint>

// Converters of Nintendo 64 texels into the renderer's RGBA8 (bytes R, G, B,
// A per texel). Each reads `rows` source rows, row r starting r x stride bytes
// after `src`, takes the first `width` texels of each and writes them back to
// back into `out` (width x rows x 4 bytes). The caller keeps every row read
// (TexelRowBytes) inside the source and the output inside its buffer.
namespace Fast {

// Source bytes the first `width` texels of a row take, for a texel size code
// (0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit).
constexpr size_t TexelRowBytes(uint32_t siz, uint32_t width) {
    switch (siz) {
    case 0:
        return (static_cast<size_t>(width) + 1) / 2;
    case 1:
        return width;
    case 2:
        return static_cast<size_t>(width) * 2;
    default:
        return static_cast<size_t>(width) * 4;
    }
}

// 5-bit channel to 8 bits, rounding down (31 gives 255, 16 gives 131).
constexpr uint8_t Scale5To8(uint32_t v) {
    return static_cast<uint8_t>(v * 255 / 31);
}

void DecodeRgba16(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out);
void DecodeRgba32(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out);
void DecodeIA4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out);
void DecodeIA8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out);
void DecodeIA16(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out);
void DecodeI4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out);
void DecodeI8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out);
// `palette`: 16 big-endian RGBA5551 entries (32 bytes).
void DecodeCi4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, const uint8_t* palette, uint8_t* out);
// Texel v reads entry v & 127 of half v >> 7; each half holds 128 big-endian
// RGBA5551 entries (256 bytes).
void DecodeCi8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, const uint8_t* half0,
               const uint8_t* half1, uint8_t* out);

// The converters come in forms per vector instruction set; the functions
// above use the widest form the processor runs, chosen once. Every form
// gives the same bytes as the scalar one. Avx512Vbmi needs AVX-512 F, BW and
// VBMI.
enum class TexelSimd { Scalar, Sse2, Ssse3, Avx2, Avx512Vbmi };

struct TextureDecoders {
    using Plain = void (*)(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out);
    Plain rgba16;
    Plain rgba32;
    Plain ia4;
    Plain ia8;
    Plain ia16;
    Plain i4;
    Plain i8;
    void (*ci4)(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, const uint8_t* palette, uint8_t* out);
    void (*ci8)(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, const uint8_t* half0,
                const uint8_t* half1, uint8_t* out);
};

// The widest set this processor runs (Scalar where none is built in).
TexelSimd TexelSimdSupported();
// The forms of one set; a format without a form of its own in that set uses
// the next narrower one. Only to be used for sets up to TexelSimdSupported().
const TextureDecoders& TextureDecodersFor(TexelSimd simd);

} // namespace Fast
