#include "fast/TextureDecode.h"

#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#include <immintrin.h>
#define QNZ_TEXTURE_DECODE_X86 1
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

inline void TexelIA4(uint32_t n, uint8_t* o) {
    const auto i = static_cast<uint8_t>((n >> 1) * 36);
    Store(o, i, i, i, (n & 1) ? 255 : 0);
}

inline void TexelI4(uint32_t n, uint8_t* o) {
    const auto i = static_cast<uint8_t>(n * 17);
    Store(o, i, i, i, i);
}

inline void TexelIA8(uint8_t v, uint8_t* o) {
    const auto i = static_cast<uint8_t>((v >> 4) * 17);
    Store(o, i, i, i, static_cast<uint8_t>((v & 15) * 17));
}

inline void TexelI8(uint8_t v, uint8_t* o) {
    Store(o, v, v, v, v);
}

// A palette decoded once into RGBA8, so that each texel is one 4-byte copy.
void DecodePalette(const uint8_t* entries, size_t count, uint8_t* rgba) {
    for (size_t k = 0; k < count; k++) {
        StoreRgba5551(rgba + k * 4, (entries[k * 2] << 8) | entries[k * 2 + 1]);
    }
}

struct Ci8Palette {
    alignas(32) uint8_t rgba[256 * 4];
    Ci8Palette(const uint8_t* half0, const uint8_t* half1) {
        DecodePalette(half0, 128, rgba);
        DecodePalette(half1, 128, rgba + 128 * 4);
    }
};

// The row walk every form shares: `body` converts a leading run of a row's
// texels and returns how many, the scalar `tail` converts texels [c, width).
template <class Body, class Tail>
inline void DecodeRows(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out, Body body,
                       Tail tail) {
    for (uint32_t r = 0; r < rows; r++) {
        const uint8_t* row = src + r * stride;
        uint8_t* o = out + size_t{r} * width * 4;
        tail(row, body(row, width, o), width, o);
    }
}

constexpr auto kNoBody = [](const uint8_t*, uint32_t, uint8_t*) { return uint32_t{0}; };

// Texels [c, width) of a row of one byte per texel.
template <class Texel> auto ByteTail(Texel texel) {
    return [texel](const uint8_t* row, uint32_t c, uint32_t width, uint8_t* o) {
        for (; c < width; c++) {
            texel(row[c], o + size_t{c} * 4);
        }
    };
}

// Texels [c, width) of a 4-bit row, high nibble first.
template <class Texel> auto NibbleTail(Texel texel) {
    return [texel](const uint8_t* row, uint32_t c, uint32_t width, uint8_t* o) {
        for (; c < width; c++) {
            texel((c & 1) ? row[c >> 1] & 15u : row[c >> 1] >> 4u, o + size_t{c} * 4);
        }
    };
}

constexpr auto kRgba16Tail = [](const uint8_t* row, uint32_t c, uint32_t width, uint8_t* o) {
    for (; c < width; c++) {
        StoreRgba5551(o + size_t{c} * 4, (row[c * 2] << 8) | row[c * 2 + 1]);
    }
};

constexpr auto kIA16Tail = [](const uint8_t* row, uint32_t c, uint32_t width, uint8_t* o) {
    for (; c < width; c++) {
        const uint8_t i = row[c * 2];
        Store(o + size_t{c} * 4, i, i, i, row[c * 2 + 1]);
    }
};

// The scalar forms: the reference the vector forms are checked against.

void ScalarRgba16(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(src, stride, width, rows, out, kNoBody, kRgba16Tail);
}

void ScalarRgba32(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (uint32_t r = 0; r < rows; r++) {
        std::memcpy(out + r * rowBytes, src + r * stride, rowBytes);
    }
}

void ScalarIA4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(src, stride, width, rows, out, kNoBody, NibbleTail(TexelIA4));
}

