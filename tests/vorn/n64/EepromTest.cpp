#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/ScratchFolder.h"
#include "vorn/n64/Os.h"

namespace {

TEST(Eeprom, ProbeReportsFourKilobits) {
    EXPECT_EQ(osEepromProbe(nullptr), 1);
}

TEST(Eeprom, FirstWriteCreatesZeroedImageReadBackByPython) {
    ScratchFolder dir;
    std::array<uint8_t, 8> block = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4};
    ASSERT_EQ(osEepromLongWrite(nullptr, 3, block.data(), 8), 0);

    const std::string verdict = RunPython("d = open(\"default.sav\", \"rb\").read()\n"
                                          "assert len(d) == 512, len(d)\n"
                                          "assert d[24:32] == bytes([0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4]), d[24:32]\n"
                                          "assert d[:24] == bytes(24) and d[32:] == bytes(480)\n"
                                          "print(\"ok\")");
    EXPECT_EQ(verdict, "ok\n");

    std::array<uint8_t, 8> back{};
    EXPECT_EQ(osEepromLongRead(nullptr, 3, back.data(), 8), 0);
    EXPECT_EQ(back, block);
    EXPECT_FALSE(std::filesystem::exists("default.sav.tmp"));
}

TEST(Eeprom, WritesKeepTheOtherBlocksAndReadFromPythonWrittenFile) {
    ScratchFolder dir;
    ASSERT_EQ(RunPython("open(\"default.sav\", \"wb\").write(bytes(range(256)) * 2)"), "");

    std::array<uint8_t, 16> two{};
    two.fill(0xAB);
    ASSERT_EQ(osEepromLongWrite(nullptr, 63, two.data(), 8), 0) << "the last block";
    ASSERT_EQ(osEepromWrite(nullptr, 0, two.data()), 0);

    std::array<uint8_t, 512> image{};
    ASSERT_EQ(osEepromLongRead(nullptr, 0, image.data(), 512), 0);
    for (int i = 0; i < 512; i++) {
        const uint8_t expected = (i < 8 || i >= 504) ? 0xAB : static_cast<uint8_t>(i % 256);
        ASSERT_EQ(image[i], expected) << "byte " << i;
    }
    std::array<uint8_t, 8> one{};
    EXPECT_EQ(osEepromRead(nullptr, 1, one.data()), 0);
    EXPECT_EQ(one[0], 8);
}

TEST(Eeprom, WholeImageWriteReplacesAShortFile) {
    ScratchFolder dir;
    std::ofstream("default.sav", std::ios::binary) << "short";
    std::array<uint8_t, 8> out{};
    out.fill(0x11);
    EXPECT_EQ(osEepromLongRead(nullptr, 0, out.data(), 8), -1) << "a short file is no image";
    EXPECT_EQ(out[0], 0x11);

    EXPECT_EQ(osEepromLongWrite(nullptr, 2, out.data(), 8), 0) << "a short image is replaced by zeros";
    std::array<uint8_t, 512> image{};
    image.fill(0x5A);
    EXPECT_EQ(osEepromLongWrite(nullptr, 0, image.data(), 512), 0);
    EXPECT_EQ(std::filesystem::file_size("default.sav"), 512u);
    std::array<uint8_t, 8> back{};
    EXPECT_EQ(osEepromLongRead(nullptr, 2, back.data(), 8), 0);
    EXPECT_EQ(back[0], 0x5A);
}

TEST(Eeprom, MissingFileReadFailsWithoutTouchingTheBuffer) {
    ScratchFolder dir;
    std::array<uint8_t, 8> buffer{};
    buffer.fill(0x77);
    EXPECT_EQ(osEepromLongRead(nullptr, 0, buffer.data(), 8), -1);
    EXPECT_EQ(osEepromRead(nullptr, 5, buffer.data()), -1);
    for (uint8_t b : buffer) {
        EXPECT_EQ(b, 0x77);
    }
}

TEST(Eeprom, RequestsOutsideTheChipAreRefused) {
    ScratchFolder dir;
    std::array<uint8_t, 512> image{};
    image.fill(0x42);
    ASSERT_EQ(osEepromLongWrite(nullptr, 0, image.data(), 512), 0);

    std::array<uint8_t, 600> big{};
    big.fill(0x99);
    struct Case {
        uint8_t address;
        int32_t length;
    };
    for (const Case c :
         {Case{64, 8}, Case{255, 8}, Case{63, 9}, Case{0, 513}, Case{1, 512}, Case{0, -1}, Case{10, INT32_MIN}}) {
        EXPECT_EQ(osEepromLongWrite(nullptr, c.address, big.data(), c.length), -1)
            << "write at " << int(c.address) << " length " << c.length;
        EXPECT_EQ(osEepromLongRead(nullptr, c.address, big.data(), c.length), -1)
            << "read at " << int(c.address) << " length " << c.length;
    }
    EXPECT_EQ(osEepromWrite(nullptr, 64, big.data()), -1);
    EXPECT_EQ(osEepromLongWrite(nullptr, 0, nullptr, 8), -1);
    EXPECT_EQ(big[0], 0x99) << "refused reads copy nothing";

    std::array<uint8_t, 512> back{};
    ASSERT_EQ(osEepromLongRead(nullptr, 0, back.data(), 512), 0);
    EXPECT_EQ(back, image) << "refused writes change nothing";
    EXPECT_EQ(std::filesystem::file_size("default.sav"), 512u);
}

TEST(Eeprom, FailedWriteReportsFailureAndKeepsTheSave) {
    ScratchFolder dir;
    std::array<uint8_t, 8> block{};
    block.fill(3);
    ASSERT_EQ(osEepromWrite(nullptr, 0, block.data()), 0);
    // A folder where the side file would go makes the write fail.
    std::filesystem::create_directory("default.sav.tmp");
    block.fill(4);
    EXPECT_EQ(osEepromWrite(nullptr, 0, block.data()), -1);
    std::array<uint8_t, 8> back{};
    ASSERT_EQ(osEepromRead(nullptr, 0, back.data()), 0);
    EXPECT_EQ(back[0], 3);
    EXPECT_EQ(std::filesystem::file_size("default.sav"), 512u);
}

} // namespace
