/*
 * Checks the zip-backed archive against independent readers and writers: Python's zipfile, the zip
 * tool and unzip. Tests write an archive into a temporary folder, load it, then compare the bytes
 * that LoadFile returns and the lines that LogCapture caught; some patch the finished file so that
 * its declared sizes, counts or data no longer agree. The archive keeps a pool of read handles,
 * shared by its loads and guarded by a mutex, and K2aArchiveTestAccess lets tests take handles out
 * and put them back. A write must keep the handles opened before it from serving later loads.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <atomic>
#include <barrier>
#include <map>
#include <sstream>
#include <thread>

#include "support/LogCapture.h"
#include "ArchiveTestHelpers.h"
#include "ResourceTestHelpers.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/archive/K2aArchive.h"
#include "vorn/utils/LogText.h"

namespace Vorn {
// Reaches the read-handle pool, to hold handles across a write as a slow load would.
class K2aArchiveTestAccess {
public:
    // release() takes the handle away from its owning pointer, so nothing closes it until Give
    // wraps it again; each Take needs one Give.
    static zip* Take(K2aArchive& a) { return a.GetZipHandle().release(); }
    static void Give(K2aArchive& a, zip* h) { a.ReleaseZipHandle(ZipHandle(h)); }
    // The pool is read under the archive's mutex, since loads on other threads take and return
    // handles at the same time.
    static size_t Pooled(K2aArchive& a) {
        const std::lock_guard<std::mutex> lock(a.mMutex);
        return a.mZipArchivePool.size();
    }
    // Shows the handle at the back of the pool without taking it, null when the pool is empty; the
    // next Take is expected to return the same one.
    static zip* Top(K2aArchive& a) {
        const std::lock_guard<std::mutex> lock(a.mMutex);
        return a.mZipArchivePool.empty() ? nullptr : a.mZipArchivePool.back().get();
    }
};
} // namespace Vorn

using namespace Vorn;
using namespace ResourceTest;

namespace {

// What Python's zipfile reads from an archive: name -> bytes, directories left out.
std::map<std::string, std::string> PythonView(const std::string& zipPath, const TempFolder& dir) {
    const std::string out = dir / "view.txt";
    // Names and data travel as hex, so spaces, line ends and non-ASCII bytes in either cannot
    // break the format of one line per entry. Directories are skipped because the archive's index
    // leaves them out too.
    const int rc = PythonStatus(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z, open(sys.argv[2], "w") as out:
    for info in z.infolist():
        if not info.is_dir():
            out.write(info.filename.encode("utf-8").hex() + " " + z.read(info).hex() + "\n")
)",
                                {zipPath, out});
    EXPECT_EQ(rc, 0);
    std::map<std::string, std::string> view;
    std::istringstream lines(ReadBytes(out));
    std::string nameHex, dataHex;
    // Turns each pair of digits into one byte: "6162" becomes "ab". The bound i + 1 leaves out a
    // last digit without a partner.
    const auto unhex = [](const std::string& h) {
        std::string s;
        for (size_t i = 0; i + 1 < h.size(); i += 2) {
            s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        }
        return s;
    };
    // The extraction stops at the blank after the name, so getline returns the data with that
    // blank in front. An empty entry leaves just the blank, and substr(1) makes it empty; a line
    // without even that is passed on as it is, because substr(1) on an empty string throws.
    while (lines >> nameHex) {
        std::getline(lines, dataHex);
        view[unhex(nameHex)] = unhex(dataHex.empty() ? dataHex : dataHex.substr(1));
    }
    return view;
}

// Overwrites bytes in place. Opening for both input and output keeps the rest of the file, where
// output alone would cut it to nothing; sizes and offsets in the zip stay as they were.
void PatchBytes(const std::string& path, size_t offset, const std::string& bytes) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(K2aArchive, IndexAndBytesMatchWhatPythonReads) {
    TempFolder dir;
    std::string big;
    for (int i = 0; i < 200000; i++) {
        // 7919 leaves 15 when divided by 26, so the letters advance by 15 places (a, p, e, t) and
        // visit the whole alphabet before repeating. The largest product, 199999 * 7919, is about
        // 1.58 billion and still fits an int.
        big += static_cast<char>('a' + (i * 7919) % 26);
    }
    const std::string path = dir / "python.k2a";
    // The version entry's first byte picks the byte order: after 0, the bytes 2A 00 00 00 are read
    // with the low byte first and give 42. The explicit length of 5 is needed since the literal
    // starts with a zero byte.
    MakeZip(path, {{"textures/", ""},
                   {"textures/a.bin", "stored bytes", "stored"},
                   {"b.bin", big, "deflated"},
                   {"c.bin", big.substr(0, 5000), "bzip2"},
                   {"with space.bin", "sp"},
                   {"Ünïcödé/ß.bin", "utf8"},
                   {"version", std::string("\0\x2A\0\0\0", 5), "stored"},
                   {"manifest.json", R"({"name": "python pack"})"}});
    auto archive = Loaded<K2aArchive>(path);
    ASSERT_TRUE(archive->IsLoaded());
    EXPECT_EQ(archive->GetGameVersion(), 42u);
    EXPECT_EQ(archive->GetManifest().name, "python pack");

    const auto view = PythonView(path, dir);
    ASSERT_EQ(view.size(), 7u);
    EXPECT_EQ(archive->ListFiles()->size(), view.size()) << "directory entries are left out";
    for (const auto& [name, data] : view) {
        EXPECT_TRUE(archive->HasFile(name)) << name;
        EXPECT_EQ(archive->ListFiles()->at(ReferenceCrc64(name)), name);
        EXPECT_EQ(Bytes(archive->LoadFile(name)), data) << name;
    }
    EXPECT_EQ(archive->LoadFile("textures/A.bin"), nullptr) << "names match exactly";
}

TEST(K2aArchive, ReadsWhatTheZipToolWrites) {
    TempFolder dir;
    WriteBytes(dir / "tree/dir/sub/deep.bin", std::string(3000, 'd'));
    WriteBytes(dir / "tree/top name.txt", "top");
    // First byte 1 means the high byte comes first: 00 00 00 07 is 7.
    WriteBytes(dir / "tree/version", std::string("\1\0\0\0\7", 5));
    WriteBytes(dir / "tree/manifest.json", R"({"name": "zip tool", "author": "info-zip"})");
    ASSERT_EQ(RunShell("cd " + ShellQuote(dir / "tree") +
                       " && zip -qr ../tool.zip . && zip -q0 ../stored.zip 'top name.txt'"),
              0);
    // zip gets its input from a pipe here and cannot know size or checksum when it starts the
    // entry. It names such an entry "-".
    ASSERT_EQ(RunShell("cd " + ShellQuote(dir.Path()) + " && printf streamed | zip -q - - > streamed.zip"), 0);
    ASSERT_EQ(RunShell("cd " + ShellQuote(dir / "tree") + " && zip -qP secret ../encrypted.zip 'top name.txt'"), 0);

    auto tool = Loaded<K2aArchive>(dir / "tool.zip");
    ASSERT_TRUE(tool->IsLoaded());
    EXPECT_EQ(tool->GetGameVersion(), 7u);
    EXPECT_EQ(tool->GetManifest().author, "info-zip");
    const auto view = PythonView(dir / "tool.zip", dir);
    EXPECT_EQ(tool->ListFiles()->size(), view.size());
    for (const auto& [name, data] : view) {
        EXPECT_EQ(Bytes(tool->LoadFile(name)), data) << name;
    }
    EXPECT_FALSE(tool->HasFile("dir/")) << "zip -r adds directory entries; they are not files";

    EXPECT_EQ(Bytes(Loaded<K2aArchive>(dir / "stored.zip")->LoadFile("top name.txt")), "top");
    EXPECT_EQ(Bytes(Loaded<K2aArchive>(dir / "streamed.zip")->LoadFile("-")), "streamed") << "a data descriptor entry";

    LogCapture log;
    EXPECT_EQ(Loaded<K2aArchive>(dir / "encrypted.zip")->LoadFile("top name.txt"), nullptr);
    EXPECT_TRUE(log.Contains("Failed to open file top name.txt in zip archive  ")) << log.Text();
}

TEST(K2aArchive, LoadFailuresAreTraced) {
    TempFolder dir;
    const std::string path = dir / "a.k2a";
    MakeZip(path, {{"empty.bin", ""}, {"a.bin", "a"}, {"lzma.bin", "lzma", "lzma"}});
    auto archive = Loaded<K2aArchive>(path);
    LogCapture log;
    EXPECT_EQ(archive->LoadFile("lzma.bin"), nullptr) << "a method this libzip cannot decode";
    // A file of zero bytes counts as a failed load: null is returned, not an empty buffer.
    EXPECT_EQ(archive->LoadFile("empty.bin"), nullptr);
    EXPECT_TRUE(log.Contains("[trace] Failed to load file empty.bin; filesize 0")) << log.Text();
    EXPECT_EQ(archive->LoadFile("missing.bin"), nullptr);
    EXPECT_TRUE(log.Contains("Failed to find file missing.bin in zip archive  " + path + ".")) << log.Text();

    archive->Unload();
    EXPECT_EQ(Bytes(archive->LoadFile("a.bin")), "a") << "any entry can be read while the archive is closed";
    EXPECT_TRUE(archive->Close());
    EXPECT_TRUE(archive->Close()) << "a second close closes nothing";

    auto missing = std::make_shared<K2aArchive>(dir / "nothing.k2a");
    EXPECT_EQ(missing->LoadFile("a.bin"), nullptr);
    EXPECT_TRUE(
        log.Contains("Failed to open file a.bin from zip archive " + (dir / "nothing.k2a") + ". Archive not open."));
}

// Python writes LZMA entries (method 14), which the system's libzip does not
// inflate: the archive names them in one line at open and leaves them out of
// its index, so an earlier archive's file of the same name serves.
TEST(K2aArchive, EntriesOfAMethodLibzipCannotReadAreNamedOnceAtOpen) {
    TempFolder dir;
    const std::string base = dir / "base.k2a";
    const std::string repacked = dir / "repacked.k2a";
    MakeZip(base, {{"scene/a.bin", "base a"}});
    MakeZip(repacked, {{"scene/a.bin", "new a", "lzma"},
                       {"scene/b.bin", "new b", "lzma"},
                       {"scene/c.bin", "new c"},
                       {"scene/d.bin", "new d", "lzma"}});

    LogCapture log(spdlog::level::err);
    ArchiveManager manager;
    // Archives given later win. c.bin comes from repacked, a.bin falls back to base because
    // repacked's copy never entered the index, and b.bin and d.bin exist nowhere else, so the
    // manager does not have them.
    manager.Init({base, repacked});
    ASSERT_EQ(manager.GetArchives()->size(), 2u) << log.Text();
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("Archive " + repacked +
                             " holds 3 files compressed by a method this libzip cannot read, the first scene/a.bin "
                             "(zip method 14); they are not loaded"))
        << log.Text();
    EXPECT_EQ(Bytes(manager.LoadFile("scene/a.bin")), "base a");
    EXPECT_EQ(Bytes(manager.LoadFile("scene/c.bin")), "new c");
    EXPECT_FALSE(manager.HasFile("scene/b.bin"));
    EXPECT_FALSE(manager.HasFile("scene/d.bin"));
}

// A zip's names are its only way in, and libzip holds each of them before a
// name could be counted: the names its directory's end records declare are
// judged before libzip reads the directory, and one past the bound refuses
// the whole archive with one line. End records that claim more than the
// directory holds are judged on their claim (libzip is never reached), and
// so is a directory declared past its size.
TEST(K2aArchive, ADirectoryDeclaringTooManyNamesIsRefusedBeforeItIsRead) {
    TempFolder dir;
    // One archive to write and what opening it must log. names is the number of real entries; a
    // claimed value of 0 leaves the end record with the true figure, as the second case shows:
    // 100001 names written, 100001 declared.
    struct Case {
        const char* what;
        uint64_t names;
        uint64_t claimedNames;
        uint64_t claimedBytes;
        std::string logged; // empty: the archive loads
    };
    const std::string bound = std::to_string(Archive::kMaxNames);
    // The bound is inclusive: 100000 names load, 100001 do not. In the last two cases one real
    // name stands behind the claim, so a loader that counted entries would let them pass.
    const Case cases[] = {
        {"as many names as the bound", Archive::kMaxNames, 0, 0, ""},
        {"one past the bound", Archive::kMaxNames + 1, 0, 0,
         "declares 100001 names in its zip directory, more than the " + bound + " an archive may list"},
        {"two million claimed by a zip64 record", 1, 2'000'000, 0,
         "declares 2000000 names in its zip directory, more than the " + bound + " an archive may list"},
        {"a directory of 1 GiB claimed", 1, 0, 1ull << 30,
         "declares a directory of 1073741824 bytes, more than the 16777216 one may take"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / (std::string(c.what) + ".k2a");
        MakeNamesZip(path, c.names, c.claimedNames, c.claimedBytes);
        LogCapture log(spdlog::level::err);
        auto archive = std::make_shared<K2aArchive>(path);
        archive->Load();
        if (c.logged.empty()) {
            EXPECT_TRUE(archive->IsLoaded()) << log.Text();
            EXPECT_EQ(archive->ListFiles()->size(), c.names);
            EXPECT_TRUE(log.Lines().empty()) << log.Text();
            continue;
        }
        EXPECT_FALSE(archive->IsLoaded());
        EXPECT_TRUE(archive->ListFiles()->empty());
        ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_TRUE(log.Contains("Archive " + path + " " + c.logged + "; it is not loaded")) << log.Text();
    }
}

// The entry's name in that line is the archive's text, written as LogText
// writes any outside text: a name of any length is cut to its bound.
TEST(K2aArchive, TheMethodLineWritesTheEntryNameAsLogText) {
    TempFolder dir;
    const std::string path = dir / "named.k2a";
    // Four times the bound plus the six bytes of "scene/", so the whole name cannot appear in the
    // line; LogText applied below gives the form expected there.
    const std::string name = "scene/" + std::string(4 * kMaxLogTextBytes, 'n');
    MakeZip(path, {{name, "x", "lzma"}});
    LogCapture log(spdlog::level::err);
    auto archive = std::make_shared<K2aArchive>(path);
    archive->Load();
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("the first " + LogText(name) + " (zip method 14)")) << log.Text();
    EXPECT_FALSE(log.Contains(name)) << log.Text();
}

TEST(K2aArchive, CorruptEntriesAreFailedLoadsNotZeroFilledFiles) {
    TempFolder dir;
    const std::string payload(4096, 'p');
    const std::string stored = dir / "stored.k2a";
    const std::string deflated = dir / "deflated.k2a";
    MakeZip(stored, {{"a.bin", payload, "stored"}, {"b.bin", "intact", "stored"}});
    MakeZip(deflated, {{"a.bin", payload, "deflated"}});

    // The local header of the first entry is 30 bytes plus the name: a.bin.
    PatchBytes(stored, 30 + 5 + 100, "X");
    // Byte 37 lies two bytes into the deflate stream, so the compressed data itself is damaged. In
    // the stored copy, byte 135 is payload byte 100; its length still fits, so the entry's CRC-32
    // is what tells it from the original.
    PatchBytes(deflated, 30 + 5 + 2, "\xff\xff\xff");

    for (const std::string& path : {stored, deflated}) {
        auto archive = Loaded<K2aArchive>(path);
        ASSERT_TRUE(archive->IsLoaded());
        LogCapture log;
        EXPECT_EQ(archive->LoadFile("a.bin"), nullptr) << path;
        EXPECT_TRUE(log.Contains("Error reading file a.bin in zip archive  " + path + ".")) << log.Text();
    }
    EXPECT_EQ(Bytes(Loaded<K2aArchive>(stored)->LoadFile("b.bin")), "intact");
}

TEST(K2aArchive, DeclaredSizesAreCheckedBeforeAllocating) {
    TempFolder dir;
    const std::string path = dir / "forged.k2a";
    // Two forged sizes for two checks. The script gives huge.bin 0xF0000000, which is 4026531840
    // and above the file limit, so it is refused by its number alone. big.bin gets 50 MiB, under
    // the limit, and fails because 64 stored bytes cannot fill it. Each entry written here needs a
    // size in the script's table, or its lookup raises an error.
    MakeZip(path, {{"huge.bin", "tiny", "stored"}, {"big.bin", std::string(64, 'b'), "stored"}});
    // Rewrite the uncompressed sizes that the central directory declares.
    ASSERT_EQ(PythonStatus(R"(
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
sizes = {b"huge.bin": 0xF0000000, b"big.bin": 50 * 1024 * 1024}
at = data.find(b"PK\x01\x02")
while at >= 0:
    name_len = struct.unpack_from("<H", data, at + 28)[0]
    name = bytes(data[at + 46:at + 46 + name_len])
    struct.pack_into("<I", data, at + 24, sizes[name])
    at = data.find(b"PK\x01\x02", at + 4)
open(sys.argv[1], "wb").write(data)
)",
                           {path}),
              0);
    auto archive = Loaded<K2aArchive>(path);
    ASSERT_TRUE(archive->IsLoaded());
    LogCapture log;
    EXPECT_EQ(archive->LoadFile("huge.bin"), nullptr);
    EXPECT_TRUE(log.Contains("[error] File huge.bin in archive " + path + " declares 4026531840 bytes")) << log.Text();
    EXPECT_EQ(archive->LoadFile("big.bin"), nullptr) << "a size below the limit that the data does not fill";
}

// Entries up to the free size load at any ratio: a blank 4 MiB texture
// packed by bzip2 into some 50 bytes, next to deflate's own limit.
TEST(K2aArchive, EntriesWithinTheFreeSizeLoadAtAnyRatio) {
    TempFolder dir;
    const std::string path = dir / "blank.k2a";
    const std::string zeros(32u << 20, '\0');
    MakeZip(path, {{"deflated.bin", zeros, "deflated"}, {"texture.bin", zeros.substr(0, 4u << 20), "bzip2"}});
    // 36 MiB of zeros in under 64 KiB is a ratio above 576 to 1; without this check the test could
    // pass on an archive that is barely packed.
    ASSERT_LT(std::filesystem::file_size(path), 64u << 10);
    auto archive = Loaded<K2aArchive>(path);
    ASSERT_TRUE(archive->IsLoaded());
    LogCapture log(spdlog::level::err);
    EXPECT_EQ(Bytes(archive->LoadFile("deflated.bin")), zeros);
    EXPECT_EQ(Bytes(archive->LoadFile("texture.bin")), zeros.substr(0, 4u << 20));
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
}

TEST(K2aArchive, WritesAreSavedAndCheckedByUnzipAndPython) {
    TempFolder dir;
    const std::string path = dir / "w.k2a";
    MakeZip(path, {{"keep.bin", "keep"}, {"replace.bin", "old"}});
    auto archive = Loaded<K2aArchive>(path);
    // Reading before the write opens a handle on the old content, which the reads after the write
    // must not be served from.
    EXPECT_EQ(Bytes(archive->LoadFile("replace.bin")), "old");

    LogCapture log;
    ASSERT_TRUE(archive->WriteFile("replace.bin", {'n', 'e', 'w'}));
    ASSERT_TRUE(archive->WriteFile("dir/ñew file.bin", {'x', 'y'}));
    EXPECT_TRUE(log.Contains("[info] Successfully wrote file: replace.bin")) << log.Text();
    EXPECT_TRUE(archive->HasFile("dir/ñew file.bin"));
    EXPECT_EQ(Bytes(archive->LoadFile("replace.bin")), "new");
    EXPECT_EQ(Bytes(archive->LoadFile("dir/ñew file.bin")), "xy");

    // The written file is also judged from outside, since an archive reading back its own write
    // would not show a malformed zip. The Python check includes keep.bin to prove that a write
    // carries over the entries it does not touch.
    EXPECT_EQ(RunShell("unzip -tqq " + ShellQuote(path)), 0) << "unzip -t";
    EXPECT_EQ(PythonStatus("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                           "sys.exit(0 if z.testzip() is None and z.read('replace.bin') == b'new' "
                           "and z.read('dir/ñew file.bin') == b'xy' and z.read('keep.bin') == b'keep' else 1)",
                           {path}),
              0)
        << "Python's zipfile";

    ArchiveManager manager;
    manager.Init({path});
    ASSERT_TRUE(manager.WriteFile(manager.GetArchives()->front(), "managed.bin", {'m'}));
    EXPECT_EQ(Bytes(manager.LoadFile("managed.bin")), "m");
}

TEST(K2aArchive, AWriteToAMissingFileCreatesTheArchive) {
    TempFolder dir;
    const std::string path = dir / "fresh.k2a";
    // Unlike a file of the wrong format below, a path with no file counts as loaded; the file
    // appears with the first write.
    auto archive = Loaded<K2aArchive>(path);
    ASSERT_TRUE(archive->IsLoaded()) << "a missing file opens as an empty archive";
    EXPECT_TRUE(archive->ListFiles()->empty());
    ASSERT_TRUE(archive->WriteFile("a.bin", {'a'}));
    EXPECT_EQ(RunShell("unzip -tqq " + ShellQuote(path)), 0);

    WriteBytes(dir / "notzip.k2a", "this is not a zip file at all");
    LogCapture log;
    auto bad = Loaded<K2aArchive>(dir / "notzip.k2a");
    EXPECT_FALSE(bad->IsLoaded());
    EXPECT_TRUE(log.Contains("[error] Failed to load zip file \"" + (dir / "notzip.k2a") + "\"")) << log.Text();
    EXPECT_FALSE(bad->WriteFile("a.bin", {'a'}));
    EXPECT_TRUE(log.Contains("Cannot write to zip: Archive is not open.")) << log.Text();
}

TEST(K2aArchive, HandlesOpenedBeforeAWriteNeverServeTheOldContent) {
    TempFolder dir;
    const std::string path = dir / "stale.k2a";
    MakeZip(path, {{"a.bin", "old"}});
    auto archive = Loaded<K2aArchive>(path);

    // A load that holds its handle across the write, as a slow load on a worker would.
    zip* held = K2aArchiveTestAccess::Take(*archive);
    ASSERT_NE(held, nullptr);
    // The held handle still sees the zip as it was before both writes. If Give pooled it, the next
    // load could take it and return "old", or miss b.bin altogether.
    ASSERT_TRUE(archive->WriteFile("a.bin", {'n', 'e', 'w'}));
    ASSERT_TRUE(archive->WriteFile("b.bin", {'b'}));
    K2aArchiveTestAccess::Give(*archive, held);
    EXPECT_EQ(K2aArchiveTestAccess::Pooled(*archive), 0u) << "the stale handle is closed, not pooled";

    EXPECT_EQ(Bytes(archive->LoadFile("a.bin")), "new");
    EXPECT_EQ(Bytes(archive->LoadFile("b.bin")), "b");
}

TEST(K2aArchive, OverlappingLoadsGrowThePoolAndReuseTheLastHandle) {
    TempFolder dir;
    const std::string path = dir / "pool.k2a";
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 50; i++) {
        // Lengths run from 1000 to 1049, so no two entries have equal data and a load that returns
        // the wrong entry is noticed, even where the letters repeat after 26.
        entries.push_back({"f" + std::to_string(i) + ".bin", std::string(1000 + i, static_cast<char>('a' + i % 26))});
    }
    MakeZip(path, entries);
    auto archive = Loaded<K2aArchive>(path);

    // Eight takes without a return force eight separate handles, since an empty pool has to open a
    // new one; all of them are kept when they come back.
    std::vector<zip*> held;
    for (int i = 0; i < 8; i++) {
        held.push_back(K2aArchiveTestAccess::Take(*archive));
    }
    for (zip* h : held) {
        K2aArchiveTestAccess::Give(*archive, h);
    }
    EXPECT_EQ(K2aArchiveTestAccess::Pooled(*archive), 8u);
    zip* last = K2aArchiveTestAccess::Top(*archive);
    EXPECT_EQ(K2aArchiveTestAccess::Take(*archive), last);
    K2aArchiveTestAccess::Give(*archive, last);

    std::atomic<int> wrong = 0;
    std::barrier start(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < 20; round++) {
                // Starts lie 7 apart and each thread reads 20 entries, so neighbours share some:
                // thread 0 reads 0 to 19, thread 1 reads 7 to 26.
                const int i = (t * 7 + round) % 50;
                if (Bytes(archive->LoadFile(entries[i].name)) != entries[i].data) {
                    wrong++;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // At most eight loads run at once, so there is no need for a ninth handle.
    EXPECT_LE(K2aArchiveTestAccess::Pooled(*archive), 8u);
    EXPECT_TRUE(archive->Close());
    EXPECT_EQ(K2aArchiveTestAccess::Pooled(*archive), 0u);
}