void ScalarIA8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(src, stride, width, rows, out, kNoBody, ByteTail(TexelIA8));
}

void ScalarIA16(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(src, stride, width, rows, out, kNoBody, kIA16Tail);
}

void ScalarI4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(src, stride, width, rows, out, kNoBody, NibbleTail(TexelI4));
}

void ScalarI8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(src, stride, width, rows, out, kNoBody, ByteTail(TexelI8));
}

void ScalarCi4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, const uint8_t* palette, uint8_t* out) {
    uint8_t rgba[16 * 4];
    DecodePalette(palette, 16, rgba);
    DecodeRows(src, stride, width, rows, out, kNoBody,
               NibbleTail([&rgba](uint32_t n, uint8_t* o) { std::memcpy(o, rgba + n * 4, 4); }));
}

void ScalarCi8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, const uint8_t* half0,
               const uint8_t* half1, uint8_t* out) {
    const Ci8Palette palette(half0, half1);
    DecodeRows(src, stride, width, rows, out, kNoBody,
               ByteTail([&palette](uint8_t v, uint8_t* o) { std::memcpy(o, palette.rgba + v * 4, 4); }));
}

constexpr TextureDecoders kScalar{ScalarRgba16, ScalarRgba32, ScalarIA4, ScalarIA8, ScalarIA16,
                                  ScalarI4,     ScalarI8,     ScalarCi4, ScalarCi8};

#ifdef QNZ_TEXTURE_DECODE_X86

inline __m128i Load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store128(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Two vectors of 16-bit lanes (low byte first: R|G and B|A, or I|I and I|A)
// interleaved into eight 4-byte texels.
inline void StoreTexels8(uint8_t* out, __m128i low, __m128i high) {
    Store128(out, _mm_unpacklo_epi16(low, high));
    Store128(out + 16, _mm_unpackhi_epi16(low, high));
}

// Sixteen texels from byte vectors of their intensity and alpha: I, I, I, A each.
inline void StoreIntensityAlpha16(uint8_t* out, __m128i i, __m128i a) {
    StoreTexels8(out, _mm_unpacklo_epi8(i, i), _mm_unpacklo_epi8(i, a));
    StoreTexels8(out + 32, _mm_unpackhi_epi8(i, i), _mm_unpackhi_epi8(i, a));
}

// Sixteen texels from byte vectors of their four channels.
inline void StoreChannels16(uint8_t* out, __m128i r, __m128i g, __m128i b, __m128i a) {
    StoreTexels8(out, _mm_unpacklo_epi8(r, g), _mm_unpacklo_epi8(b, a));
    StoreTexels8(out + 32, _mm_unpackhi_epi8(r, g), _mm_unpackhi_epi8(b, a));
}

// The 32 nibbles of 16 bytes in texel order (high nibble first), as two
// vectors of byte values 0-15.
inline void SplitNibbles(__m128i v, __m128i& first, __m128i& second) {
    const __m128i low = _mm_set1_epi8(15);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), low);
    const __m128i rest = _mm_and_si128(v, low);
    first = _mm_unpacklo_epi8(high, rest);
    second = _mm_unpackhi_epi8(high, rest);
}

// v x 17 for byte values 0-15: the nibble in both halves.
inline __m128i Repeat4(__m128i n) {
    return _mm_or_si128(n, _mm_slli_epi16(n, 4));
}

inline __m128i LoadBigEndian16(const uint8_t* p) {
    const __m128i v = Load128(p);
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// SSE2, part of every 64-bit x86 processor.

uint32_t Sse2Rgba16Row(const uint8_t* row, uint32_t width, uint8_t* out) {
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
        StoreTexels8(out + size_t{c} * 4, _mm_or_si128(r, _mm_slli_epi16(g, 8)), _mm_or_si128(b, a));
    }
    return c;
}

void Sse2Rgba16(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(src, stride, width, rows, out, Sse2Rgba16Row, kRgba16Tail);
}

