/*
 * Packs rows of four-byte pixels into three bytes each, dropping every fourth byte and keeping the
 * order of the others. On x86, a processor check made once at static initialisation decides
 * whether a vector loop takes the blocks of sixteen pixels; the scalar loop continues from where
 * that stopped, or does the whole row.
 */
#include "platform/x11/BgrxRows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QNZ_BGRX_SHUFFLE 1
#endif

namespace Platform {
namespace {

#ifdef QNZ_BGRX_SHUFFLE

// Sixteen pixels per round: each group of four becomes twelve packed bytes,
// and the four groups are joined into three whole 16-byte stores, so nothing
// is written past the row.
__attribute__((target("ssse3"))) int ShuffleRow(const uint8_t* in, uint8_t* out, int width) {
    // An index of -1 writes a zero byte, so the OR below can join neighbouring groups without
    // disturbing either.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const auto* source = reinterpret_cast<const __m128i*>(in + 4 * x);
        const __m128i p0 = _mm_shuffle_epi8(_mm_loadu_si128(source), pack);
        const __m128i p1 = _mm_shuffle_epi8(_mm_loadu_si128(source + 1), pack);
        const __m128i p2 = _mm_shuffle_epi8(_mm_loadu_si128(source + 2), pack);
        const __m128i p3 = _mm_shuffle_epi8(_mm_loadu_si128(source + 3), pack);
        auto* target = reinterpret_cast<__m128i*>(out + 3 * x);
        _mm_storeu_si128(target, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
        // The first 4 bytes of p1 ended the previous store; its other 8 start this one, followed
        // by 8 from p2.
        _mm_storeu_si128(target + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
        _mm_storeu_si128(target + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
    }
    // For a width of 37 this is 32, leaving 5 pixels to ScalarFrom.
    return x;
}

bool DetectShuffle() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

const bool kShuffleAvailable = DetectShuffle();

#endif

void ScalarFrom(const uint8_t* in, uint8_t* out, int x, int width) {
    for (; x < width; ++x) {
        out[3 * x] = in[4 * x];
        out[3 * x + 1] = in[4 * x + 1];
        out[3 * x + 2] = in[4 * x + 2];
    }
}

} // namespace

void BgrxRowToBgr(const uint8_t* in, uint8_t* out, int width) {
    int x = 0;
#ifdef QNZ_BGRX_SHUFFLE
    if (kShuffleAvailable) {
        x = ShuffleRow(in, out, width);
    }
#endif
    ScalarFrom(in, out, x, width);
}

void BgrxRowToBgrScalar(const uint8_t* in, uint8_t* out, int width) {
    ScalarFrom(in, out, 0, width);
}

} // namespace Platform
