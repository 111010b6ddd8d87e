/*
 * Checks the MPQ-backed archive, which reads through StormLib and refuses writes. Tests build
 * archives with WriteMpq, and some then forge block-table fields, sector masks or the header, so
 * that what an archive declares contradicts what it stores. Two stages are tested: opening, which
 * reads the version, the manifest and the name list, and LoadFile, which must judge an entry's
 * declared size and compression before its bytes are decoded. A refused entry returns null and
 * logs a line while its neighbours stay readable; a refused archive ends up not loaded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include <spdlog/fmt/fmt.h>

#include "support/Command.h"
#include "support/LogCapture.h"
#include "MpqWriter.h"
#include "ArchiveTestHelpers.h"
#include "ResourceTestHelpers.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/archive/KvaArchive.h"

using namespace Vorn;
using namespace ResourceTest;

namespace {

// Takes the names out of an index and sorts them, because an unordered map has no fixed order;
// expected lists must be sorted too. Each key is checked against the CRC-64 of its name on the
// way.
std::vector<std::string> Names(const std::shared_ptr<std::unordered_map<uint64_t, std::string>>& index) {
    std::vector<std::string> names;
    for (const auto& [hash, name] : *index) {
        EXPECT_EQ(hash, ReferenceCrc64(name)) << name;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Makes data that repeats after 251 bytes and compresses well. Seeds under 251 start at different
// points, so entries with different seeds differ: seed 1 begins 1, 32, 63.
std::string Pattern(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++) {
        s[i] = static_cast<char>((i * 31 + seed) % 251);
    }
    return s;
}

// Runs the block-table forger over the archive: "NAME FIELD VALUE" or "OLD NEW".
int Forge(const std::string& path, const std::string& arguments) {
    // The path is quoted for the shell but the arguments are not, so a caller must quote special
    // characters itself, as with '(listfile)'.
    return RunShell(kSystemPython + " " +
                    ShellQuote(std::string(QNZ_TEST_SOURCE_DIR) + "/vorn/resource/forge_mpq_size.py") + " " +
                    ShellQuote(path) + " " + arguments);
}

} // namespace

TEST(KvaArchive, ReadsEveryKindOfEntryStormLibWrites) {
    TempFolder dir;
    const std::string path = dir / "full.mpq";
    // The entries cover the layouts the reader must handle: zlib and bzip2 sectors, encrypted, a
    // single unit and uncompressed. version starts with 1, so its last four bytes are read with
    // the high byte first: 00 00 00 2A is 42.
    const std::vector<MpqEntry> entries = {
        {"zlib.bin", Pattern(20000, 1), MPQ_FILE_COMPRESS, MPQ_COMPRESSION_ZLIB},
        {"bzip2.bin", Pattern(20000, 2), MPQ_FILE_COMPRESS, MPQ_COMPRESSION_BZIP2},
        {"encrypted.bin", Pattern(9000, 3), MPQ_FILE_COMPRESS | MPQ_FILE_ENCRYPTED, MPQ_COMPRESSION_ZLIB},
        {"single.bin", Pattern(5000, 4), MPQ_FILE_COMPRESS | MPQ_FILE_SINGLE_UNIT, MPQ_COMPRESSION_ZLIB},
        {"plain.bin", Pattern(300, 5), 0, 0},
        {"dir/b.bin", "b"},
        {"Mixed/Case.bin", "case"},
        {"version", std::string("\1\0\0\0\x2A", 5), 0, 0},
        {"manifest.json", R"({"name": "mpq", "license": "test"})"},
    };
    ASSERT_TRUE(WriteMpq(path, entries));

    LogCapture log;
    auto archive = Loaded<KvaArchive>(path);
    ASSERT_TRUE(archive->IsLoaded()) << log.Text();
    EXPECT_TRUE(log.Contains("[info] Opened mpq file \"" + path + "\"")) << log.Text();
    EXPECT_EQ(archive->GetGameVersion(), 42u);
    EXPECT_EQ(archive->GetManifest().license, "test");

    std::vector<std::string> expected = {""};
    for (const auto& e : entries) {
        expected.push_back(e.name);
        EXPECT_EQ(Bytes(archive->LoadFile(e.name)), e.data) << e.name;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(archive->ListFiles()), expected)
        << "StormLib ends every list line with CR LF, so the text after the last one is an empty name";

    ArchiveManager manager;
    manager.Init({path});
    EXPECT_EQ(Bytes(manager.LoadFile("dir/b.bin")), "b");
    // Manager and archive differ on case: the manager looks the name up in its index by an exact
    // hash, while the archive passes it to StormLib.
    EXPECT_FALSE(manager.HasFile("mixed/case.bin")) << "the index is exact";
    EXPECT_EQ(Bytes(archive->LoadFile("mixed/case.bin")), "case") << "StormLib itself ignores case";
}

TEST(KvaArchive, ListFileLinesLoseOnlyTheirCarriageReturn) {
    struct Case {
        std::string list;
        std::vector<std::string> names;
    };
    // Names are split at LF, one CR before it is dropped, and a name seen before is skipped. In
    // the sixth case the split gives "", "", a.bin, "", b.bin and just the first empty name stays;
    // in the last one, x CR CR LF keeps its inner CR. Text after the last LF counts as a name,
    // even when empty.
    const Case cases[] = {
        {"a.bin\r\ndir/b.bin\r\n", {"a.bin", "dir/b.bin", ""}},
        {"a.bin\nb.bin\n", {"a.bin", "b.bin", ""}},
        {"a.bin\r\nb.bin", {"a.bin", "b.bin"}},
        {"", {""}},
        {"\r\n", {""}},
        {"\n\na.bin\r\n\r\nb.bin", {"", "a.bin", "b.bin"}},
        {"x\r\r\n", {"x\r", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KvaArchive::SplitListFile(std::vector<char>(c.list.begin(), c.list.end())), c.names)
            << "list \"" << c.list << "\"";
    }
}

TEST(KvaArchive, AListPatchedToLineFeedsKeepsEveryNameWhole) {
    TempFolder dir;
    const std::string path = dir / "raw.mpq";
    // StormLib writes "a.bin\r\nb.bin\r\nc\r\nc.bin\r\n" (24 bytes); the patch
    // gives the same length with LF line ends and no final line end.
    ASSERT_TRUE(WriteMpq(path, {{"a.bin", "A"}, {"b.bin", "B"}, {"c", "C"}, {"c.bin", "CB"}}, MpqListFile::Raw));
    // The list is written Raw, so its text stands in the file uncompressed and can be found and
    // replaced.
    std::string bytes = ReadBytes(path);
    const std::string original = "a.bin\r\nb.bin\r\nc\r\nc.bin\r\n";
    const size_t at = bytes.find(original);
    ASSERT_NE(at, std::string::npos);
    // The new text has to be 24 bytes too, four lines of six, or the offsets and sizes in the
    // archive's tables would no longer fit. It names c.bin twice and c not at all, so the index
    // holds c.bin once.
    bytes.replace(at, original.size(), "a.bin\nb.bin\nc.bin\nc.bin\n");
    WriteBytes(path, bytes);

    auto archive = Loaded<KvaArchive>(path);
    ASSERT_TRUE(archive->IsLoaded());
    EXPECT_EQ(Names(archive->ListFiles()), (std::vector<std::string>{"", "a.bin", "b.bin", "c.bin"}));
    ArchiveManager manager;
    manager.Init({path});
    EXPECT_EQ(Bytes(manager.LoadFile("b.bin")), "B");
    EXPECT_EQ(Bytes(manager.LoadFile("c.bin")), "CB");
}

TEST(KvaArchive, WithoutAListNothingIsIndexedButNamesStillLoad) {
    TempFolder dir;
    const std::string path = dir / "nolist.kva";
    ASSERT_TRUE(WriteMpq(path, {{"x.bin", "x"}}, MpqListFile::None));
    auto archive = Loaded<KvaArchive>(path);
    ASSERT_TRUE(archive->IsLoaded());
    // Without a list the archive knows no names, but a caller who has one can still load the file,
    // since an MPQ finds files by hashing the name.
    EXPECT_TRUE(archive->ListFiles()->empty());
    EXPECT_EQ(Bytes(archive->LoadFile("x.bin")), "x");
}

TEST(KvaArchive, FailuresAreLoggedAndRefused) {
    TempFolder dir;
    const std::string path = dir / "a.kva";
    ASSERT_TRUE(WriteMpq(path, {{"a.bin", "a"}, {"empty.bin", ""}}));
    auto archive = Loaded<KvaArchive>(path);

    LogCapture log;
    EXPECT_EQ(archive->LoadFile("missing.bin"), nullptr);
    EXPECT_TRUE(log.Contains("[trace] (2) Failed to open file missing.bin from mpq archive  " + path + "."))
        << log.Text();
    EXPECT_EQ(archive->LoadFile("empty.bin"), nullptr);
    EXPECT_TRUE(log.Contains("Failed to load file empty.bin; filesize 0")) << log.Text();
    EXPECT_EQ(Bytes(archive->LoadFile("a.bin")), "a") << "the empty file's handle was closed again";

    EXPECT_FALSE(archive->WriteFile("a.bin", {'x'}));
    EXPECT_TRUE(log.Contains("[info] kva does not support WriteFile, please use an k2a instead")) << log.Text();

    EXPECT_TRUE(archive->Close());
    EXPECT_EQ(archive->LoadFile("a.bin"), nullptr);
    EXPECT_TRUE(log.Contains("Failed to open file a.bin from mpq archive " + path + ". Archive not open."));
    EXPECT_FALSE(archive->Close()) << "closing a null handle fails in StormLib";

    // missing.kva is never written and junk.mpq holds 4096 bytes of the letter j, so one path has
    // no file and the other no MPQ header. Each round has its own capture, or the second could
    // pass on the first one's "Failed to close mpq" line.
    for (const std::string& bad : {dir / "missing.kva", dir / "junk.mpq"}) {
        WriteBytes(dir / "junk.mpq", std::string(4096, 'j'));
        LogCapture openLog;
        auto refused = Loaded<KvaArchive>(bad);
        EXPECT_FALSE(refused->IsLoaded()) << bad;
        EXPECT_TRUE(openLog.Contains("[error] Failed to load mpq file \"" + bad + "\"")) << openLog.Text();
        EXPECT_TRUE(openLog.Contains("Failed to close mpq")) << openLog.Text();
    }
}

TEST(KvaArchive, DeclaredSizesAreCheckedBeforeAllocating) {
    TempFolder dir;
    const std::string path = dir / "forged.mpq";
    // 999 is also the key by which the forger finds huge.bin in the block table, so no other entry
    // may have that size. The new value, 0x7fffffff, is the 2147483647 of the log line.
    ASSERT_TRUE(WriteMpq(path, {{"huge.bin", std::string(999, 'z')}, {"fine.bin", "fine"}}));
    ASSERT_EQ(RunShell(kSystemPython + " " +
                       ShellQuote(std::string(QNZ_TEST_SOURCE_DIR) + "/vorn/resource/forge_mpq_size.py") + " " +
                       ShellQuote(path) + " 999 0x7fffffff"),
              0);
    auto archive = Loaded<KvaArchive>(path);
    ASSERT_TRUE(archive->IsLoaded());
    LogCapture log;
    EXPECT_EQ(archive->LoadFile("huge.bin"), nullptr);
    EXPECT_TRUE(log.Contains("[error] File huge.bin in archive " + path + " declares 2147483647 bytes")) << log.Text();
    EXPECT_EQ(Bytes(archive->LoadFile("fine.bin")), "fine");

    // A header that asks StormLib for a file table of 2^28 entries.
    std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.compare(0, 4, "MPQ\x1A"), 0);
    // Bytes 24 to 27 hold the size of the hash table with the low byte first: 00 00 00 10 is
    // 0x10000000, or 268435456. The archive must be refused on this number, before a table of that
    // size is allocated.
    bytes.replace(24, 4, std::string("\0\0\0\x10", 4));
    WriteBytes(dir / "table.mpq", bytes);
    auto table = Loaded<KvaArchive>(dir / "table.mpq");
    EXPECT_FALSE(table->IsLoaded());
    EXPECT_TRUE(log.Contains("Failed to load mpq file \"" + (dir / "table.mpq") + "\": it declares 268435456 hash"))
        << log.Text();
}

TEST(KvaArchive, DeclaredSizesTheArchiveCannotHoldAreRefusedBeforeAllocating) {
    TempFolder dir;
    const std::string path = dir / "forged.mpq";
    // The sizes differ by one so that the forger, which finds an entry by its size, can tell the
    // two apart; the forged sizes differ too, so each log line belongs to one entry.
    ASSERT_TRUE(WriteMpq(
        path,
        {{"plain.bin", std::string(999, 'p'), 0, 0}, {"packed.bin", std::string(998, 'z')}, {"fine.bin", "fine"}}));
    const std::string forge = kSystemPython + " " +
                              ShellQuote(std::string(QNZ_TEST_SOURCE_DIR) + "/vorn/resource/forge_mpq_size.py") + " " +
                              ShellQuote(path);
    // Half a gigabyte each: below the size any file may have, far beyond this archive.
    ASSERT_EQ(RunShell(forge + " 999 500000000"), 0);
    ASSERT_EQ(RunShell(forge + " 998 500000001"), 0);
    auto archive = Loaded<KvaArchive>(path);
    ASSERT_TRUE(archive->IsLoaded());
    LogCapture log;
    // An uncompressed entry cannot give more bytes than it stores; here that is 999 against
    // 500000000.
    EXPECT_EQ(archive->LoadFile("plain.bin"), nullptr);
    EXPECT_TRUE(log.Contains("File plain.bin in archive " + path + " declares 500000000 bytes from 999 stored"))
        << "an uncompressed entry larger than the archive: " << log.Text();
    EXPECT_EQ(archive->LoadFile("packed.bin"), nullptr);
    EXPECT_TRUE(log.Contains("File packed.bin in archive " + path + " declares 500000001 bytes from "))
        << "a compressed entry beyond what its sectors can expand to: " << log.Text();
    EXPECT_EQ(Bytes(archive->LoadFile("fine.bin")), "fine");
}

TEST(KvaArchive, ANameListedAgainAddsNothing) {
    auto repeated = [](const std::string& line, size_t times) {
        std::vector<char> list;
        for (size_t i = 0; i < times; i++) {
            list.insert(list.end(), line.begin(), line.end());
        }
        return list;
    };
    // A million line feeds make a million and one empty names, which become one. In the second
    // list a.bin comes first and the empty name after the final CR LF last, so the order is that
    // of first appearance. SplitListFile takes more lines than kMaxListNames; that bound is
    // applied when an archive opens.
    const struct {
        const char* what;
        std::vector<char> list;
        std::vector<std::string> names;
    } cases[] = {
        {"line feeds alone", std::vector<char>(1000000, '\n'), {""}},
        {"one name repeated", repeated("a.bin\r\n", 200000), {"a.bin", ""}},
        {"first places kept", repeated("a.bin\r\nb.bin\r\n", 3), {"a.bin", "b.bin", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KvaArchive::SplitListFile(c.list), c.names) << c.what;
    }
}

TEST(KvaArchive, ACompressedEntryDeclaringFarMoreThanTheArchiveIsRefused) {
    TempFolder dir;
    const std::string path = dir / "single.mpq";
    // A single-unit entry has no sector table to bound what it expands to.
    ASSERT_TRUE(WriteMpq(path, {{"version", std::string("\0\1\0\0\0", 5) + std::string(395, '\0'),
                                 MPQ_FILE_COMPRESS | MPQ_FILE_SINGLE_UNIT},
                                {"packed.bin", std::string(4000, 'z'), MPQ_FILE_COMPRESS | MPQ_FILE_SINGLE_UNIT},
                                {"fine.bin", "fine"}}));
    const std::string forge = kSystemPython + " " +
                              ShellQuote(std::string(QNZ_TEST_SOURCE_DIR) + "/vorn/resource/forge_mpq_size.py") + " " +
                              ShellQuote(path);
    // version is 5 + 395 = 400 bytes long, which is the size the forger looks for. It is now
    // declared as 1 GiB, and packed.bin as one byte less, so the log lines can be told apart.
    ASSERT_EQ(RunShell(forge + " 400 1073741824"), 0);
    ASSERT_EQ(RunShell(forge + " 4000 1073741823"), 0);
    // Capturing starts before the archive opens, because the version entry is read and refused
    // then; the archive itself still loads.
    LogCapture log(spdlog::level::err);
    auto archive = Loaded<KvaArchive>(path);
    ASSERT_TRUE(archive->IsLoaded());
    EXPECT_TRUE(log.Contains("File version in archive " + path + " declares 1073741824 bytes, more than the 4096 "))
        << "read at start-up: " << log.Text();
    EXPECT_EQ(archive->LoadFile("packed.bin"), nullptr);
    EXPECT_TRUE(log.Contains("File packed.bin in archive " + path + " declares 1073741823 bytes from ")) << log.Text();
    EXPECT_EQ(log.Lines().size(), 2u) << "one line each: " << log.Text();
    EXPECT_EQ(Bytes(archive->LoadFile("fine.bin")), "fine");
}

TEST(KvaArchive, ConcurrentLoadsAreSerialisedOnTheHandle) {
    TempFolder dir;
    const std::string path = dir / "many.mpq";
    std::vector<MpqEntry> entries;
    for (int i = 0; i < 64; i++) {
        // Sizes from 2000 to 4331 and a seed per entry make each file's data unique, so bytes
        // mixed up between threads would show.
        entries.push_back({"f/" + std::to_string(i) + ".bin", Pattern(2000 + static_cast<size_t>(i) * 37, i)});
    }
    ASSERT_TRUE(WriteMpq(path, entries));
    auto archive = Loaded<KvaArchive>(path);
    ASSERT_TRUE(archive->IsLoaded());

    std::atomic<int> wrong = 0;
    std::barrier start(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < 40; round++) {
                // Threads start 11 entries apart and read 40 each, so several want the same file:
                // thread 0 reads 0 to 39 and thread 1 reads 11 to 50.
                const auto& e = entries[static_cast<size_t>((t * 11 + round) % 64)];
                if (Bytes(archive->LoadFile(e.name)) != e.data) {
                    wrong++;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(KvaArchive, MixedArchivesInAFolderTakePriorityByName) {
    TempFolder dir;
    MakeZip(dir / "main.k2a", {{"shared.bin", "main"}});
    // b.kva is written before a.k2a, so the order expected below comes from the names and not from
    // creation.
    ASSERT_TRUE(WriteMpq(dir / "mods/b.kva", {{"shared.bin", "kva"}, {"kva-only.bin", "k"}}));
    MakeZip(dir / "mods/a.k2a", {{"shared.bin", "k2a"}});
    ArchiveManager manager;
    // The first argument takes index 0; the folder's archives follow, sorted by name across both
    // formats. The highest index wins, so shared.bin comes from b.kva at 2.
    manager.Init({dir / "main.k2a", dir / "mods"});
    const auto archives = manager.GetArchives();
    ASSERT_EQ(archives->size(), 3u);
    EXPECT_EQ((*archives)[1]->GetPath(), dir / "mods/a.k2a");
    EXPECT_EQ((*archives)[2]->GetPath(), dir / "mods/b.kva");
    EXPECT_EQ(manager.GetFilePriority("shared.bin"), 2);
    EXPECT_EQ(Bytes(manager.LoadFile("shared.bin")), "kva");
    EXPECT_EQ(Bytes(manager.LoadFile(ReferenceCrc64("kva-only.bin"))), "k");
}

// Whatever an entry's layout, StormLib reads it into a buffer of the size it
// declares; an entry whose stored bytes would run past that buffer is refused.
TEST(KvaArchive, NoEntryIsReadBeyondTheBufferItDeclares) {
    TempFolder dir;
    const std::string data = Pattern(6000, 7);
    // Each case keeps 6000 bytes of data and forges the declared size. A single uncompressed unit
    // must match exactly, so 5999 and 6001 are both refused. Uncompressed sectors may store more
    // than declared (5000) but not less (9000), and compressed ones must have a sector table that
    // fits the declared size: 60000 bytes need more sectors than it lists.
    const struct {
        const char* what;
        DWORD flags;
        uint32_t declared;
        // The rest of the error line, or null when the entry is read (as its declared size).
        const char* refusal;
    } cases[] = {
        {"one uncompressed unit, stored above its size", MPQ_FILE_SINGLE_UNIT, 600,
         "stores 6000 bytes as one uncompressed unit, which must be the 600 its buffer holds"},
        {"one uncompressed unit, one byte more stored", MPQ_FILE_SINGLE_UNIT, 5999,
         "stores 6000 bytes as one uncompressed unit, which must be the 5999 its buffer holds"},
        {"one encrypted uncompressed unit", MPQ_FILE_SINGLE_UNIT | MPQ_FILE_ENCRYPTED, 16,
         "stores 6000 bytes as one uncompressed unit, which must be the 16 its buffer holds"},
        {"one uncompressed unit, stored below its size", MPQ_FILE_SINGLE_UNIT, 6001,
         "stores 6000 bytes as one uncompressed unit, which must be the 6001 its buffer holds"},
        {"uncompressed sectors, stored below their size", 0, 9000,
         "stores 6000 bytes uncompressed, fewer than the 9000 it declares"},
        {"compressed sectors, more than their table holds", MPQ_FILE_COMPRESS, 60000,
         "has a damaged sector offset table"},
        {"uncompressed sectors, stored above their size", 0, 5000, nullptr},
        {"one compressed unit, stored above its size", MPQ_FILE_COMPRESS | MPQ_FILE_SINGLE_UNIT, 100, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = dir / ("entry-" + std::to_string(n++) + ".mpq");
        ASSERT_TRUE(WriteMpq(path, {{"entry.bin", data, c.flags}, {"fine.bin", "fine"}})) << c.what;
        ASSERT_EQ(Forge(path, "entry.bin size " + std::to_string(c.declared)), 0) << c.what;
        LogCapture log(spdlog::level::err);
        auto archive = Loaded<KvaArchive>(path);
        ASSERT_TRUE(archive->IsLoaded()) << c.what;
        const auto file = archive->LoadFile("entry.bin");
        if (c.refusal != nullptr) {
            EXPECT_EQ(file, nullptr) << c.what;
            EXPECT_EQ(log.Lines().size(), 1u) << c.what << ": " << log.Text();
            EXPECT_TRUE(log.Contains("[error] File entry.bin in mpq archive " + path + " " + c.refusal))
                << c.what << ": " << log.Text();
        } else if (file != nullptr) {
            // A case with no refusal may load or come back null; if it loads, the buffer has the
            // declared size, 5000 or 100, and not the 6000 of the original data.
            EXPECT_EQ(file->Buffer->size(), c.declared) << c.what;
        }
        EXPECT_EQ(Bytes(archive->LoadFile("fine.bin")), "fine") << c.what;
    }
}

// The list file is read while the archive opens: a list stored as one
// uncompressed unit larger than it declares is refused there, and the archive
// opens with an empty index.
TEST(KvaArchive, AListStoredAboveItsSizeIsRefusedWhileOpening) {
    TempFolder dir;
    const std::string path = dir / "list.mpq";
    ASSERT_TRUE(WriteMpq(path, {{"a.bin", "a"}, {"b.bin", "b"}}, MpqListFile::Raw));
    // Replaces the flags so that the list counts as one uncompressed unit. Its text is 14 bytes,
    // a.bin and b.bin with CR LF each, against the 3 declared next.
    ASSERT_EQ(Forge(path, "'(listfile)' flags " + std::to_string(MPQ_FILE_EXISTS | MPQ_FILE_SINGLE_UNIT)), 0);
    ASSERT_EQ(Forge(path, "'(listfile)' size 3"), 0);
    LogCapture log(spdlog::level::err);
    auto archive = Loaded<KvaArchive>(path);
    ASSERT_TRUE(archive->IsLoaded());
    EXPECT_TRUE(archive->ListFiles()->empty());
    EXPECT_TRUE(log.Contains("File (listfile) in mpq archive " + path + " stores ")) << log.Text();
    // Loading by name does not need the index, so b.bin is still found.
    EXPECT_EQ(Bytes(archive->LoadFile("b.bin")), "b");
}

// Only zlib and bzip2 sectors are decoded; any other mask, on any sector of
// either layout, refuses the entry before StormLib sees the sector.
TEST(KvaArchive, SectorsNamingACompressionOffTheListAreRefused) {
    TempFolder dir;
    const std::string data = Pattern(20000, 3);
    // Masks are compared as whole bytes. StormLib's LZMA is 0x12, the zlib and bzip2 bits
    // together, so a test that only looked for bits outside 0x02 and 0x10 would let it through.
    // Masks that hold the zlib bit next to another, such as Huffman then zlib, are refused as
    // well.
    const struct {
        const char* what;
        uint8_t mask;
    } masks[] = {
        {"Huffman", MPQ_COMPRESSION_HUFFMANN},
        {"Huffman then zlib", MPQ_COMPRESSION_HUFFMANN | MPQ_COMPRESSION_ZLIB},
        {"an unused bit among others", 0x87},
        {"an unused bit alone", 0x04},
        {"LZMA", MPQ_COMPRESSION_LZMA},
        {"PKWARE", MPQ_COMPRESSION_PKWARE},
        {"sparse then zlib", MPQ_COMPRESSION_SPARSE | MPQ_COMPRESSION_ZLIB},
        {"ADPCM mono", MPQ_COMPRESSION_ADPCM_MONO},
        {"ADPCM stereo", MPQ_COMPRESSION_ADPCM_STEREO},
        {"every bit", 0xFF},
    };
    // sector is the index of the sector whose mask gets patched. Index 2 proves that sectors after
    // the first are checked, and needs an entry of at least three sectors; a single unit has just
    // the one at 0.
    const struct {
        const char* what;
        DWORD flags;
        DWORD compression;
        uint32_t sector;
    } layouts[] = {
        {"first zlib sector", MPQ_FILE_COMPRESS, MPQ_COMPRESSION_ZLIB, 0},
        {"third bzip2 sector", MPQ_FILE_COMPRESS, MPQ_COMPRESSION_BZIP2, 2},
        {"one zlib unit", MPQ_FILE_COMPRESS | MPQ_FILE_SINGLE_UNIT, MPQ_COMPRESSION_ZLIB, 0},
    };
    int n = 0;
    for (const auto& layout : layouts) {
        for (const auto& m : masks) {
            const std::string what = std::string(layout.what) + " as " + m.what;
            const std::string path = dir / ("mask-" + std::to_string(n++) + ".mpq");
            ASSERT_TRUE(WriteMpq(path, {{"entry.bin", data, layout.flags, layout.compression},
                                        {"zlib.bin", data, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_ZLIB},
                                        {"bzip2.bin", data, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_BZIP2}}))
                << what;
            ASSERT_TRUE(PatchMpqSectorMask(path, "entry.bin", layout.sector, m.mask)) << what;
            LogCapture log(spdlog::level::err);
            auto archive = Loaded<KvaArchive>(path);
            EXPECT_EQ(archive->LoadFile("entry.bin"), nullptr) << what;
            EXPECT_EQ(log.Lines().size(), 1u) << what << ": " << log.Text();
            EXPECT_TRUE(log.Contains(fmt::format("[error] File entry.bin in mpq archive {} has sector {} compressed "
                                                 "with mask 0x{:02X}; only zlib (0x02) and bzip2 (0x10) are read",
                                                 path, layout.sector, m.mask)))
                << what << ": " << log.Text();
            // Both permitted methods are still read from the same archive, so the refusal comes
            // from the mask and not from the file around it.
            EXPECT_EQ(Bytes(archive->LoadFile("zlib.bin")), data) << what;
            EXPECT_EQ(Bytes(archive->LoadFile("bzip2.bin")), data) << what;
        }
    }
}

// The list's names are bounded by their number, not only by the list's
// bytes, counted on the lines the list declares before it is split: one name
// past the bound refuses the archive with one line, as a zip's directory or a
// folder past it does.
TEST(KvaArchive, AListOfMoreNamesThanItsBoundRefusesTheArchive) {
    TempFolder dir;
    // The empty name after the last CR LF counts too: 99999 names make 100000 and load, while
    // 100000 make 100001 and are refused.
    for (const size_t names : {KvaArchive::kMaxListNames - 1, KvaArchive::kMaxListNames}) {
        SCOPED_TRACE(names);
        // Short names, each ended by CR LF: the empty name after the last one
        // is one more.
        const std::string path = dir / ("names-" + std::to_string(names) + ".kva");
        ASSERT_EQ(RunShell(kSystemPython + " " +
                           ShellQuote(std::string(QNZ_TEST_SOURCE_DIR) + "/vorn/resource/list_mpq.py") + " " +
                           ShellQuote(path) + " " + std::to_string(names)),
                  0);
        LogCapture log(spdlog::level::err);
        auto archive = Loaded<KvaArchive>(path);
        if (names + 1 <= KvaArchive::kMaxListNames) {
            EXPECT_TRUE(archive->IsLoaded());
            EXPECT_EQ(archive->ListFiles()->size(), names + 1);
            EXPECT_TRUE(log.Lines().empty()) << log.Text();
            EXPECT_EQ(Bytes(archive->LoadFile("a.bin")), "A");
        } else {
            // Unlike a list refused for its stored size, which leaves the archive open with an
            // empty index, a list with too many names refuses the whole archive.
            EXPECT_FALSE(archive->IsLoaded());
            EXPECT_TRUE(archive->ListFiles()->empty());
            EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
            EXPECT_TRUE(log.Contains("Archive " + path +
                                     " declares 100001 names in its (listfile), more than the 100000 an archive may "
                                     "list; it is not loaded"))
                << log.Text();
        }
    }
}
