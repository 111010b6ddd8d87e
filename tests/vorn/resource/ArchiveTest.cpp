/*
 * Checks how an archive gets its game version and manifest, how it hands out its list of files,
 * and what kinds of file system object it agrees to open. The tests write their input into a
 * temporary folder first and then call Load, or Init on a manager, because the asserted state is
 * filled in by that call. The getters are then compared with the expected values and, where a
 * refusal matters, with the captured log. The last test does its loading on a worker thread, since
 * an open that blocks on a FIFO would otherwise hang the run.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/LogCapture.h"
#include "support/WaitFor.h"
#include "ArchiveTestHelpers.h"
#include "ResourceTestHelpers.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/archive/FolderArchive.h"
#include "vorn/resource/archive/K2aArchive.h"
#include "vorn/resource/archive/KvaArchive.h"

using namespace Vorn;
using namespace ResourceTest;

namespace {

// Counts lines, not occurrences: the comparison adds 0 or 1, so a line holding the text twice
// counts once. This lets a test demand exactly one report, which a plain Contains cannot.
size_t CountLines(const LogCapture& log, const std::string& part) {
    size_t n = 0;
    for (const auto& line : log.Lines()) {
        n += line.find(part) != std::string::npos;
    }
    return n;
}

// Appends byte by byte so that zeros survive. A string built from a plain literal would end at the
// first zero, and {0, 0x2A, 0, 0, 0} would come out empty.
std::string Version(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) {
        s += static_cast<char>(b);
    }
    return s;
}

} // namespace

TEST(Archive, VersionFileDeclaresTheGameVersionInItsOwnByteOrder) {
    // The first byte selects the order of the four that follow: 0 for least significant first, 1
    // for most significant first. So {1, 0, 0, 1, 0} and {0, 0, 1, 0, 0} both give 256. Bytes
    // after the fifth are ignored, as the case with two trailing nines shows.
    struct Case {
        std::string bytes;
        uint32_t version;
    };
    const Case cases[] = {
        {Version({0, 0x2A, 0, 0, 0}), 42}, {Version({1, 0, 0, 0, 0x2A}), 42},   {Version({1, 0, 0, 1, 0}), 256},
        {Version({0, 0, 1, 0, 0}), 256},   {Version({0, 7, 0, 0, 0, 9, 9}), 7},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        WriteBytes(dir / "a/version", c.bytes);
        auto archive = std::make_shared<FolderArchive>(dir / "a");
        archive->Load();
        EXPECT_TRUE(archive->IsLoaded());
        EXPECT_TRUE(archive->HasGameVersion());
        EXPECT_EQ(archive->GetGameVersion(), c.version);
    }
}

TEST(Archive, TruncatedVersionFileRejectsTheArchiveWithoutThrowing) {
    // Lengths 0 to 4 are all the ways to fall short of the five bytes needed.
    for (size_t length = 0; length < 5; length++) {
        TempFolder dir;
        // The explicit length keeps the embedded zeros and cuts the otherwise valid value 42
        // short.
        WriteBytes(dir / "a/version", std::string("\x01\x00\x00\x00\x2A", length));
        // A readable file beside the bad version file does not save the archive; it is rejected as
        // a whole.
        WriteBytes(dir / "a/x.bin", "x");
        LogCapture log;
        auto archive = std::make_shared<FolderArchive>(dir / "a");
        EXPECT_NO_THROW(archive->Load()) << length << " bytes";
        EXPECT_FALSE(archive->IsLoaded()) << length << " bytes";
        EXPECT_TRUE(log.Contains("[error]")) << log.Text();
    }
}

TEST(Archive, ManifestOverridesTheVersionFileAndIsCheckedByTheManager) {
    TempFolder dir;
    WriteBytes(dir / "a/version", Version({0, 5, 0, 0, 0}));
    // The version file says 5 and the manifest 7, while the manager accepts only 7. The archive is
    // kept only because the manifest has the last word.
    WriteBytes(dir / "a/manifest.json", R"({"name": "Pack", "game_version": 7, "binaries": {"x": "y"},
                                           "dependencies": ["base"], "code_version": 3})");
    LogCapture log;
    ArchiveManager manager;
    manager.Init({dir / "a"}, {7});
    const auto archives = manager.GetArchives();
    ASSERT_EQ(archives->size(), 1u) << log.Text();
    const auto& archive = archives->front();
    EXPECT_EQ(archive->GetGameVersion(), 7u);
    // Together the two counts show that 5 drew the only complaint: the first finds that line, and
    // the second, with its shorter text, finds no other.
    EXPECT_EQ(CountLines(log, "with invalid version 5"), 1u) << log.Text();
    EXPECT_EQ(CountLines(log, "invalid version"), 1u) << log.Text();
    const ArchiveManifest& m = archive->GetManifest();
    EXPECT_EQ(m.name, "Pack");
    // The manifest leaves out this field and the three after it, so they show the defaults.
    EXPECT_EQ(m.author, "Unknown");
    EXPECT_EQ(m.version, "1.0");
    EXPECT_EQ(m.description, "No description provided.");
    EXPECT_EQ(m.license, "All rights reserved");
    EXPECT_FALSE(m.website.empty());
    EXPECT_EQ(m.code_version, 3);
    EXPECT_EQ(m.binaries.at("x"), "y");
    EXPECT_EQ(m.dependencies, std::vector<std::string>{"base"});
    EXPECT_EQ(manager.GetGameVersions(), std::vector<uint32_t>{7});
}

TEST(Archive, ManifestErrorsStopReadingButNotLoading) {
    // Fields are taken in a fixed order, and an error keeps what was read before it. With a
    // numeric author, name and icon are set but author stays empty; without a name, even the valid
    // icon is not taken. The game version stays at the version file's 5 in each case.
    struct Case {
        const char* name;
        std::string manifest;
        std::string expectName;
        std::string expectIcon;
        std::string expectAuthor;
        uint32_t expectVersion;
    };
    // The value 4294967295 is what an archive without a version reports, so declaring it counts as
    // no declaration and is not an error. In the last case the fractional code version also keeps
    // the valid game version 8 from being used.
    const Case cases[] = {
        {"no name", R"({"icon": "i.png", "game_version": 9})", "", "", "", 5},
        {"author is a number", R"({"name": "N", "icon": "i", "author": 3, "version": "2"})", "N", "i", "", 5},
        {"null icon", R"({"name": "N", "icon": null})", "N", "", "", 5},
        {"not an object", R"([1, 2])", "", "", "", 5},
        {"not json", "{name: ", "", "", "", 5},
        {"comment", "// c\n{\"name\": \"N\"}", "", "", "", 5},
        {"declares nothing", R"({"name": "N", "game_version": 4294967295})", "N", "", "Unknown", 5},
        {"negative version", R"({"name": "N", "game_version": -1})", "N", "", "Unknown", 5},
        {"fractional code version", R"({"name": "N", "code_version": 1.5, "game_version": 8})", "N", "", "Unknown", 5},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        WriteBytes(dir / "a/version", Version({0, 5, 0, 0, 0}));
        WriteBytes(dir / "a/manifest.json", c.manifest);
        LogCapture log;
        auto archive = std::make_shared<FolderArchive>(dir / "a");
        archive->Load();
        EXPECT_TRUE(archive->IsLoaded()) << c.name;
        EXPECT_EQ(archive->GetGameVersion(), c.expectVersion) << c.name;
        const ArchiveManifest& m = archive->GetManifest();
        EXPECT_EQ(m.name, c.expectName) << c.name;
        EXPECT_EQ(m.icon, c.expectIcon) << c.name;
        EXPECT_EQ(m.author, c.expectAuthor) << c.name;
        const bool isError = std::string(c.name) != "declares nothing";
        EXPECT_EQ(CountLines(log, "[error]"), isError ? 1u : 0u) << c.name << ": " << log.Text();
        if (isError) {
            EXPECT_TRUE(log.Contains(dir / "a")) << "the error names the archive: " << log.Text();
        }
        if (std::string(c.name) == "no name") {
            EXPECT_EQ(m.code_version, 0) << "the record keeps its constructor's values";
            EXPECT_EQ(m.game_version, 0u);
        }
    }
}

TEST(Archive, ListFilesByMaskIsACopyAndWithoutIsTheIndex) {
    TempFolder dir;
    WriteBytes(dir / "a/a.png", "1");
    WriteBytes(dir / "a/b/c.png", "2");
    WriteBytes(dir / "a/d.bin", "3");
    auto archive = std::make_shared<FolderArchive>(dir / "a");
    archive->Load();
    const auto png = archive->ListFiles("*.png");
    EXPECT_EQ(png->size(), 2u) << "'*' crosses '/'";
    // Emptying the filtered list must leave the archive alone: the full list still has three
    // entries afterwards.
    png->clear();
    EXPECT_EQ(archive->ListFiles()->size(), 3u);
    // Without a mask both calls return the same object, so a caller that changed it would change
    // the archive's index.
    EXPECT_EQ(archive->ListFiles().get(), archive->ListFiles().get());

    // Neither of these two is loaded, and "b" does not even exist: equality here follows the path,
    // not the load state or the content.
    auto same = std::make_shared<FolderArchive>(dir / "a");
    auto other = std::make_shared<FolderArchive>(dir / "b");
    EXPECT_TRUE(*archive == *same);
    EXPECT_FALSE(*archive == *other);
    EXPECT_FALSE(archive->IsSigned());
    EXPECT_FALSE(archive->IsChecksumValid());
    EXPECT_EQ(archive->GetPriority(), -1);
}

// An archive or an entry of a folder archive is read only from a regular
// file: a FIFO named like one would block the open for ever, a device never
// end, a folder give no size. Each is refused with one line, at once.
namespace {

// Runs `work` on a thread of its own and waits for it; a FIFO that holds it
// is given a writer, so that a failing case ends instead of hanging.
template <typename Work> bool EndsWithoutBlocking(const std::string& fifo, Work work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([done, work] {
        work();
        *done = true;
    });
    // The verdict is fixed before the rescue loop starts, so work that ends only because of the
    // rescue still counts as blocked.
    const bool ended = WaitFor([&] { return done->load(); }, std::chrono::seconds(20));
    while (!*done) {
        // A non-blocking open for writing succeeds only while some reader has the FIFO open or is
        // waiting in open; until then it fails at once and is tried again. Closing the writer then
        // gives the reader an end of file.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            close(writer);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Callers pass lambdas that capture their locals by reference, so the thread must be finished
    // before this returns.
    worker.join();
    return ended;
}

} // namespace

TEST(RegularFiles, OnlyRegularFilesOpenAsArchivesOrEntries) {
    TempFolder dir;
    ASSERT_EQ(mkfifo((dir / "fifo.k2a").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.kva").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.kva");
    // The link's target is a character device, so the check has to look at what the link leads to.
    std::filesystem::create_symlink("/dev/null", dir / "null.k2a");
    const struct {
        const char* name;
        std::shared_ptr<Archive> archive;
        const char* reason;
    } cases[] = {
        {"fifo.k2a", std::make_shared<K2aArchive>(dir / "fifo.k2a"), "not a regular file"},
        {"fifo.kva", std::make_shared<KvaArchive>(dir / "fifo.kva"), "not a regular file"},
        {"folder.kva", std::make_shared<KvaArchive>(dir / "folder.kva"), "Is a directory"},
        {"null.k2a", std::make_shared<K2aArchive>(dir / "null.k2a"), "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(spdlog::level::err);
        const std::shared_ptr<Archive> archive = c.archive;
        EXPECT_TRUE(EndsWithoutBlocking(dir / c.name, [archive] { archive->Load(); })) << "the open blocked";
        EXPECT_FALSE(archive->IsLoaded());
        EXPECT_TRUE(log.Contains(dir / c.name + "\": " + c.reason)) << log.Text();
    }

    // A folder archive's entry that is a FIFO reads as no file.
    std::filesystem::create_directory(dir / "data");
    WriteBytes(dir / "data/plain.bin", "plain");
    ASSERT_EQ(mkfifo((dir / "data/pipe.bin").c_str(), 0600), 0);
    auto folder = Loaded<FolderArchive>(dir / "data");
    // The FIFO is listed in the index; it is the read that refuses it.
    ASSERT_TRUE(folder->HasFile("pipe.bin"));
    std::shared_ptr<File> piped;
    EXPECT_TRUE(EndsWithoutBlocking(dir / "data/pipe.bin", [&] { piped = folder->LoadFile("pipe.bin"); }));
    EXPECT_EQ(piped, nullptr);
    EXPECT_EQ(Bytes(folder->LoadFile("plain.bin")), "plain");

    // In a mods folder the FIFO is one refused mod; the archives around it load.
    MakeZip(dir / "mods/a.k2a", {{"a.bin", "a"}});
    ASSERT_EQ(mkfifo((dir / "mods/b.kva").c_str(), 0600), 0);
    MakeZip(dir / "own.k2a", {{"own.bin", "own"}});
    ArchiveManager manager;
    EXPECT_TRUE(EndsWithoutBlocking(dir / "mods/b.kva", [&] { manager.Init({dir / "mods", dir / "own.k2a"}); }));
    // The two are a.k2a from the mods folder and own.k2a, which is passed by its own path.
    EXPECT_EQ(manager.GetArchives()->size(), 2u);
    EXPECT_TRUE(manager.HasFile("a.bin"));
    EXPECT_TRUE(manager.HasFile("own.bin"));
}