void Sse2IA16(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(
        src, stride, width, rows, out,
        [](const uint8_t* row, uint32_t width, uint8_t* out) {
            const __m128i lowBytes = _mm_set1_epi16(0xFF);
            uint32_t c = 0;
            for (; c + 8 <= width; c += 8) {
                // Lanes as loaded: I in the low byte, A in the high one.
                const __m128i v = Load128(row + c * 2);
                const __m128i i = _mm_and_si128(v, lowBytes);
                StoreTexels8(out + size_t{c} * 4, _mm_or_si128(i, _mm_slli_epi16(i, 8)), v);
            }
            return c;
        },
        kIA16Tail);
}

void Sse2I8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(
        src, stride, width, rows, out,
        [](const uint8_t* row, uint32_t width, uint8_t* out) {
            uint32_t c = 0;
            for (; c + 16 <= width; c += 16) {
                const __m128i v = Load128(row + c);
                StoreIntensityAlpha16(out + size_t{c} * 4, v, v);
            }
            return c;
        },
        ByteTail(TexelI8));
}

void Sse2IA8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(
        src, stride, width, rows, out,
        [](const uint8_t* row, uint32_t width, uint8_t* out) {
            const __m128i low = _mm_set1_epi8(15);
            uint32_t c = 0;
            for (; c + 16 <= width; c += 16) {
                const __m128i v = Load128(row + c);
                const __m128i i = Repeat4(_mm_and_si128(_mm_srli_epi16(v, 4), low));
                const __m128i a = Repeat4(_mm_and_si128(v, low));
                StoreIntensityAlpha16(out + size_t{c} * 4, i, a);
            }
            return c;
        },
        ByteTail(TexelIA8));
}

void Sse2I4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(
        src, stride, width, rows, out,
        [](const uint8_t* row, uint32_t width, uint8_t* out) {
            uint32_t c = 0;
            for (; c + 32 <= width; c += 32) {
                __m128i first, second;
                SplitNibbles(Load128(row + c / 2), first, second);
                first = Repeat4(first);
                second = Repeat4(second);
                StoreIntensityAlpha16(out + size_t{c} * 4, first, first);
                StoreIntensityAlpha16(out + size_t{c} * 4 + 64, second, second);
            }
            return c;
        },
        NibbleTail(TexelI4));
}

// IA4: intensity (n >> 1) x 36 = (n >> 1) x 32 + (n >> 1) x 4; alpha all
// ones when the low bit is set.
inline void Sse2IA4Nibbles(__m128i n, uint8_t* out) {
    const __m128i k = _mm_and_si128(_mm_srli_epi16(n, 1), _mm_set1_epi8(7));
    const __m128i i = _mm_add_epi8(_mm_slli_epi16(k, 5), _mm_slli_epi16(k, 2));
    const __m128i one = _mm_set1_epi8(1);
    const __m128i a = _mm_cmpeq_epi8(_mm_and_si128(n, one), one);
    StoreIntensityAlpha16(out, i, a);
}

void Sse2IA4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(
        src, stride, width, rows, out,
        [](const uint8_t* row, uint32_t width, uint8_t* out) {
            uint32_t c = 0;
            for (; c + 32 <= width; c += 32) {
                __m128i first, second;
                SplitNibbles(Load128(row + c / 2), first, second);
                Sse2IA4Nibbles(first, out + size_t{c} * 4);
                Sse2IA4Nibbles(second, out + size_t{c} * 4 + 64);
            }
            return c;
        },
        NibbleTail(TexelIA4));
}

// CI8 by table, four lookups joined into each 16-byte store. The index
// bytes are loaded one by one: taking them out of one wide load costs more
// than the loads. (An AVX2 gather of eight lookups measured half as fast.)
inline __m128i Ci8Texels4(const uint32_t* table, const uint8_t* p) {
    const auto entry = [table](uint8_t v) { return _mm_cvtsi32_si128(static_cast<int>(table[v])); };
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(entry(p[0]), entry(p[1])),
                              _mm_unpacklo_epi32(entry(p[2]), entry(p[3])));
}

