#include "fast/TextureDecode.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QNZ_TEXTURE_DECODE_SSE2 1
#endif

namespace Fast {

namespace {

// One output texel; the four byte stores merge into one.
inline void Store(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

inline void StoreRgba5551(uint8_t* out, uint32_t c) {
    Store(out, Scale5To8(c >> 11), Scale5To8((c >> 6) & 31), Scale5To8((c >> 1) & 31), (c & 1) ? 255 : 0);
}

// The row walk shared by every format; the texel conversion is inlined into
// the inner loop, so the loop carries no format branch.
template <class Texel>
inline void DecodeRows(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out, Texel texel) {
    for (uint32_t r = 0; r < rows; r++) {
        const uint8_t* row = src + r * stride;
        for (uint32_t c = 0; c < width; c++) {
            texel(row, c, out);
            out += 4;
        }
    }
}

// The row walk of the 4-bit formats: both texels of each byte, high nibble first.
template <class Texel>
inline void DecodeNibbleRows(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out,
                             Texel texel) {
    for (uint32_t r = 0; r < rows; r++) {
        const uint8_t* row = src + r * stride;
        uint32_t c = 0;
        for (; c + 2 <= width; c += 2) {
            const uint8_t pair = row[c >> 1];
            texel(pair >> 4, out);
            texel(pair & 15, out + 4);
            out += 8;
        }
        if (c < width) {
            texel(row[c >> 1] >> 4, out);
            out += 4;
        }
    }
}

// A palette decoded once into RGBA8, so that each texel is one 4-byte copy.
void DecodePalette(const uint8_t* entries, size_t count, uint8_t* rgba) {
    for (size_t k = 0; k < count; k++) {
        StoreRgba5551(rgba + k * 4, (entries[k * 2] << 8) | entries[k * 2 + 1]);
    }
}

#ifdef QNZ_TEXTURE_DECODE_SSE2
// Eight 16-bit texels at a time; the scalar loop finishes each row.
inline __m128i LoadBigEndian16(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Two vectors of 16-bit lanes (low byte first: R|G and B|A, or I|I and I|A)
// interleaved into eight 4-byte texels.
inline void StoreTexels8(uint8_t* out, __m128i low, __m128i high) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(low, high));
}

uint32_t DecodeRgba16Vector(const uint8_t* row, uint32_t width, uint8_t* out) {
    const __m128i five = _mm_set1_epi16(31);
    const __m128i one = _mm_set1_epi16(1);
    // v x 255 / 31 rounded down equals (v x 1053) >> 7 for every 5-bit v.
    const __m128i scale = _mm_set1_epi16(1053);
    uint32_t c = 0;
    for (; c + 8 <= width; c += 8) {
        const __m128i v = LoadBigEndian16(row + c * 2);
        const __m128i r = _mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi16(v, 11), scale), 7);
        const __m128i g = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(v, 6), five), scale), 7);
        const __m128i b = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(v, 1), five), scale), 7);
        const __m128i a = _mm_slli_epi16(_mm_sub_epi16(_mm_setzero_si128(), _mm_and_si128(v, one)), 8);
        StoreTexels8(out + c * 4, _mm_or_si128(r, _mm_slli_epi16(g, 8)), _mm_or_si128(b, a));
    }
    return c;
}

uint32_t DecodeIA16Vector(const uint8_t* row, uint32_t width, uint8_t* out) {
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    uint32_t c = 0;
    for (; c + 8 <= width; c += 8) {
        // Lanes as loaded: I in the low byte, A in the high one.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c * 2));
        const __m128i i = _mm_and_si128(v, lowBytes);
        StoreTexels8(out + c * 4, _mm_or_si128(i, _mm_slli_epi16(i, 8)), v);
    }
    return c;
}
#else
uint32_t DecodeRgba16Vector(const uint8_t*, uint32_t, uint8_t*) {
    return 0;
}
uint32_t DecodeIA16Vector(const uint8_t*, uint32_t, uint8_t*) {
    return 0;
}
#endif

} // namespace

void DecodeRgba16(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    for (uint32_t r = 0; r < rows; r++) {
        const uint8_t* row = src + r * stride;
        uint8_t* o = out + size_t{r} * width * 4;
        for (uint32_t c = DecodeRgba16Vector(row, width, o); c < width; c++) {
            StoreRgba5551(o + c * 4, (row[c * 2] << 8) | row[c * 2 + 1]);
        }
    }
}

void DecodeRgba32(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (uint32_t r = 0; r < rows; r++) {
        std::memcpy(out + r * rowBytes, src + r * stride, rowBytes);
    }
}

void DecodeIA4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeNibbleRows(src, stride, width, rows, out, [](uint32_t n, uint8_t* o) {
        const auto i = static_cast<uint8_t>((n >> 1) * 36);
        Store(o, i, i, i, (n & 1) ? 255 : 0);
    });
}

void DecodeIA8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(src, stride, width, rows, out, [](const uint8_t* row, uint32_t c, uint8_t* o) {
        const auto i = static_cast<uint8_t>((row[c] >> 4) * 17);
        Store(o, i, i, i, static_cast<uint8_t>((row[c] & 15) * 17));
    });
}

void DecodeIA16(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    for (uint32_t r = 0; r < rows; r++) {
        const uint8_t* row = src + r * stride;
        uint8_t* o = out + size_t{r} * width * 4;
        for (uint32_t c = DecodeIA16Vector(row, width, o); c < width; c++) {
            const uint8_t i = row[c * 2];
            Store(o + c * 4, i, i, i, row[c * 2 + 1]);
        }
    }
}

void DecodeI4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeNibbleRows(src, stride, width, rows, out, [](uint32_t n, uint8_t* o) {
        const auto i = static_cast<uint8_t>(n * 17);
        Store(o, i, i, i, i);
    });
}

void DecodeI8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(src, stride, width, rows, out, [](const uint8_t* row, uint32_t c, uint8_t* o) {
        const uint8_t i = row[c];
        Store(o, i, i, i, i);
    });
}

void DecodeCi4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, const uint8_t* palette, uint8_t* out) {
    uint8_t rgba[16 * 4];
    DecodePalette(palette, 16, rgba);
    DecodeNibbleRows(src, stride, width, rows, out,
                     [&rgba](uint32_t n, uint8_t* o) { std::memcpy(o, rgba + n * 4, 4); });
}

void DecodeCi8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, const uint8_t* half0,
               const uint8_t* half1, uint8_t* out) {
    uint8_t rgba[256 * 4];
    DecodePalette(half0, 128, rgba);
    DecodePalette(half1, 128, rgba + 128 * 4);
    DecodeRows(src, stride, width, rows, out,
               [&rgba](const uint8_t* row, uint32_t c, uint8_t* o) { std::memcpy(o, rgba + row[c] * 4, 4); });
}

} // namespace Fast
