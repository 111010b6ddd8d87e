#include <gtest/gtest.h>

#include <sys/stat.h>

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

// A save kept elsewhere behind a symbolic link keeps receiving the writes, and
// a link standing at the side file's name is never written through.
TEST(Eeprom, SaveBehindALinkStaysALinkAndTheSideFileNeverFollowsOne) {
    namespace fs = std::filesystem;
    ScratchFolder dir;
    fs::create_directories("cloud/saves");
    fs::create_symlink("saves/real.sav", "cloud/link.sav");
    fs::create_symlink("cloud/link.sav", "default.sav"); // a chain of two links
    std::ofstream("victim") << "untouched";
    fs::create_symlink("../../victim", "cloud/saves/real.sav.tmp");

    std::array<uint8_t, 8> block{};
    block.fill(0x5A);
    ASSERT_EQ(osEepromWrite(nullptr, 2, block.data()), 0);
    EXPECT_TRUE(fs::is_symlink("default.sav"));
    EXPECT_TRUE(fs::is_symlink("cloud/link.sav"));
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status("cloud/saves/real.sav")));
    const std::string saved = ReadFileBytes("cloud/saves/real.sav");
    ASSERT_EQ(saved.size(), 512u);
    EXPECT_EQ(saved.substr(16, 8), std::string(8, '\x5A'));
    EXPECT_EQ(ReadFileBytes("victim"), "untouched");
    EXPECT_TRUE(fs::is_symlink("cloud/saves/real.sav.tmp")) << "a file of the user's beside the target stays";

    std::array<uint8_t, 8> back{};
    ASSERT_EQ(osEepromRead(nullptr, 2, back.data()), 0);
    EXPECT_EQ(back, block);
}

// A FIFO where the save or its side file should be must not hang the game.
TEST(Eeprom, FifoAtTheSaveIsRefusedWithoutWaiting) {
    ScratchFolder dir;
    ASSERT_EQ(mkfifo("default.sav", 0600), 0);
    std::array<uint8_t, 8> back{};
    EXPECT_EQ(osEepromRead(nullptr, 0, back.data()), -1);
    EXPECT_EQ(osEepromWrite(nullptr, 0, back.data()), -1) << "a FIFO is not replaced by a save";
    EXPECT_TRUE(std::filesystem::is_fifo("default.sav"));

    std::filesystem::remove("default.sav");
    ASSERT_EQ(mkfifo("default.sav.tmp", 0600), 0);
    back.fill(7);
    EXPECT_EQ(osEepromWrite(nullptr, 0, back.data()), 0);
    EXPECT_EQ(std::filesystem::file_size("default.sav"), 512u);
}

} // namespace