void Sse2Ci8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, const uint8_t* half0,
             const uint8_t* half1, uint8_t* out) {
    const Ci8Palette palette(half0, half1);
    uint32_t table[256];
    std::memcpy(table, palette.rgba, sizeof(table));
    DecodeRows(
        src, stride, width, rows, out,
        [&table](const uint8_t* row, uint32_t width, uint8_t* out) {
            uint32_t c = 0;
            for (; c + 8 <= width; c += 8) {
                Store128(out + size_t{c} * 4, Ci8Texels4(table, row + c));
                Store128(out + size_t{c} * 4 + 16, Ci8Texels4(table, row + c + 4));
            }
            return c;
        },
        ByteTail([&table](uint8_t v, uint8_t* o) { std::memcpy(o, &table[v], 4); }));
}

// SSSE3: byte shuffles as 16-entry lookup tables.

// A 16-entry palette as four vectors of one channel each.
struct Ci4Planes {
    __m128i r, g, b, a;
};

__attribute__((target("ssse3"))) Ci4Planes MakeCi4Planes(const uint8_t* palette) {
    uint8_t rgba[16 * 4];
    DecodePalette(palette, 16, rgba);
    // Gathers each channel's 16 bytes: within every 16-byte quarter, the
    // bytes of channel k of four entries; the quarters are then joined.
    const __m128i gather = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m128i q0 = _mm_shuffle_epi8(Load128(rgba), gather);
    const __m128i q1 = _mm_shuffle_epi8(Load128(rgba + 16), gather);
    const __m128i q2 = _mm_shuffle_epi8(Load128(rgba + 32), gather);
    const __m128i q3 = _mm_shuffle_epi8(Load128(rgba + 48), gather);
    // Each quarter holds R(4) G(4) B(4) A(4) as 32-bit lanes.
    const __m128i rg01 = _mm_unpacklo_epi32(q0, q1), ba01 = _mm_unpackhi_epi32(q0, q1);
    const __m128i rg23 = _mm_unpacklo_epi32(q2, q3), ba23 = _mm_unpackhi_epi32(q2, q3);
    return {_mm_unpacklo_epi64(rg01, rg23), _mm_unpackhi_epi64(rg01, rg23), _mm_unpacklo_epi64(ba01, ba23),
            _mm_unpackhi_epi64(ba01, ba23)};
}

__attribute__((target("ssse3"))) inline void Ssse3Ci4Nibbles(const Ci4Planes& p, __m128i n, uint8_t* out) {
    StoreChannels16(out, _mm_shuffle_epi8(p.r, n), _mm_shuffle_epi8(p.g, n), _mm_shuffle_epi8(p.b, n),
                    _mm_shuffle_epi8(p.a, n));
}

// The row bodies of the wider sets are functions of their own: the target
// attribute does not reach a lambda.
__attribute__((target("ssse3"))) uint32_t Ssse3Ci4Row(const uint8_t* row, uint32_t width, uint8_t* out,
                                                      const Ci4Planes& planes) {
    uint32_t c = 0;
    for (; c + 32 <= width; c += 32) {
        __m128i first, second;
        SplitNibbles(Load128(row + c / 2), first, second);
        Ssse3Ci4Nibbles(planes, first, out + size_t{c} * 4);
        Ssse3Ci4Nibbles(planes, second, out + size_t{c} * 4 + 64);
    }
    return c;
}

void Ssse3Ci4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, const uint8_t* palette, uint8_t* out) {
    const Ci4Planes planes = MakeCi4Planes(palette);
    uint8_t rgba[16 * 4];
    DecodePalette(palette, 16, rgba);
    DecodeRows(
        src, stride, width, rows, out,
        [&planes](const uint8_t* row, uint32_t width, uint8_t* out) { return Ssse3Ci4Row(row, width, out, planes); },
        NibbleTail([&rgba](uint32_t n, uint8_t* o) { std::memcpy(o, rgba + n * 4, 4); }));
}

