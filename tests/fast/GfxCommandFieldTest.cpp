#include <gtest/gtest.h>

#include <cstdint>

#include "fast/GfxCommandField.h"

using Fast::GfxDecode::Field;

// Fields are named by their lowest and highest bit: a width taken for the
// highest bit, a field cut short at 31 or a word's high half leaking into the
// widest field would each show here.
TEST(GfxCommandField, ReadsTheInclusiveBitRange) {
    struct Case {
        uint64_t word;
        int low, high;
        uint32_t expected;
    } const cases[] = {
        {0xFD10'0123'4567'89ABULL, 24, 31, 0x45},  // opcode byte of a 32-bit half
        {0x0000'0000'00AB'CDEFULL, 0, 7, 0xEF},    // lowest byte
        {0x0000'0000'00AB'CDEFULL, 8, 15, 0xCD},   // not bits 8 to 22
        {0x0000'0000'0123'4567ULL, 12, 23, 0x234}, // a 12-bit coordinate
        {0x0000'0000'0700'0000ULL, 24, 26, 7},     // a tile number
        {0x0000'0000'0040'0000ULL, 22, 22, 1},     // one bit
        {0x0000'0000'00BF'FFFFULL, 22, 22, 0},
        {0xFFFF'FFFF'8000'0001ULL, 0, 31, 0x8000'0001}, // the whole low word, nothing above
        {0xFFFF'FFFF'FFFF'FFFFULL, 0, 31, 0xFFFF'FFFF},
        {0x1234'5678'0000'0000ULL, 32, 63, 0x1234'5678}, // the high word of a 64-bit one
        {0xA000'0000'0000'0000ULL, 61, 63, 5},           // the topmost bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Field(c.word, c.low, c.high), c.expected)
            << std::hex << "word 0x" << c.word << std::dec << " bits " << c.low << "-" << c.high;
    }
    static_assert(Field(0xFF00, 8, 11) == 0xF, "usable in constant expressions");
}
