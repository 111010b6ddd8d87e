/*
 * Tests two limits on how far an archive may expand: one for each entry, measured against its
 * stored bytes, and one for the whole archive, measured against its file size. Helpers build real
 * zip and MPQ files, then rewrite the declared sizes without touching the stored data. An entry
 * over its limit is refused when it is read and the archive stays usable, whereas an archive over
 * its total does not load at all. Log captures check that a refusal is reported and that permitted
 * reads log no errors.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/Command.h"
#include "support/LogCapture.h"
#include "ArchiveTestHelpers.h"
#include "MpqWriter.h"
#include "ResourceTestHelpers.h"
#include "vorn/resource/archive/K2aArchive.h"
#include "vorn/resource/archive/KvaArchive.h"

using namespace Vorn;
using namespace ResourceTest;

namespace {

// Rewrites the uncompressed sizes the central directory declares: each value
// is a Python expression in c, the entry's compressed size.
void ForgeZipSizes(const std::string& path, const std::vector<std::pair<std::string, std::string>>& sizes) {
    // The script takes the path first and then alternating names and sizes, which it pairs up
    // again with argv[2::2] and argv[3::2]. In a central directory record it reads the compressed
    // size at offset 20 and overwrites the uncompressed size at 24; local headers stay as they
    // were. A failed assertion returns from this helper only, so the calling test goes on.
    std::vector<std::string> args = {path};
    for (const auto& [name, size] : sizes) {
        args.push_back(name);
        args.push_back(size);
    }
    ASSERT_EQ(PythonStatus(R"(
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
sizes = dict(zip(sys.argv[2::2], sys.argv[3::2]))
at = data.find(b"PK\x01\x02")
while at >= 0:
    name_len = struct.unpack_from("<H", data, at + 28)[0]
    name = bytes(data[at + 46:at + 46 + name_len]).decode()
    if name in sizes:
        struct.pack_into("<I", data, at + 24, eval(sizes[name], {"c": struct.unpack_from("<I", data, at + 20)[0]}))
    at = data.find(b"PK\x01\x02", at + 4)
open(sys.argv[1], "wb").write(data)
)",
                           args),
              0);
}

// The path is quoted here but arguments reaches the shell as written, so callers put their own
// quotes around an expression such as 'c * 1100 + 1'. The result is the exit status, 0 on success.
int ForgeMpq(const std::string& path, const std::string& arguments) {
    return RunShell(kSystemPython + " " +
                    ShellQuote(std::string(QNZ_TEST_SOURCE_DIR) + "/vorn/resource/forge_mpq_size.py") + " " +
                    ShellQuote(path) + " " + arguments);
}

// Random bytes, which no compression shrinks.
std::string Noise(size_t size) {
    // A fixed seed makes the bytes the same on every run. The unsigned multiplication wraps by
    // design, and the top byte is taken because the low bits of such a generator repeat quickly.
    std::string s(size, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

const std::string kRatioRefusal = " stored, more than the 1100:1 an entry may expand to; it is not loaded";

// Loads every named entry: a refused one must fail with the one ratio line,
// a kept one must log no error (its read may still fail on forged data).
template <class Kind>
void ExpectRatioRefusals(const std::string& path, const std::vector<std::string>& refused,
                         const std::vector<std::pair<std::string, size_t>>& kept) {
    auto archive = Loaded<Kind>(path);
    ASSERT_TRUE(archive->IsLoaded()) << path;
    for (const std::string& name : refused) {
        // A new capture for each entry makes the line count below belong to this one load.
        LogCapture log(spdlog::level::err);
        EXPECT_EQ(archive->LoadFile(name), nullptr) << name;
        EXPECT_EQ(log.Lines().size(), 1u) << name << ": " << log.Text();
        EXPECT_TRUE(log.Contains("[error] File " + name + " in archive " + path + " declares ")) << log.Text();
        EXPECT_TRUE(log.Contains(kRatioRefusal)) << log.Text();
    }
    for (const auto& [name, size] : kept) {
        LogCapture log(spdlog::level::err);
        const auto file = archive->LoadFile(name);
        EXPECT_TRUE(log.Lines().empty()) << name << ": " << log.Text();
        // A size of 0 asks only that no error is logged; any other size also requires the file to
        // load with that length.
        if (size != 0) {
            ASSERT_NE(file, nullptr) << name;
            EXPECT_EQ(file->Buffer->size(), size) << name;
        }
    }
}

} // namespace

// An entry may declare at most 1100 times what it stores, or 64 MiB in any
// case (the archive's own total bounds those).
TEST(ArchiveExpansionBudget, TheRatioHoldsAboveTheFreeSize) {
    // 1100 * 70000 is 77000000, above the free size of 67108864, so there the ratio alone decides
    // and one more byte fails. The 4 MiB from 48 bytes pass only through the free size. In the
    // last two rows, 1100 times ~0ull / 1100 falls 15 short of ~0ull, while one more stored byte
    // would overflow a 64-bit product, so a check that simply multiplied would wrongly refuse it.
    const struct {
        uint64_t declared;
        uint64_t stored;
        bool within;
    } cases[] = {
        {Archive::kFreeEntrySize, 1, true}, {Archive::kFreeEntrySize + 1, 1, false}, {4u << 20, 48, true},
        {1100 * 70000ull, 70000, true},     {1100 * 70000ull + 1, 70000, false},     {~0ull, 1, false},
        {~0ull, ~0ull / 1100, false},       {~0ull, ~0ull / 1100 + 1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Archive::WithinEntryExpansion(c.declared, c.stored), c.within) << c.declared << " from " << c.stored;
    }
}

// Deflate's own limit (about 1032:1) and bzip2's blank textures pass; sizes
// forged beyond the ratio and the free size do not.
TEST(ArchiveExpansionBudget, ZipEntriesBeyondTheRatioAreRefused) {
    TempFolder dir;
    const std::string path = dir / "ratio.k2a";
    const std::string zeros(8u << 20, '\0');
    MakeZip(path, {{"deflated-forged.bin", Noise(65536), "deflated"},
                   {"stored-forged.bin", Noise(65536), "stored"},
                   {"bzip2-forged.bin", zeros.substr(0, 1u << 20), "bzip2"},
                   {"deflated-limit.bin", zeros, "deflated"},
                   {"bzip2-texture.bin", zeros.substr(0, 4u << 20), "bzip2"}});
    // The noise stores at least 65536 bytes, so c * 1100 + 1 is over 72 million and clears the
    // free size as well as the ratio. Together the three forged sizes exceed 64 MiB and 64 times
    // the file, yet the archive is still expected to load: entries refused by ratio must not sink
    // the whole archive.
    ForgeZipSizes(path, {{"deflated-forged.bin", "c * 1100 + 1"},
                         {"stored-forged.bin", "c * 1100 + 1"},
                         {"bzip2-forged.bin", std::to_string(Archive::kFreeEntrySize + 1)}});
    ExpectRatioRefusals<K2aArchive>(path, {"deflated-forged.bin", "stored-forged.bin", "bzip2-forged.bin"},
                                    {{"deflated-limit.bin", zeros.size()}, {"bzip2-texture.bin", 4u << 20}});
}

TEST(ArchiveExpansionBudget, MpqEntriesBeyondTheRatioAreRefused) {
    TempFolder dir;
    const std::string path = dir / "ratio.mpq";
    const std::string zeros(8u << 20, '\0');
    // Single-unit files are stored as one compressed block, while zlib-sectors-forged.bin below
    // keeps the default flags, so both forms of storage meet the ratio check.
    const DWORD single = MPQ_FILE_COMPRESS | MPQ_FILE_SINGLE_UNIT;
    ASSERT_TRUE(WriteMpq(path, {{"bzip2-unit.bin", zeros.substr(0, 4u << 20), single, MPQ_COMPRESSION_BZIP2},
                                {"zlib-unit-forged.bin", Noise(65536), single, MPQ_COMPRESSION_ZLIB},
                                {"zlib-sectors-forged.bin", Noise(65536)},
                                {"zlib-unit-limit.bin", zeros, single, MPQ_COMPRESSION_ZLIB},
                                {"bzip2-unit-free.bin", zeros.substr(0, 512u << 10), single, MPQ_COMPRESSION_BZIP2}}));
    ASSERT_EQ(ForgeMpq(path, "zlib-unit-forged.bin size 'c * 1100 + 1'"), 0);
    ASSERT_EQ(ForgeMpq(path, "zlib-sectors-forged.bin size 'c * 1100 + 1'"), 0);
    ExpectRatioRefusals<KvaArchive>(
        path, {"zlib-unit-forged.bin", "zlib-sectors-forged.bin"},
        {{"zlib-unit-limit.bin", zeros.size()}, {"bzip2-unit.bin", 4u << 20}, {"bzip2-unit-free.bin", 512u << 10}});

    // A small archive padded with 17 MB of bytes: the padding lifts no entry's ratio.
    const std::string padded = dir / "padded.mpq";
    ASSERT_TRUE(WriteMpq(
        padded, {{"version", std::string("\0\1\0\0\0", 5) + std::string(395, '\0'), single}, {"fine.bin", "fine"}}));
    {
        // The inner block closes the stream, so the padding is on disk before the forging script
        // opens the file.
        std::ofstream out(padded, std::ios::binary | std::ios::app);
        out << Noise(17u << 20);
    }
    // The declared size is 1 GiB for an entry made from 400 bytes. With the padding, 64 times the
    // file size is more than 1140 million bytes, so the archive's total would allow it and only
    // the entry's own ratio can refuse it.
    ASSERT_EQ(ForgeMpq(padded, "version size 1073741824"), 0);
    ExpectRatioRefusals<KvaArchive>(padded, {"version"}, {{"fine.bin", 4}});
}

// All that an archive lists may come to 64 times its file size (or 64 MiB in
// any case), even when every entry keeps to its own ratio.
TEST(ArchiveExpansionBudget, ArchivesListingMoreThanTheirMultipleAreRefused) {
    TempFolder dir;
    const std::string mib(1u << 20, '\0');
    // The log names the file at which the running total crossed the limit. Which one that is
    // depends on the listing order, so only a prefix is compared, and an empty prefix accepts any
    // name.
    const auto expectRefused = [&](auto archive, const std::string& path, const std::string& entryPrefix) {
        LogCapture log(spdlog::level::err);
        archive->Load();
        EXPECT_FALSE(archive->IsLoaded()) << path;
        EXPECT_TRUE(log.Contains("[error] Archive " + path + " lists ")) << log.Text();
        EXPECT_TRUE(log.Contains(" bytes up to its file " + entryPrefix)) << log.Text();
        // The archives passed in are far smaller than 1 MiB, so 64 times their size stays below 64
        // MiB and the fixed 67108864 is the limit reported.
        EXPECT_TRUE(log.Contains("more than the 67108864 an archive of " +
                                 std::to_string(std::filesystem::file_size(path)) +
                                 " bytes may expand to (64 times its size); it is not loaded"))
            << log.Text();
    };

    // Many entries of deflated zeros, each within its ratio.
    std::vector<ZipEntry> zips;
    std::vector<MpqEntry> mpqs;
    // 80 entries of 1 MiB list 80 MiB, over the 64 MiB total, while each one is far below the free
    // entry size.
    for (int i = 0; i < 80; i++) {
        zips.push_back({"zero-" + std::to_string(i) + ".bin", mib, "deflated"});
        mpqs.push_back({"zero-" + std::to_string(i) + ".bin", mib});
    }
    MakeZip(dir / "many.k2a", zips);
    expectRefused(std::make_shared<K2aArchive>(dir / "many.k2a"), dir / "many.k2a", "zero-");
    ASSERT_TRUE(WriteMpq(dir / "many.mpq", mpqs));
    expectRefused(std::make_shared<KvaArchive>(dir / "many.mpq"), dir / "many.mpq", "zero-");

    // Two large entries of zeros near deflate's limit.
    const std::string big(40u << 20, '\0');
    const DWORD single = MPQ_FILE_COMPRESS | MPQ_FILE_SINGLE_UNIT;
    // Each 40 MiB entry passes under the 64 MiB free size; only their sum of 80 MiB is too much.
    ASSERT_TRUE(WriteMpq(dir / "two.mpq", {{"big-a.bin", big, single}, {"big-b.bin", big, single}}));
    expectRefused(std::make_shared<KvaArchive>(dir / "two.mpq"), dir / "two.mpq", "big-");

    // Three central directory records sharing one entry's stored bytes.
    const std::string shared = dir / "shared.k2a";
    // The script copies the one directory record twice under names of equal length, so the record
    // size and the offset to the stored data stay valid. The copies follow the original, so the
    // directory still starts at the same place and only the two entry counts and the directory
    // size in the end record change. The archive then lists 120 MiB that share a single stored
    // entry.
    ASSERT_EQ(PythonStatus(R"(
import struct, sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.bin", bytes(40 << 20))
data = bytearray(open(path, "rb").read())
cd = data.find(b"PK\x01\x02")
end = data.rfind(b"PK\x05\x06")
record = bytes(data[cd:end])
extra = record.replace(b"a.bin", b"b.bin") + record.replace(b"a.bin", b"c.bin")
tail = bytearray(data[end:])
struct.pack_into("<HHI", tail, 8, 3, 3, len(record) * 3)
open(path, "wb").write(bytes(data[:end]) + extra + bytes(tail))
)",
                           {shared}),
              0);
    expectRefused(std::make_shared<K2aArchive>(shared), shared, "");

    // Under the total, the same kinds of archive load and read.
    zips.resize(60);
    mpqs.resize(60);
    MakeZip(dir / "fewer.k2a", zips);
    ASSERT_TRUE(WriteMpq(dir / "fewer.mpq", mpqs));
    LogCapture log(spdlog::level::err);
    auto k2a = Loaded<K2aArchive>(dir / "fewer.k2a");
    auto kva = Loaded<KvaArchive>(dir / "fewer.mpq");
    ASSERT_TRUE(k2a->IsLoaded());
    ASSERT_TRUE(kva->IsLoaded());
    EXPECT_EQ(Bytes(k2a->LoadFile("zero-59.bin")), mib);
    EXPECT_EQ(Bytes(kva->LoadFile("zero-59.bin")), mib);
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
}

// The runtime's own archive and the sample engines' archives, as built, load
// every entry they list.
TEST(ArchiveExpansionBudget, TheBuiltArchivesLoadEveryEntry) {
    for (const char* name : {"f3d.k2a", "kelv.k2a", "dorr.k2a"}) {
        const std::string path = std::string(QNZ_TEST_BIN_DIR) + "/" + name;
        if (!std::filesystem::exists(path)) {
            // The skip ends the whole test, so archives later in the list are not tried once one
            // is absent.
            GTEST_SKIP() << path << " is not built";
        }
        LogCapture log(spdlog::level::err);
        auto archive = Loaded<K2aArchive>(path);
        ASSERT_TRUE(archive->IsLoaded()) << path;
        // Without this check an archive that lists nothing would pass, as the loop below would not
        // run.
        ASSERT_FALSE(archive->ListFiles()->empty()) << path;
        for (const auto& [hash, entry] : *archive->ListFiles()) {
            EXPECT_NE(archive->LoadFile(entry), nullptr) << path << ": " << entry;
        }
        EXPECT_TRUE(log.Lines().empty()) << log.Text();
    }
}
