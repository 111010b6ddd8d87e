#include "vorn/utils/CRC64.h"

#include <array>
#include <cstring>

namespace {

constexpr uint64_t kPolynomial = 0x42F0E1EBA9EA3693ull;

// Slicing-by-16: kTables[0] is the ordinary byte table; kTables[k][i] is the
// register that byte i leaves after k further zero bytes, so sixteen
// independent table lookups consume sixteen input bytes at once.
constexpr size_t kSlices = 16;
using CrcTables = std::array<std::array<uint64_t, 256>, kSlices>;

constexpr CrcTables MakeTables() {
    CrcTables tables{};
    for (uint64_t i = 0; i < 256; i++) {
        uint64_t reg = i << 56;
        for (int bit = 0; bit < 8; bit++) {
            reg = (reg & 0x8000000000000000ull) ? (reg << 1) ^ kPolynomial : reg << 1;
        }
        tables[0][i] = reg;
    }
    for (size_t k = 1; k < kSlices; k++) {
        for (size_t i = 0; i < 256; i++) {
            const uint64_t prev = tables[k - 1][i];
            tables[k][i] = (prev << 8) ^ tables[0][prev >> 56];
        }
    }
    return tables;
}

constexpr CrcTables kTables = MakeTables();
static_assert(kTables[0][1] == kPolynomial);

inline uint64_t LoadBigEndian64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof(v));
    return __builtin_bswap64(v);
}

inline uint64_t Slice8(uint64_t x, size_t table) {
    return kTables[table + 7][x >> 56] ^ kTables[table + 6][(x >> 48) & 0xFF] ^ kTables[table + 5][(x >> 40) & 0xFF] ^
           kTables[table + 4][(x >> 32) & 0xFF] ^ kTables[table + 3][(x >> 24) & 0xFF] ^
           kTables[table + 2][(x >> 16) & 0xFF] ^ kTables[table + 1][(x >> 8) & 0xFF] ^ kTables[table][x & 0xFF];
}

uint64_t Run(uint64_t reg, const unsigned char* p, size_t n) {
    while (n >= 16) {
        reg = Slice8(reg ^ LoadBigEndian64(p), 8) ^ Slice8(LoadBigEndian64(p + 8), 0);
        p += 16;
        n -= 16;
    }
    while (n >= 8) {
        reg = Slice8(reg ^ LoadBigEndian64(p), 0);
        p += 8;
        n -= 8;
    }
    while (n-- > 0) {
        reg = (reg << 8) ^ kTables[0][(reg >> 56) ^ *p++];
    }
    return reg;
}

} // namespace

uint64_t CRC64(const char* text) {
    return Run(0xFFFFFFFFFFFFFFFFull, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

uint64_t update_crc64(const void* data, uint32_t length, uint64_t crc) {
    return ~Run(crc, static_cast<const unsigned char*>(data), length);
}

uint64_t crc64(const void* data, uint32_t length) {
    return update_crc64(data, length, 0xFFFFFFFFFFFFFFFFull);
}
