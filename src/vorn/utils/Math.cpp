/*
 * Small numeric helpers: an order-dependent hash mixer, a float clamp and a test for number text.
 */
#include "vorn/utils/Math.h"

#include <sstream>

namespace Vorn::Math {

uint64_t HashCombine(uint64_t seed, uint64_t value) {
    return seed ^ ((seed >> 2) + value + (seed << 6) + 0x517CC1B727220A95ull);
}

float clamp(float value, float min, float max) {
    // A NaN value fails both comparisons and is returned; if min exceeds max, max wins.
    const float m = (min > value) ? min : value;
    return (max < m) ? max : m;
}

template <typename T> bool IsNumber(const std::string& text) {
    std::istringstream stream(text);
    T value;
    stream >> value;
    if (stream.fail()) {
        return false;
    }
    // Trailing blanks are allowed: "12 " passes, "12a" does not.
    stream >> std::ws;
    return stream.eof();
}

template QNZ_API bool IsNumber<int>(const std::string& text);
template QNZ_API bool IsNumber<float>(const std::string& text);

} // namespace Vorn::Math
