// The sample engines' extractor, called the way the host's extract_rom
// calls it: the plug-in loaded on its own, its export found by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <dlfcn.h>
#include <sys/stat.h>

#include "support/TempFolder.h"

namespace {

using ExtractRomFn = int (*)(const char* source, const char* destination, uint64_t value, void* pointer);

ExtractRomFn LoadExtractor(const char* key) {
    const std::string path = std::string(QNZ_TEST_BIN_DIR) + "/" + key + ".so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        ADD_FAILURE() << dlerror();
        return nullptr;
    }
    return reinterpret_cast<ExtractRomFn>(dlsym(module, "TvEngine_ExtractRom"));
}

} // namespace

// The ROM lands in the destination folder as rom.bin beside a version file
// (a little-endian mark, then the game version), and the pointer, when given,
// receives the number of bytes copied.
TEST(SampleExtractor, CopiesTheRomAndWritesTheVersion) {
    for (const char* key : {"kelv", "dorr"}) {
        SCOPED_TRACE(key);
        const ExtractRomFn extract = LoadExtractor(key);
        ASSERT_NE(extract, nullptr);
        TempFolder temp;
        std::string rom(3000, '\0');
        for (size_t i = 0; i < rom.size(); i++) {
            rom[i] = static_cast<char>(i * 7);
        }
        WriteFileBytes(temp / "game.z64", rom);
        const std::string destination = temp / "data/nested";

        uint64_t copied = 0;
        ASSERT_EQ(extract((temp / "game.z64").c_str(), destination.c_str(), 0x1122334455667788ull, &copied), 0);
        EXPECT_EQ(copied, rom.size());
        EXPECT_EQ(ReadFileBytes(destination + "/rom.bin"), rom);
        EXPECT_EQ(ReadFileBytes(destination + "/version"), std::string("\x00\x88\x77\x66\x55", 5))
            << "the game version is the value's low 32 bits";

        // Again, over the first extraction and without a pointer.
        WriteFileBytes(temp / "game.z64", "short");
        EXPECT_EQ(extract((temp / "game.z64").c_str(), destination.c_str(), 7, nullptr), 0);
        EXPECT_EQ(ReadFileBytes(destination + "/rom.bin"), "short");
        EXPECT_EQ(ReadFileBytes(destination + "/version"), std::string("\x00\x07\x00\x00\x00", 5));
    }
}

TEST(SampleExtractor, RefusesWhatItCannotExtract) {
    const ExtractRomFn extract = LoadExtractor("kelv");
    ASSERT_NE(extract, nullptr);
    TempFolder temp;
    WriteFileBytes(temp / "game.z64", "rom");
    uint64_t copied = 99;
    EXPECT_EQ(extract(nullptr, (temp / "out").c_str(), 1, &copied), -1);
    EXPECT_EQ(extract((temp / "game.z64").c_str(), nullptr, 1, &copied), -1);
    EXPECT_EQ(extract((temp / "missing.z64").c_str(), (temp / "out").c_str(), 1, &copied), -1);
    // A destination that is a file cannot become a folder.
    EXPECT_EQ(extract((temp / "game.z64").c_str(), (temp / "game.z64").c_str(), 1, &copied), -1);
    EXPECT_EQ(copied, 99u) << "left alone on failure";
    EXPECT_EQ(ReadFileBytes(temp / "game.z64"), "rom");
}

// A FIFO nobody reads at a name the extraction writes: refused at once.
TEST(SampleExtractor, RefusesAFifoAtItsFilesWithoutWaiting) {
    const ExtractRomFn extract = LoadExtractor("kelv");
    ASSERT_NE(extract, nullptr);
    for (const char* name : {"rom.bin", "version"}) {
        SCOPED_TRACE(name);
        TempFolder temp;
        WriteFileBytes(temp / "game.z64", "rom");
        std::filesystem::create_directory(temp / "out");
        ASSERT_EQ(mkfifo((temp / "out/" + name).c_str(), 0600), 0);
        EXPECT_EQ(extract((temp / "game.z64").c_str(), (temp / "out").c_str(), 1, nullptr), -1);
    }
}
