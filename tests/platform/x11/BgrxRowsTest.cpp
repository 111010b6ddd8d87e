#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/x11/BgrxRows.h"

// The shuffled copy must match the plain one byte for byte at every width
// (whole rounds of sixteen pixels and any remainder) and any alignment, and
// must not touch the byte after the row.
TEST(BgrxRows, ShuffleMatchesThePlainCopyAtEveryWidthAndAlignment) {
    std::mt19937 rng(7);
    std::vector<uint8_t> in(4 * 200 + 16);
    for (auto& byte : in) {
        byte = static_cast<uint8_t>(rng());
    }
    for (int width = 0; width <= 100; ++width) {
        for (int offset : {0, 1, 3}) {
            std::vector<uint8_t> fast(3 * width + 8, 0xA5);
            std::vector<uint8_t> plain(3 * width + 8, 0xA5);
            Platform::BgrxRowToBgr(in.data() + offset, fast.data() + offset, width);
            Platform::BgrxRowToBgrScalar(in.data() + offset, plain.data() + offset, width);
            ASSERT_EQ(fast, plain) << "width " << width << " offset " << offset;
        }
    }
    // The plain copy itself: blue, green, red kept, the pad byte dropped.
    const uint8_t pixel[8] = {1, 2, 3, 99, 4, 5, 6, 99};
    uint8_t out[6] = {};
    Platform::BgrxRowToBgrScalar(pixel, out, 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}