__attribute__((target("ssse3"))) inline void Ssse3IA4Nibbles(__m128i n, uint8_t* out) {
    const __m128i intensity =
        _mm_setr_epi8(0, 0, 36, 36, 72, 72, 108, 108, static_cast<char>(144), static_cast<char>(144),
                      static_cast<char>(180), static_cast<char>(180), static_cast<char>(216), static_cast<char>(216),
                      static_cast<char>(252), static_cast<char>(252));
    const __m128i alpha = _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1);
    StoreIntensityAlpha16(out, _mm_shuffle_epi8(intensity, n), _mm_shuffle_epi8(alpha, n));
}

__attribute__((target("ssse3"))) uint32_t Ssse3IA4Row(const uint8_t* row, uint32_t width, uint8_t* out) {
    uint32_t c = 0;
    for (; c + 32 <= width; c += 32) {
        __m128i first, second;
        SplitNibbles(Load128(row + c / 2), first, second);
        Ssse3IA4Nibbles(first, out + size_t{c} * 4);
        Ssse3IA4Nibbles(second, out + size_t{c} * 4 + 64);
    }
    return c;
}

void Ssse3IA4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(src, stride, width, rows, out, Ssse3IA4Row, NibbleTail(TexelIA4));
}

// AVX2: sixteen RGBA16 texels per step, the widest gain, as that format
// has the most arithmetic per texel.
__attribute__((target("avx2"))) uint32_t Avx2Rgba16Row(const uint8_t* row, uint32_t width, uint8_t* out) {
    const __m256i five = _mm256_set1_epi16(31);
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i scale = _mm256_set1_epi16(1053);
    uint32_t c = 0;
    for (; c + 16 <= width; c += 16) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c * 2));
        const __m256i v = _mm256_or_si256(_mm256_slli_epi16(raw, 8), _mm256_srli_epi16(raw, 8));
        const __m256i r = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(v, 11), scale), 7);
        const __m256i g =
            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(v, 6), five), scale), 7);
        const __m256i b =
            _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(v, 1), five), scale), 7);
        const __m256i a = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_setzero_si256(), _mm256_and_si256(v, one)), 8);
        const __m256i rg = _mm256_or_si256(r, _mm256_slli_epi16(g, 8));
        const __m256i ba = _mm256_or_si256(b, a);
        // Unpacking works within each 128-bit half: texels 0-3 and 8-11, then 4-7 and 12-15.
        const __m256i low = _mm256_unpacklo_epi16(rg, ba);
        const __m256i high = _mm256_unpackhi_epi16(rg, ba);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t{c} * 4),
                            _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t{c} * 4 + 32),
                            _mm256_permute2x128_si256(low, high, 0x31));
    }
    return c;
}

void Avx2Rgba16(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    // The SSE2 body takes a remaining run of eight.
    DecodeRows(
        src, stride, width, rows, out,
        [](const uint8_t* row, uint32_t width, uint8_t* out) {
            const uint32_t c = Avx2Rgba16Row(row, width, out);
            return c + Sse2Rgba16Row(row + size_t{c} * 2, width - c, out + size_t{c} * 4);
        },
        kRgba16Tail);
}

// AVX-512 with VBMI: a byte permute of two registers is a 128-entry byte
// table, so the 256-entry palette, split into one table per channel, is
// looked up 64 texels at a time without gathers (slow on the processors that
// have VBMI). Rows end in masked loads and stores, which neither read nor
// write past the row.
#define QNZ_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Channel c of entry v is byte v & 63 of planes[c][v >> 6].
struct Ci8Planes {
    __m512i planes[4][4];
};

