/*
 * Damages a small seed archive in many ways and checks that opening and reading each copy neither
 * crashes nor yields a file above the reader's size limit. Each test builds one intact archive
 * with entries of several layouts, then hands it to Mutate, which writes the damaged copies to one
 * path in turn and runs Exercise on each before the next overwrites it. Exercise goes through the
 * life of an archive: load, list, read, unload. No result is expected of a given copy, since a
 * flipped bit may leave it readable.
 */
#include <gtest/gtest.h>

#include <random>

#include "support/LogCapture.h"
#include "MpqWriter.h"
#include "ResourceTestHelpers.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/archive/K2aArchive.h"
#include "vorn/resource/archive/KvaArchive.h"

using namespace Vorn;
using namespace ResourceTest;

namespace {

// Opens the archive and reads every file it lists and every file the intact
// archive held; whatever comes back, nothing may crash, hang or over-read.
template <typename Kind> void Exercise(const std::string& path, const std::vector<std::string>& names) {
    auto archive = std::make_shared<Kind>(path);
    archive->Load();
    const auto index = archive->ListFiles();
    for (const auto& [hash, name] : *index) {
        const auto file = archive->LoadFile(name);
        if (file != nullptr) {
            EXPECT_LE(file->Buffer->size(), Kind::kMaxFileSize);
        }
    }
    // Damage may drop a name from the index, so the intact archive's names are asked for as well;
    // null is an accepted answer here.
    for (const auto& name : names) {
        archive->LoadFile(name);
    }
    archive->Unload();
}

// Truncated copies at many lengths and copies with a few flipped bits.
template <typename Kind>
void Mutate(const TempFolder& dir, const std::string& original, const std::vector<std::string>& names,
            const std::string& extension) {
    const std::string bytes = ReadBytes(original);
    // The fixed seed gives the same flips on each run, so a failing round can be repeated.
    std::mt19937 random(1234);
    const std::string path = dir / ("mutant" + extension);
    // The step is a 97th of the size but at least 1, or the loop would not end on a file under 97
    // bytes. For 9700 bytes it cuts at 0, 100 and so on up to 9600, the empty file included and
    // the full length left out.
    for (size_t cut = 0; cut < bytes.size(); cut += std::max<size_t>(1, bytes.size() / 97)) {
        WriteBytes(path, bytes.substr(0, cut));
        Exercise<Kind>(path, names);
    }
    for (int round = 0; round < 150; round++) {
        std::string copy = bytes;
        // One to four flips by turns; two on the same bit cancel out.
        const int flips = 1 + round % 4;
        for (int f = 0; f < flips; f++) {
            copy[random() % copy.size()] ^= static_cast<char>(1 << (random() % 8));
        }
        WriteBytes(path, copy);
        Exercise<Kind>(path, names);
    }
}

} // namespace

TEST(HostileArchives, MutatedZipsOpenOrFailCleanly) {
    TempFolder dir;
    std::string text;
    for (int i = 0; i < 3000; i++) {
        text += "line " + std::to_string(i) + "\n";
    }
    const std::vector<std::string> names = {"a.bin", "deflated.txt", "bz.txt", "version", "manifest.json"};
    MakeZip(dir / "seed.k2a", {{"a.bin", "stored", "stored"},
                               {"deflated.txt", text},
                               {"bz.txt", text.substr(0, 4000), "bzip2"},
                               {"version", std::string("\0\1\0\0\0", 5), "stored"},
                               {"manifest.json", R"({"name": "n", "game_version": 1})"}});
    LogCapture quiet(spdlog::level::off);
    Mutate<K2aArchive>(dir, dir / "seed.k2a", names, ".k2a");
}

TEST(HostileArchives, MutatedMpqsOpenOrFailCleanly) {
    TempFolder dir;
    std::string text;
    for (int i = 0; i < 3000; i++) {
        text += "line " + std::to_string(i) + "\n";
    }
    const std::vector<std::string> names = {"z.txt", "b.txt", "e.bin", "s.bin", "version", "manifest.json"};
    ASSERT_TRUE(WriteMpq(dir / "seed.mpq", {{"z.txt", text},
                                            {"b.txt", text, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_BZIP2},
                                            {"e.bin", text.substr(0, 3000), MPQ_FILE_COMPRESS | MPQ_FILE_ENCRYPTED},
                                            {"s.bin", text.substr(0, 2000), MPQ_FILE_COMPRESS | MPQ_FILE_SINGLE_UNIT},
                                            {"version", std::string("\0\1\0\0\0", 5), 0, 0},
                                            {"manifest.json", R"({"name": "n"})"}}));
    LogCapture quiet(spdlog::level::off);
    Mutate<KvaArchive>(dir, dir / "seed.mpq", names, ".mpq");
}
