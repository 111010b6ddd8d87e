#include <gtest/gtest.h>

#include <cstring>

#include "support/LogCapture.h"
#include "MpqWriter.h"
#include "ResourceTestHelpers.h"
#include "vorn/resource/archive/KvaArchive.h"

using namespace Vorn;
using namespace ResourceTest;

namespace {

// Entries of every layout the reader takes, and the two metadata files Load reads.
std::vector<MpqEntry> Entries() {
    std::string text;
    for (int i = 0; i < 3000; i++) {
        text += "line " + std::to_string(i) + "\n";
    }
    return {{"version", std::string("\x00\x2A\x00\x00\x00", 5)},
            {"manifest.json", R"({"name": "header sweep"})"},
            {"zlib.txt", text},
            {"bzip2.txt", text, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_BZIP2},
            {"unit.txt", text, MPQ_FILE_COMPRESS | MPQ_FILE_SINGLE_UNIT},
            {"plain.txt", text, 0},
            {"secret.txt", text, MPQ_FILE_COMPRESS | MPQ_FILE_ENCRYPTED}};
}

uint32_t HeaderSize(DWORD format) {
    return format == MPQ_FORMAT_VERSION_1   ? MPQ_HEADER_SIZE_V1
           : format == MPQ_FORMAT_VERSION_2 ? MPQ_HEADER_SIZE_V2
           : format == MPQ_FORMAT_VERSION_3 ? MPQ_HEADER_SIZE_V3
                                            : MPQ_HEADER_SIZE_V4;
}

// Opens the archive and reads every file the intact one held.
void Exercise(const std::string& path) {
    auto archive = std::make_shared<KvaArchive>(path);
    archive->Load();
    for (const MpqEntry& entry : Entries()) {
        archive->LoadFile(entry.name);
    }
    archive->Unload();
}

} // namespace

// Every 32-bit word of the header of every format StormLib writes, set to 0,
// 1, its value + 1 and 0xFFFFFFFF: each variant opens or is refused, and
// nothing StormLib asserts on or reads out of bounds is reached (this runs
// under ASan, where either would end the program).
TEST(KvaHeaders, EveryHeaderFieldSweptOpensOrFailsCleanly) {
    TempFolder dir;
    for (const DWORD format :
         {MPQ_FORMAT_VERSION_1, MPQ_FORMAT_VERSION_2, MPQ_FORMAT_VERSION_3, MPQ_FORMAT_VERSION_4}) {
        const std::string original = dir / ("format" + std::to_string(format + 1) + ".kva");
        ASSERT_TRUE(WriteMpq(original, Entries(), MpqListFile::Written, format));
        const std::string bytes = ReadBytes(original);
        ASSERT_EQ(bytes.compare(0, 4, "MPQ\x1A"), 0);
        const std::string path = dir / "variant.kva";
        // The signature stays: without it no header is found at all.
        for (uint32_t at = 4; at + 4 <= HeaderSize(format); at += 4) {
            uint32_t value;
            std::memcpy(&value, bytes.data() + at, 4);
            for (const uint32_t variant : {0u, 1u, value + 1, 0xFFFFFFFFu}) {
                SCOPED_TRACE("format " + std::to_string(format + 1) + ", offset " + std::to_string(at) + ", value " +
                             std::to_string(variant));
                std::string copy = bytes;
                std::memcpy(copy.data() + at, &variant, 4);
                WriteBytes(path, copy);
                Exercise(path);
            }
        }
    }
}

// The formats the runtime reads load whole; the larger headers of formats 3
// and 4 are refused with one line naming the archive and the formats read.
TEST(KvaHeaders, FormatsOneAndTwoLoadAndLaterOnesAreRefused) {
    TempFolder dir;
    for (const DWORD format :
         {MPQ_FORMAT_VERSION_1, MPQ_FORMAT_VERSION_2, MPQ_FORMAT_VERSION_3, MPQ_FORMAT_VERSION_4}) {
        SCOPED_TRACE(format + 1);
        const std::string path = dir / ("format" + std::to_string(format + 1) + ".kva");
        ASSERT_TRUE(WriteMpq(path, Entries(), MpqListFile::Written, format));
        LogCapture log;
        auto archive = std::make_shared<KvaArchive>(path);
        archive->Load();
        if (format <= MPQ_FORMAT_VERSION_2) {
            EXPECT_TRUE(archive->IsLoaded());
            EXPECT_EQ(archive->GetGameVersion(), 42u);
            for (const MpqEntry& entry : Entries()) {
                const auto file = archive->LoadFile(entry.name);
                ASSERT_NE(file, nullptr) << entry.name;
                EXPECT_EQ(ToString(*file->Buffer), entry.data);
            }
        } else {
            EXPECT_FALSE(archive->IsLoaded());
            EXPECT_TRUE(log.Contains(path)) << log.Text();
            EXPECT_TRUE(log.Contains("MPQ format " + std::to_string(format + 1) + "; only formats 1 and 2 are read"))
                << log.Text();
        }
    }
}
