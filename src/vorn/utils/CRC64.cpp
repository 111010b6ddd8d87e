#include "vorn/utils/CRC64.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define QNZ_CRC64_FOLDING 1
#endif

#include "vorn/utils/Crc64Kernels.h"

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

// The register times x^n modulo the polynomial, for the folding constants.
constexpr uint64_t PowerOfX(unsigned n) {
    uint64_t reg = 1;
    for (unsigned i = 0; i < n; i++) {
        reg = (reg & 0x8000000000000000ull) ? (reg << 1) ^ kPolynomial : reg << 1;
    }
    return reg;
}

uint64_t RunTable(uint64_t reg, const unsigned char* p, size_t n) {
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

#ifdef QNZ_CRC64_FOLDING

// From one whole round of four blocks on, folding beats the tables; shorter
// texts (most path hashes) stay on the tables.
constexpr size_t kFoldMinimum = 64;

// A 16-byte block A = H·x^64 + L that stands D bytes ahead of the block it
// joins is worth A·x^(8D) = H·x^(8D+64) + L·x^(8D): two carry-less multiplies
// by constants reduced modulo the polynomial, each product below x^127.
struct FoldConstants {
    uint64_t low;  // x^(8D) mod P, for L
    uint64_t high; // x^(8D+64) mod P, for H
};
constexpr FoldConstants kFold16{PowerOfX(128), PowerOfX(192)};
constexpr FoldConstants kFold64{PowerOfX(512), PowerOfX(576)};

__attribute__((target("pclmul,ssse3,sse4.1"))) inline __m128i Fold(__m128i block, __m128i constants) {
    return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00), _mm_clmulepi64_si128(block, constants, 0x11));
}

// Blocks are read most significant byte first, as the tables read them.
__attribute__((target("pclmul,ssse3,sse4.1"))) inline __m128i LoadBlock(const unsigned char* at) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reverse);
}

// The folding loop, compiled twice: with the legacy SSE encoding, and with
// the VEX encoding where the processor has AVX. Legacy SSE instructions
// after code that left the upper halves of the vector registers dirty (a
// 256-bit routine without vzeroupper) pay a state transition or a false
// dependency on each instruction; VEX-encoded ones never do.
__attribute__((target("pclmul,ssse3,sse4.1"), always_inline)) inline uint64_t
RunFoldedBody(uint64_t reg, const unsigned char* p, size_t n) {
    if (n < 64) {
        return RunTable(reg, p, n);
    }
    const __m128i fold64 = _mm_set_epi64x(static_cast<long long>(kFold64.high), static_cast<long long>(kFold64.low));
    const __m128i fold16 = _mm_set_epi64x(static_cast<long long>(kFold16.high), static_cast<long long>(kFold16.low));

    // Four running blocks 64 bytes apart; the register joins the first one's high half.
    __m128i x0 = _mm_xor_si128(LoadBlock(p), _mm_set_epi64x(static_cast<long long>(reg), 0));
    __m128i x1 = LoadBlock(p + 16);
    __m128i x2 = LoadBlock(p + 32);
    __m128i x3 = LoadBlock(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
        x0 = _mm_xor_si128(Fold(x0, fold64), LoadBlock(p));
        x1 = _mm_xor_si128(Fold(x1, fold64), LoadBlock(p + 16));
        x2 = _mm_xor_si128(Fold(x2, fold64), LoadBlock(p + 32));
        x3 = _mm_xor_si128(Fold(x3, fold64), LoadBlock(p + 48));
        p += 64;
        n -= 64;
    }
    x1 = _mm_xor_si128(Fold(x0, fold16), x1);
    x2 = _mm_xor_si128(Fold(x1, fold16), x2);
    x3 = _mm_xor_si128(Fold(x2, fold16), x3);
    while (n >= 16) {
        x3 = _mm_xor_si128(Fold(x3, fold16), LoadBlock(p));
        p += 16;
        n -= 16;
    }
    // The pending block A leaves the register A·x^64 mod P, which is what the
    // tables make of its two halves; the tail goes on from there.
    const auto high = static_cast<uint64_t>(_mm_extract_epi64(x3, 1));
    const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(x3));
    return RunTable(Slice8(high, 8) ^ Slice8(low, 0), p, n);
}

__attribute__((target("pclmul,ssse3,sse4.1"))) uint64_t RunFolded(uint64_t reg, const unsigned char* p, size_t n) {
    return RunFoldedBody(reg, p, n);
}

__attribute__((target("avx,pclmul"))) uint64_t RunFoldedVex(uint64_t reg, const unsigned char* p, size_t n) {
    return RunFoldedBody(reg, p, n);
}

bool DetectFolding() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
}

bool DetectVexFolding() {
    __builtin_cpu_init();
    return DetectFolding() && __builtin_cpu_supports("avx");
}

// Decided once at start-up; a hash taken before then uses the tables.
const bool kFoldingAvailable = DetectFolding();
const bool kVexFoldingAvailable = DetectVexFolding();

#endif

uint64_t Run(uint64_t reg, const unsigned char* p, size_t n) {
#ifdef QNZ_CRC64_FOLDING
    if (n >= kFoldMinimum && kVexFoldingAvailable) {
        return RunFoldedVex(reg, p, n);
    }
    if (n >= kFoldMinimum && kFoldingAvailable) {
        return RunFolded(reg, p, n);
    }
#endif
    return RunTable(reg, p, n);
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

namespace Vorn::Crc64Kernels {

uint64_t Table(uint64_t reg, const unsigned char* data, size_t length) {
    return RunTable(reg, data, length);
}

uint64_t Folded(uint64_t reg, const unsigned char* data, size_t length) {
#ifdef QNZ_CRC64_FOLDING
    return RunFolded(reg, data, length);
#else
    return RunTable(reg, data, length);
#endif
}

bool FoldingAvailable() {
#ifdef QNZ_CRC64_FOLDING
    return kFoldingAvailable;
#else
    return false;
#endif
}

uint64_t FoldedVex(uint64_t reg, const unsigned char* data, size_t length) {
#ifdef QNZ_CRC64_FOLDING
    return RunFoldedVex(reg, data, length);
#else
    return RunTable(reg, data, length);
#endif
}

bool VexFoldingAvailable() {
#ifdef QNZ_CRC64_FOLDING
    return kVexFoldingAvailable;
#else
    return false;
#endif
}

} // namespace Vorn::Crc64Kernels
