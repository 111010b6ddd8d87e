#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "vorn/fast/RspState.h"

// The game's fixed-point matrices and their float form.
namespace Fast {

// Element k (row-major) of a fixed-point matrix: word k / 2 of the integer
// block and of the fraction block, the high halves for even k, the low for odd.
inline void DecodeFixedPointMatrix(const MtxS* mtx, float out[4][4]) {
    uint32_t words[16];
    std::memcpy(words, mtx, sizeof(words));
    for (int k = 0; k < 16; k++) {
        const uint32_t whole = words[k / 2];
        const uint32_t fraction = words[8 + k / 2];
        const uint32_t value =
            (k & 1) == 0 ? (whole & 0xFFFF0000u) | (fraction >> 16) : (whole << 16) | (fraction & 0xFFFFu);
        out[k / 4][k % 4] = static_cast<float>(static_cast<int32_t>(value)) / 65536.0f;
    }
}

// A float replacement matrix at the fixed-point precision the game would have
// given it: every element truncated toward zero to a multiple of 1/65536.
inline void QuantiseMatrix(const MtxF& in, float out[4][4]) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            out[i][j] = std::trunc(in.mf[i][j] * 65536.0f) / 65536.0f;
        }
    }
}

} // namespace Fast
