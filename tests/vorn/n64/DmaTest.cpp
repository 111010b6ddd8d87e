/*
 * Checks the table of audio regions, the copy that respects it, and a set of OS calls with fixed
 * results. AudioDma_Clamp shortens a length to what is left of the region holding the start
 * address, and osPiStartDma copies that much and fills the rest with zeros. The table is global,
 * so DmaTest clears it before and after each test. The bank holds 1 to 200, so no copied byte can
 * be mistaken for zero fill.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <thread>

#include "vorn/n64/Os.h"

namespace {

class DmaTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDma_Clear();
        std::iota(mBank.begin(), mBank.end(), uint8_t{1});
    }
    void TearDown() override { AudioDma_Clear(); }

    uintptr_t At(size_t offset) const { return reinterpret_cast<uintptr_t>(mBank.data() + offset); }

    std::array<uint8_t, 200> mBank{};
};

// A region includes its start but not its end. From p + 90 there are 100 - 90 = 10 bytes left; p +
// 100 and p - 1 lie in no region, so their lengths come back unchanged.
TEST_F(DmaTest, ClampLimitsToTheRegionHoldingTheStart) {
    const uint8_t* p = mBank.data();
    AudioDma_Register(p, 100);
    EXPECT_EQ(AudioDma_Clamp(p + 90, 50), 10u);
    EXPECT_EQ(AudioDma_Clamp(p + 100, 50), 50u) << "the region's end is outside it";
    EXPECT_EQ(AudioDma_Clamp(p, 100), 100u);
    EXPECT_EQ(AudioDma_Clamp(p - 1, 50), 50u);
}

TEST_F(DmaTest, StartDmaZeroFillsBeyondTheRegion) {
    AudioDma_Register(mBank.data(), 100);
    std::array<uint8_t, 50> dest;
    dest.fill(0xEE);
    EXPECT_EQ(osPiStartDma(nullptr, 0, 0, At(90), dest.data(), dest.size(), nullptr), 0);
    for (size_t i = 0; i < 10; i++) {
        EXPECT_EQ(dest[i], mBank[90 + i]) << "byte " << i;
    }
    for (size_t i = 10; i < 50; i++) {
        EXPECT_EQ(dest[i], 0) << "byte " << i << " lies past the region";
    }
}

TEST_F(DmaTest, NinthRegionIgnoredAndClearCopiesWhole) {
    // The regions start at 0, 20 and so on up to 140. The eighth ends at 150, which leaves 9 bytes
    // from 141. Had the ninth (170 to 175) been kept, the clamp from 171 would give 4.
    for (int i = 0; i < 8; i++) {
        AudioDma_Register(mBank.data() + i * 20, 10);
    }
    AudioDma_Register(mBank.data() + 170, 5);
    EXPECT_EQ(AudioDma_Clamp(mBank.data() + 141, 50), 9u) << "the eighth region counts";
    EXPECT_EQ(AudioDma_Clamp(mBank.data() + 171, 20), 20u) << "the ninth region was ignored";

    // With the table empty, the copy from 5 to 35 is no longer cut at 10, where the first region
    // ended.
    AudioDma_Clear();
    std::array<uint8_t, 30> dest{};
    EXPECT_EQ(osPiStartDma(nullptr, 0, 0, At(5), dest.data(), dest.size(), nullptr), 0);
    EXPECT_TRUE(std::equal(dest.begin(), dest.end(), mBank.begin() + 5));
}

TEST_F(DmaTest, FirstRegionInRegistrationOrderWins) {
    AudioDma_Register(mBank.data(), 150);
    AudioDma_Register(mBank.data() + 50, 10);
    // Offset 55 lies in both regions. The first leaves 95 bytes, so all 40 pass; the smaller
    // second one would have cut them to 5.
    EXPECT_EQ(AudioDma_Clamp(mBank.data() + 55, 40), 40u);
}

TEST_F(DmaTest, NullEndsAreRefusedAndEmptyRequestsSucceed) {
    std::array<uint8_t, 4> dest{};
    EXPECT_EQ(osPiStartDma(nullptr, 0, 0, 0, dest.data(), dest.size(), nullptr), -1);
    EXPECT_EQ(osPiStartDma(nullptr, 0, 0, At(0), nullptr, 4, nullptr), -1);
    EXPECT_EQ(osPiStartDma(nullptr, 0, 0, At(0), dest.data(), 0, nullptr), 0);
}

// The engine thread swaps the audio regions while the audio thread clamps: a
// clamp sees one whole table or the other, never the start of one region with
// the end of another (a data race ThreadSanitizer reports as well).
TEST_F(DmaTest, ClampNeverSeesAHalfRegisteredRegion) {
    const uint8_t* p = mBank.data();
    std::atomic<bool> done = false;
    std::thread engine([&] {
        for (int i = 0; i < 20000; i++) {
            AudioDma_Clear();
            // The region is either p to p + 100 or p + 50 to p + 150. From p + 20 the first leaves
            // 80; the second, like an empty table, does not hold the address and returns 1000. A
            // mix of the two would give 130.
            AudioDma_Register(i % 2 == 0 ? p : p + 50, 100);
        }
        done = true;
    });
    int clamps = 0;
    // The second condition guarantees one clamp even if the other thread finishes before this loop
    // starts.
    while (!done || clamps == 0) {
        const size_t n = AudioDma_Clamp(p + 20, 1000);
        ASSERT_TRUE(n == 80 || n == 1000) << "a region {p, p + 150} never existed, got " << n;
        clamps++;
    }
    engine.join();
}

TEST(OsStubs, ConstantsAndIdentity) {
    int local = 0;
    EXPECT_EQ(osVirtualToPhysical(&local), reinterpret_cast<uintptr_t>(&local));
    // The upper half is set so that a cut to 32 bits would show.
    EXPECT_EQ(osVirtualToPhysical(reinterpret_cast<void*>(0xFFFF'FFFF'1234'5678ull)), 0xFFFF'FFFF'1234'5678ull)
        << "all 64 bits come back";
    EXPECT_EQ(osAiGetLength(), 0u);
    EXPECT_EQ(osAiSetNextBuffer(&local, 4), 0);
    EXPECT_EQ(osCartRomInit(), nullptr);
    EXPECT_EQ(osContStartReadData(nullptr), 0);
    EXPECT_EQ(osEPiStartDma(nullptr, nullptr, 0), 0);
    // The read reports success but must leave word as it was.
    uint32_t word = 7;
    EXPECT_EQ(osPiReadIo(0, &word), 0);
    EXPECT_EQ(word, 7u);
    EXPECT_EQ(osPiWriteIo(0, 1), 0);
    EXPECT_EQ(osSetTimer(nullptr, 1, 2, nullptr, nullptr), 0);
    EXPECT_EQ(osViGetCurrentFramebuffer(), nullptr);
    EXPECT_EQ(osViGetNextFramebuffer(), nullptr);
}

} // namespace