QNZ_TARGET_AVX512 inline Ci8Planes MakeCi8Planes(const uint8_t* half0, const uint8_t* half1) {
    const __m512i five = _mm512_set1_epi16(31);
    const __m512i one = _mm512_set1_epi16(1);
    const __m512i scale = _mm512_set1_epi16(1053); // as in Sse2Rgba16Row
    alignas(64) uint8_t bytes[4][256];
    for (int k = 0; k < 8; k++) {
        const __m512i raw = _mm512_loadu_si512((k < 4 ? half0 : half1) + (k & 3) * 64);
        const __m512i v = _mm512_or_si512(_mm512_slli_epi16(raw, 8), _mm512_srli_epi16(raw, 8));
        const __m512i channels[4] = {
            _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(v, 11), scale), 7),
            _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_and_si512(_mm512_srli_epi16(v, 6), five), scale), 7),
            _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_and_si512(_mm512_srli_epi16(v, 1), five), scale), 7),
            _mm512_sub_epi16(_mm512_setzero_si512(), _mm512_and_si512(v, one)),
        };
        // The all-lanes masks here and below keep GCC 12 from warning of the
        // undefined value its headers give the unmasked forms.
        for (int c = 0; c < 4; c++) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(bytes[c] + k * 32),
                               _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, channels[c]));
        }
    }
    Ci8Planes p;
    for (int c = 0; c < 4; c++) {
        for (int q = 0; q < 4; q++) {
            p.planes[c][q] = _mm512_load_si512(bytes[c] + q * 64);
        }
    }
    return p;
}

QNZ_TARGET_AVX512 inline __m512i LookUp256(const __m512i* plane, __m512i index, __mmask64 upper) {
    return _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(plane[0], index, plane[1]),
                                  _mm512_permutex2var_epi8(plane[2], index, plane[3]));
}

// Up to 64 texels from `count` index bytes; the texels past `count` are
// neither read nor written.
QNZ_TARGET_AVX512 inline void Avx512Ci8Texels64(const Ci8Planes& p, const uint8_t* row, uint32_t count, uint8_t* out) {
    const __mmask64 valid = count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
    // The unpacks below interleave within 128-bit lanes: output vector m, lane
    // L takes 4-byte group 4L + m of the planes, so the indices are put in that
    // order first, group 4m + L to 4L + m.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m512i index = _mm512_maskz_permutexvar_epi32(~__mmask16{0}, order, _mm512_maskz_loadu_epi8(valid, row));
    const __mmask64 upper = _mm512_movepi8_mask(index);
    const __m512i r = LookUp256(p.planes[0], index, upper);
    const __m512i g = LookUp256(p.planes[1], index, upper);
    const __m512i b = LookUp256(p.planes[2], index, upper);
    const __m512i a = LookUp256(p.planes[3], index, upper);
    const __m512i rgLow = _mm512_unpacklo_epi8(r, g), rgHigh = _mm512_unpackhi_epi8(r, g);
    const __m512i baLow = _mm512_unpacklo_epi8(b, a), baHigh = _mm512_unpackhi_epi8(b, a);
    const __m512i texels[4] = {_mm512_unpacklo_epi16(rgLow, baLow), _mm512_unpackhi_epi16(rgLow, baLow),
                               _mm512_unpacklo_epi16(rgHigh, baHigh), _mm512_unpackhi_epi16(rgHigh, baHigh)};
    for (uint32_t m = 0; m < 4; m++) {
        if (count >= m * 16 + 16) {
            _mm512_storeu_si512(out + m * 64, texels[m]);
        } else if (count > m * 16) {
            _mm512_mask_storeu_epi32(out + m * 64, static_cast<__mmask16>((1u << (count - m * 16)) - 1), texels[m]);
        }
    }
}

