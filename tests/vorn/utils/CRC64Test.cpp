#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vorn/utils/CRC64.h"
#include "vorn/utils/Crc64Kernels.h"

namespace {

// Bit-at-a-time CRC-64 straight from the ECMA-182 polynomial, independent of
// the runtime's table-driven version.
uint64_t BitwiseCrc(uint64_t reg, const std::string& bytes) {
    constexpr uint64_t kPoly = 0x42F0E1EBA9EA3693ull;
    for (const unsigned char byte : bytes) {
        reg ^= static_cast<uint64_t>(byte) << 56;
        for (int i = 0; i < 8; i++) {
            reg = (reg & (1ull << 63)) ? (reg << 1) ^ kPoly : reg << 1;
        }
    }
    return reg;
}

} // namespace

TEST(CRC64, KnownValues) {
    EXPECT_EQ(CRC64(""), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(CRC64("abc"), 0xFB747EC5060B68FDull);
    EXPECT_EQ(crc64("abc", 3), 0x048B813AF9F49702ull);
    EXPECT_EQ(crc64("123456789", 9), 0x62EC59E3F1A4F00Aull) << "CRC-64/WE check value";
    EXPECT_EQ(update_crc64("123456789", 9, 0xFFFFFFFFFFFFFFFFull), crc64("123456789", 9));
    EXPECT_NE(CRC64("a/B.bin"), CRC64("a/b.bin")) << "no case folding";
    EXPECT_NE(CRC64("a\\b.bin"), CRC64("a/b.bin")) << "no separator folding";
}

TEST(CRC64, AgreesWithBitwiseReferenceOnRandomText) {
    std::mt19937_64 rng(1234);
    for (int round = 0; round < 3000; round++) {
        const size_t length = rng() % 200;
        std::string text;
        for (size_t i = 0; i < length; i++) {
            text.push_back(static_cast<char>(1 + rng() % 255)); // no NUL, includes bytes >= 0x80
        }
        const uint64_t expected = BitwiseCrc(~0ull, text);
        ASSERT_EQ(CRC64(text.c_str()), expected) << "length " << length;
        ASSERT_EQ(crc64(text.data(), static_cast<uint32_t>(text.size())), ~expected);

        // Continuing over a split matches one pass, once the inversion is undone.
        const size_t cut = length ? rng() % length : 0;
        const uint64_t first = update_crc64(text.data(), static_cast<uint32_t>(cut), ~0ull);
        const uint64_t whole = update_crc64(text.data() + cut, static_cast<uint32_t>(length - cut), ~first);
        ASSERT_EQ(whole, ~expected);
    }
}

TEST(CRC64, BinaryDataWithNulBytes) {
    const std::string data("\0\x80\xff\0abc\0", 8);
    EXPECT_EQ(crc64(data.data(), 8), ~BitwiseCrc(~0ull, data));
    EXPECT_EQ(CRC64(data.c_str()), 0xFFFFFFFFFFFFFFFFull) << "the path hash stops at the first NUL";
}

// Long inputs fold 16-byte blocks with carry-less multiplies where the
// processor has them; that road, in both its encodings, must give the
// tables' result for every length (whole 64-byte rounds, 16-byte blocks and
// a tail), start alignment and register.
TEST(CRC64, FoldingAgreesWithTheTablesOverLengthsAndAlignments) {
    if (!Vorn::Crc64Kernels::FoldingAvailable()) {
        GTEST_SKIP() << "no carry-less multiply on this processor";
    }
    std::mt19937_64 rng(99);
    std::vector<unsigned char> data(4096 + 16);
    for (auto& byte : data) {
        byte = static_cast<unsigned char>(rng());
    }
    for (size_t length = 0; length <= 1100; length++) {
        for (size_t offset = 0; offset < 16; offset += (length % 7) + 1) {
            const uint64_t reg = rng();
            const uint64_t expected = Vorn::Crc64Kernels::Table(reg, data.data() + offset, length);
            ASSERT_EQ(Vorn::Crc64Kernels::Folded(reg, data.data() + offset, length), expected)
                << "length " << length << " offset " << offset;
            if (Vorn::Crc64Kernels::VexFoldingAvailable()) {
                ASSERT_EQ(Vorn::Crc64Kernels::FoldedVex(reg, data.data() + offset, length), expected)
                    << "VEX, length " << length << " offset " << offset;
            }
        }
    }
    // Whole buffers through the exports, against the independent bitwise form.
    const std::string big(reinterpret_cast<const char*>(data.data()), 4096);
    EXPECT_EQ(crc64(big.data(), 4096), ~BitwiseCrc(~0ull, big));
    EXPECT_EQ(update_crc64(big.data() + 3, 4093, 0x0123456789ABCDEFull),
              ~BitwiseCrc(0x0123456789ABCDEFull, big.substr(3)));
}
