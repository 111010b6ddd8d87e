#include "fast/TextureDecode.h"

#include <cstring>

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

// A palette decoded once into RGBA8, so that each texel is one 4-byte copy.
void DecodePalette(const uint8_t* entries, size_t count, uint8_t* rgba) {
    for (size_t k = 0; k < count; k++) {
        StoreRgba5551(rgba + k * 4, (entries[k * 2] << 8) | entries[k * 2 + 1]);
    }
}

} // namespace

void DecodeRgba16(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(src, stride, width, rows, out, [](const uint8_t* row, uint32_t c, uint8_t* o) {
        StoreRgba5551(o, (row[c * 2] << 8) | row[c * 2 + 1]);
    });
}

void DecodeRgba32(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (uint32_t r = 0; r < rows; r++) {
        std::memcpy(out + r * rowBytes, src + r * stride, rowBytes);
    }
}

void DecodeIA4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(src, stride, width, rows, out, [](const uint8_t* row, uint32_t c, uint8_t* o) {
        const uint32_t n = (c & 1) ? (row[c >> 1] & 15) : (row[c >> 1] >> 4);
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
    DecodeRows(src, stride, width, rows, out, [](const uint8_t* row, uint32_t c, uint8_t* o) {
        const uint8_t i = row[c * 2];
        Store(o, i, i, i, row[c * 2 + 1]);
    });
}

void DecodeI4(const uint8_t* src, size_t stride, uint32_t width, uint32_t rows, uint8_t* out) {
    DecodeRows(src, stride, width, rows, out, [](const uint8_t* row, uint32_t c, uint8_t* o) {
        const uint32_t n = (c & 1) ? (row[c >> 1] & 15) : (row[c >> 1] >> 4);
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
    DecodeRows(src, stride, width, rows, out, [&rgba](const uint8_t* row, uint32_t c, uint8_t* o) {
        const uint32_t n = (c & 1) ? (row[c >> 1] & 15) : (row[c >> 1] >> 4);
        std::memcpy(o, rgba + n * 4, 4);
    });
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