QNZ_TARGET_AVX512 void Avx512Ci8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, const uint8_t* half0,
                                 const uint8_t* half1, uint8_t* out) {
    const Ci8Planes planes = MakeCi8Planes(half0, half1);
    for (uint32_t r = 0; r < rows; r++) {
        const uint8_t* row = src + r * stride;
        uint8_t* o = out + size_t{r} * width * 4;
        for (uint32_t c = 0; c < width; c += 64) {
            Avx512Ci8Texels64(planes, row + c, width - c, o + size_t{c} * 4);
        }
    }
}

constexpr TextureDecoders kSse2{Sse2Rgba16, ScalarRgba32, Sse2IA4,   Sse2IA8, Sse2IA16,
                                Sse2I4,     Sse2I8,       ScalarCi4, Sse2Ci8};
constexpr TextureDecoders kSsse3{Sse2Rgba16, ScalarRgba32, Ssse3IA4, Sse2IA8, Sse2IA16,
                                 Sse2I4,     Sse2I8,       Ssse3Ci4, Sse2Ci8};
constexpr TextureDecoders kAvx2{Avx2Rgba16, ScalarRgba32, Ssse3IA4, Sse2IA8, Sse2IA16,
                                Sse2I4,     Sse2I8,       Ssse3Ci4, Sse2Ci8};
constexpr TextureDecoders kAvx512Vbmi{Avx2Rgba16, ScalarRgba32, Ssse3IA4, Sse2IA8,  Sse2IA16,
                                      Sse2I4,     Sse2I8,       Ssse3Ci4, Avx512Ci8};

// Whether the operating system saves the opmask and all 512-bit registers
// across context switches (XCR0 bits 5 to 7, beside the SSE and AVX state).
bool OsSavesZmmState() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) {
        return false;
    }
    uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0xE6) == 0xE6;
}

TexelSimd DetectSimd() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && OsSavesZmmState()) {
        return TexelSimd::Avx512Vbmi;
    }
    if (__builtin_cpu_supports("avx2")) {
        return TexelSimd::Avx2;
    }
    return __builtin_cpu_supports("ssse3") ? TexelSimd::Ssse3 : TexelSimd::Sse2;
}

#else

TexelSimd DetectSimd() {
    return TexelSimd::Scalar;
}

#endif

// Decided once, at the first texture.
const TextureDecoders& Active() {
    static const TextureDecoders& decoders = TextureDecodersFor(TexelSimdSupported());
    return decoders;
}

} // namespace

TexelSimd TexelSimdSupported() {
    static const TexelSimd supported = DetectSimd();
    return supported;
}

const TextureDecoders& TextureDecodersFor(TexelSimd simd) {
    switch (simd) {
#ifdef QNZ_TEXTURE_DECODE_X86
    case TexelSimd::Avx512Vbmi:
        return kAvx512Vbmi;
    case TexelSimd::Avx2:
        return kAvx2;
    case TexelSimd::Ssse3:
        return kSsse3;
    case TexelSimd::Sse2:
        return kSse2;
#endif
    default:
        return kScalar;
    }
}

void DecodeRgba16(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    Active().rgba16(src, stride, width, rows, out);
}

void DecodeRgba32(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    Active().rgba32(src, stride, width, rows, out);
}

void DecodeIA4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    Active().ia4(src, stride, width, rows, out);
}

void DecodeIA8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    Active().ia8(src, stride, width, rows, out);
}

void DecodeIA16(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    Active().ia16(src, stride, width, rows, out);
}

void DecodeI4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    Active().i4(src, stride, width, rows, out);
}

void DecodeI8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    Active().i8(src, stride, width, rows, out);
}

void DecodeCi4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, const uint8_t* palette, uint8_t* out) {
    Active().ci4(src, stride, width, rows, palette, out);
}

void DecodeCi8(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, const uint8_t* half0,
               const uint8_t* half1, uint8_t* out) {
    Active().ci8(src, stride, width, rows, half0, half1, out);
}

} // namespace Fast
