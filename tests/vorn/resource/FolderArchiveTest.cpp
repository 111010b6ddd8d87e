/*
 * Exercises an archive backed by a plain folder: the walk that builds its index, reads, writes,
 * and the limits on sizes, names and depth. Load builds the index that HasFile and ListFiles
 * answer from, while LoadFile goes to the disk and so also finds files added later. Writes go
 * straight to the folder and show up in the index only after the next Load. The write tests put
 * obstacles in the way and check that the old content and everything outside the folder stay as
 * they were. One further test covers the path, directory and whole-file helpers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/LogCapture.h"
#include "ResourceTestHelpers.h"
#include "vorn/resource/archive/FileHelper.h"
#include "vorn/resource/archive/FolderArchive.h"

using namespace Vorn;
using namespace ResourceTest;

namespace {
// Copies the characters as bytes, without a terminating zero, into the form that WriteFile and
// WriteAllBytes take.
std::vector<uint8_t> Data(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}
} // namespace

TEST(FolderArchive, IndexesEveryFileBelowTheFolderByRelativePath) {
    TempFolder dir;
    WriteBytes(dir / "mods/a.bin", "A");
    WriteBytes(dir / "mods/x/y/b.bin", "BB");
    // A folder without files adds no entry, so the index size stays at 2.
    std::filesystem::create_directories(dir / "mods/empty");

    // A trailing slash must not change the keys: both spellings have to give "a.bin", neither
    // "/a.bin" nor a name with the folder in front.
    for (const std::string& given : {dir / "mods", dir / "mods/"}) {
        auto archive = std::make_shared<FolderArchive>(given);
        archive->Load();
        ASSERT_TRUE(archive->IsLoaded()) << given;
        const auto index = archive->ListFiles();
        EXPECT_EQ(index->size(), 2u) << given;
        EXPECT_TRUE(archive->HasFile("a.bin"));
        EXPECT_TRUE(archive->HasFile("x/y/b.bin"));
        EXPECT_FALSE(archive->HasFile("mods/a.bin"));
        EXPECT_EQ(index->at(ReferenceCrc64("x/y/b.bin")), "x/y/b.bin") << "keys are the independent CRC-64 of the path";
        const auto file = archive->LoadFile("x/y/b.bin");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->IsLoaded);
        EXPECT_EQ(ToString(*file->Buffer), "BB");
    }
}

TEST(FolderArchive, MissingFolderLoadsEmptyAndReadsNothing) {
    TempFolder dir;
    // A folder that does not exist is not an error: Load succeeds with an empty index, which lets
    // an archive be opened before its first write creates the folder.
    auto archive = std::make_shared<FolderArchive>(dir / "nowhere");
    archive->Load();
    EXPECT_TRUE(archive->IsLoaded());
    EXPECT_TRUE(archive->ListFiles()->empty());
    EXPECT_EQ(archive->LoadFile("a.bin"), nullptr);
    EXPECT_FALSE(archive->HasGameVersion());
    // This is the value that stands for no version, so it has to be read together with
    // HasGameVersion.
    EXPECT_EQ(archive->GetGameVersion(), 0xFFFFFFFFu);
}

TEST(FolderArchive, ReadsFilesTheIndexDoesNotHoldButNeverFoldersOrOutsidePaths) {
    TempFolder dir;
    WriteBytes(dir / "secret.bin", "outside");
    // The folder "sub" has to exist so that "sub/../../secret.bin" really leads out to the file
    // written above.
    WriteBytes(dir / "mods/sub/keep.bin", "k");
    auto archive = std::make_shared<FolderArchive>(dir / "mods");
    archive->Load();

    // Written after Load, so the index lacks it: LoadFile finds it on disk while HasFile still
    // says no.
    WriteBytes(dir / "mods/late.bin", "late");
    const auto late = archive->LoadFile("late.bin");
    ASSERT_NE(late, nullptr) << "a file added after Open is still served";
    EXPECT_EQ(ToString(*late->Buffer), "late");
    EXPECT_FALSE(archive->HasFile("late.bin"));

    EXPECT_EQ(archive->LoadFile("sub"), nullptr) << "a folder is not a file";
    // The file exists one level above the archive, so a null here comes from the refusal and not
    // from a missing file. The paths tried are a leading "..", a ".." behind a real folder, and an
    // absolute path.
    EXPECT_EQ(archive->LoadFile("../secret.bin"), nullptr);
    EXPECT_EQ(archive->LoadFile("sub/../../secret.bin"), nullptr);
    EXPECT_EQ(archive->LoadFile("/etc/hostname"), nullptr);
    EXPECT_FALSE(archive->WriteFile("../escape.bin", Data("x")));
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.bin"));

    // The same name is asked for before and after the file exists. Null means no file, and an
    // empty buffer means a file of zero bytes, so callers must test the pointer before the size.
    const auto empty = archive->LoadFile("empty.bin");
    EXPECT_EQ(empty, nullptr);
    WriteBytes(dir / "mods/empty.bin", "");
    const auto zero = archive->LoadFile("empty.bin");
    ASSERT_NE(zero, nullptr) << "an empty file is a file";
    EXPECT_TRUE(zero->Buffer->empty());
}

// The process's resident memory and its peak since the last reset, in bytes.
struct ResidentMemory {
    uint64_t now = 0;
    uint64_t peak = 0;
};

// Goes through the status file word by word and takes the number after each of the two keys; the
// kernel gives kilobytes, hence the factor 1024. If the file cannot be read, both fields stay 0,
// which the caller's check on the peak catches.
ResidentMemory ReadResidentMemory() {
    std::ifstream status("/proc/self/status");
    ResidentMemory memory;
    std::string key;
    uint64_t kilobytes = 0;
    while (status >> key) {
        if (key == "VmRSS:" && status >> kilobytes) {
            memory.now = kilobytes * 1024;
        } else if (key == "VmHWM:" && status >> kilobytes) {
            memory.peak = kilobytes * 1024;
        }
    }
    return memory;
}

TEST(FolderArchive, ReadsAFileIntoMemoryOnce) {
    TempFolder dir;
    constexpr size_t kSize = 32u << 20;
    std::string bytes(kSize, 0);
    for (size_t i = 0; i < kSize; i++) {
        bytes[i] = static_cast<char>(i * 7);
    }
    WriteBytes(dir / "big.bin", bytes);
    bytes = std::string();
    FolderArchive archive(dir.Path());
    archive.Load();
    {
        // Resets the peak to the resident memory of now.
        std::ofstream("/proc/self/clear_refs") << "5";
    }
    // Taken after the reset, so memory used earlier to prepare the file does not count towards the
    // peak measured below.
    const ResidentMemory before = ReadResidentMemory();
    ASSERT_GT(before.peak, 0u);
    const auto file = archive.LoadFile("big.bin");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->Buffer->size(), kSize);
    const ResidentMemory after = ReadResidentMemory();
    // The buffer itself needs 33554432 bytes and the bound is one and a half times that, 50331648.
    // A second full copy during the read would raise the peak by about 67108864 and fail.
    EXPECT_LT(after.peak - before.now, kSize + kSize / 2)
        << "reading a file of " << kSize << " bytes raised the peak by " << after.peak - before.now;
}

TEST(FolderArchive, WriteCreatesFoldersAndReplacesThroughATemporaryFile) {
    TempFolder dir;
    auto archive = std::make_shared<FolderArchive>(dir / "mods");
    archive->Load();
    // Neither "mods" nor "sub" exists yet; the write creates both.
    ASSERT_TRUE(archive->WriteFile("sub/new.bin", Data("first")));
    EXPECT_EQ(ReadBytes(dir / "mods/sub/new.bin"), "first");
    EXPECT_FALSE(archive->HasFile("sub/new.bin")) << "the archive's own index waits for the next Load";
    ASSERT_TRUE(archive->WriteFile("sub/new.bin", Data("2nd")));
    EXPECT_EQ(ToString(*archive->LoadFile("sub/new.bin")->Buffer), "2nd");
    EXPECT_FALSE(std::filesystem::exists(dir / "mods/sub/new.bin.tmp"));
    // Loading again after Unload walks the folder anew, and only then does the index hold the
    // written file.
    archive->Unload();
    archive->Load();
    EXPECT_TRUE(archive->HasFile("sub/new.bin"));
}

TEST(FolderArchive, FailedWritesReportFailureAndKeepTheOldFile) {
    TempFolder dir;
    WriteBytes(dir / "mods/blocker", "a file where a folder should be");
    WriteBytes(dir / "mods/keep.bin", "old");
    std::filesystem::create_directories(dir / "mods/folder.bin");
    // This archive is never loaded: writing needs only its folder.
    auto archive = std::make_shared<FolderArchive>(dir / "mods");
    LogCapture log;
    EXPECT_FALSE(archive->WriteFile("blocker/x.bin", Data("x")));
    EXPECT_TRUE(
        log.Contains("Refusing to write blocker/x.bin into folder archive " + (dir / "mods") + ": cannot enter "))
        << log.Text();
    // Here a further folder is missing behind the blocker, and the error still has to name the
    // blocker itself.
    EXPECT_FALSE(archive->WriteFile("blocker/deeper/x.bin", Data("x")));
    EXPECT_TRUE(log.Contains("/blocker: Not a directory")) << log.Text();
    EXPECT_FALSE(archive->WriteFile("folder.bin", Data("x"))) << "a folder cannot be replaced by a file";

    // Root is not bound by permission bits, so the write would succeed there and the check would
    // fail. For other users, removing write permission from the folder stops new names from being
    // created in it, and so the temporary file, though keep.bin itself stays writable.
    if (geteuid() != 0) {
        std::filesystem::permissions(dir / "mods", std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
        EXPECT_FALSE(archive->WriteFile("keep.bin", Data("new")));
        // Permission is given back before the child process below writes; otherwise that write
        // would fail for this reason and never reach the size limit.
        std::filesystem::permissions(dir / "mods", std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
    EXPECT_EQ(ReadBytes(dir / "mods/keep.bin"), "old");

    // A full disk, as a file-size limit in a child process: the write fails
    // part way and the old bytes stay.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process. Ignored, it turns passing the limit into a
        // failed write that WriteFile can report and clean up after.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        // 65536 bytes against a limit of 1024: the write starts and then fails part way.
        const bool written = archive->WriteFile("keep.bin", std::vector<uint8_t>(1 << 16, 1));
        // Leaves without running destructors or exit handlers, which belong to the parent's copy
        // of the test. The code is 0 when the write reported failure, as it should.
        _exit(written ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a short write must report failure";
    EXPECT_EQ(ReadBytes(dir / "mods/keep.bin"), "old");
    // The three entries are blocker, keep.bin and folder.bin; a leftover temporary file would be a
    // fourth.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "mods"), std::filesystem::directory_iterator()),
              3)
        << "the temporary file is removed";
}

// Whatever links stand in the folder (at the file's name, on its way, or at
// the name an older program used for its temporary file), the written file's
// place stays inside the folder: a link that leads inside is followed, any
// other write is refused and nothing outside changes.
TEST(FolderArchive, WritesStayInsideTheFolderWhateverLinksStandOnTheWay) {
    namespace fs = std::filesystem;
    TempFolder dir;
    WriteBytes(dir / "outside/victim.txt", "victim");
    WriteBytes(dir / "mods/real/target.bin", "old");
    // A write that used this fixed temporary name would go through the link and overwrite the
    // victim.
    fs::create_symlink("../outside/victim.txt", dir / "mods/save.bin.tmp");
    fs::create_symlink("../outside", dir / "mods/out");
    fs::create_symlink("../outside/victim.txt", dir / "mods/victim.bin");
    // The target does not exist, so a check that only looks at existing targets would miss it, and
    // writing through the link would create new.txt outside.
    fs::create_symlink("../../outside/new.txt", dir / "mods/real/dangling.bin");
    fs::create_symlink("real", dir / "mods/inner");
    fs::create_symlink("real/target.bin", dir / "mods/alias.bin");
    fs::create_symlink(dir / "mods/real", dir / "mods/absolute");
    struct Case {
        const char* path;
        const char* landsAt; // below mods; empty when refused
    };
    const Case cases[] = {
        {"save.bin", "save.bin"},
        {"out/x.bin", ""},
        {"victim.bin", ""},
        {"real/dangling.bin", ""},
        {"inner/y.bin", "real/y.bin"},
        {"alias.bin", "real/target.bin"},
        {"absolute/z.bin", "real/z.bin"},
        {"real/../../outside/victim.txt", ""},
    };
    auto archive = std::make_shared<FolderArchive>(dir / "mods");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        const bool refused = *c.landsAt == '\0';
        // Each case writes its own path as content, so finding that text at the landing place
        // proves that this very write arrived there.
        EXPECT_EQ(archive->WriteFile(c.path, Data(c.path)), !refused);
        if (refused) {
            EXPECT_TRUE(log.Contains(std::string("Refusing to write ") + c.path)) << log.Text();
        } else {
            EXPECT_EQ(ReadBytes(dir / ("mods/" + std::string(c.landsAt))), c.path);
            EXPECT_FALSE(fs::is_symlink(dir / ("mods/" + std::string(c.landsAt))));
        }
        EXPECT_EQ(ReadBytes(dir / "outside/victim.txt"), "victim");
        // The victim is the only entry outside; a file created through any of the links would
        // raise the count.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 1);
    }
    EXPECT_TRUE(fs::is_symlink(dir / "mods/save.bin.tmp")) << "a name of the user's stays";
    // Writing through the alias replaced the file it points to, not the link itself.
    EXPECT_TRUE(fs::is_symlink(dir / "mods/alias.bin"));
}

TEST(FileHelpers, DirectoryNamesAndListing) {
    struct Case {
        const char* path;
        const char* directory;
    };
    // Both slashes separate, whatever the platform, and the last one of either kind decides:
    // "a\\b/c" gives "a\\b". A root or a drive prefix is kept, a doubled slash leaves nothing
    // behind, and a bare name gives an empty directory.
    for (const Case c : {Case{"C:\\a\\b.txt", "C:\\a"}, Case{"a/b", "a"}, Case{"b.txt", ""}, Case{"/x", "/"},
                         Case{"a\\b/c", "a\\b"}, Case{"C:b.txt", "C:"}, Case{"a//b", "a"}}) {
        EXPECT_EQ(PathHelper::GetDirectoryName(c.path).string(), c.directory) << c.path;
    }

    TempFolder dir;
    EXPECT_FALSE(Directory::Exists(dir / "none"));
    Directory::CreateDirectory(dir / "p/q/r");
    EXPECT_TRUE(Directory::Exists(dir / "p/q/r"));
    WriteBytes(dir / "p/q/r/f.bin", "f");
    WriteBytes(dir / "p/top.bin", "t");
    auto files = Directory::ListFiles(dir / "p");
    // The order of a directory listing is not specified, so it is sorted before an entry is picked
    // by position.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], dir / "p/q/r/f.bin");
    EXPECT_TRUE(Directory::ListFiles(dir / "none").empty());

    FileHelper::WriteAllBytes(dir / "w/deep/file.bin", Data("abc"));
    EXPECT_EQ(FileHelper::ReadAllBytes(dir / "w/deep/file.bin"), Data("abc"));
    // A folder, a missing file and an empty file all read as an empty vector, so callers that need
    // to tell them apart must check first.
    EXPECT_TRUE(FileHelper::ReadAllBytes(dir / "w").empty()) << "a folder reads as nothing";
    EXPECT_TRUE(FileHelper::ReadAllBytes(dir / "missing").empty());
}

namespace {
// A file of `size` bytes of which only the first `written` are stored on disk.
void WriteSparse(const std::string& path, uint64_t size, uint64_t written = 0) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(written, 'w');
    }
    // Growing the file leaves a hole that takes no blocks where the file system supports sparse
    // files. The stream is closed by now, so the written bytes are already in the file.
    std::filesystem::resize_file(path, size);
}
} // namespace

// A folder's files keep to the limits of a packed archive's entries, with
// the blocks a file takes on disk as what it stores: a sparse file of
// gigabytes that holds nothing is refused unread with one line, as a zip
// entry claiming that much would be; a whole file of real data loads.
TEST(FolderArchive, FilesKeepToTheEntryLimitsWithTheirBlocksAsWhatTheyStore) {
    TempFolder dir;
    const std::string folder = dir / "data";
    WriteSparse(folder + "/huge.bin", 2ull << 30);
    // 1000 MiB is 1048576000 bytes, just under the 1073741824 allowed for one file, so this one
    // passes the size limit and fails on the ratio alone.
    WriteSparse(folder + "/hollow.bin", 1000ull << 20);
    WriteBytes(folder + "/real.bin", std::string(100000, 'r'));
    FolderArchive archive(folder);
    archive.Load();
    ASSERT_TRUE(archive.IsLoaded()) << "an entry beyond its ratio is never read, and adds nothing to the total";
    const std::pair<const char*, std::string> refused[] = {
        {"huge.bin", "File huge.bin in archive " + folder +
                         " declares 2147483648 bytes, more than the 1073741824 it may hold; it is not loaded"},
        {"hollow.bin", "File hollow.bin in archive " + folder +
                           " declares 1048576000 bytes from 0 stored, more than the 1100:1 an entry may expand to"},
    };
    for (const auto& [name, line] : refused) {
        LogCapture log(spdlog::level::err);
        EXPECT_EQ(archive.LoadFile(name), nullptr) << name;
        // The huge file stores nothing either, yet it gets a single line: the first limit that is
        // passed ends the check.
        ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_TRUE(log.Contains(line)) << log.Text();
    }
    const auto real = archive.LoadFile("real.bin");
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->Buffer->size(), 100000u);
}

// At open the files' sizes together may come to what an archive file of the
// folder's blocks may list: three files of 65 MiB that each store 64 KiB
// (1,040:1, each within its ratio) add up past 64 MiB, and the folder is
// refused with one line.
TEST(FolderArchive, AFolderListingMoreThanItsBlocksMayExpandToIsRefused) {
    TempFolder dir;
    const std::string folder = dir / "data";
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        // The sum is 204472320 bytes from 196608 stored. At the 1100:1 allowed for one entry it
        // would still pass, up to 216268800, so it is the separate bound on the whole folder that
        // refuses it.
        WriteSparse(folder + "/" + name, 65ull << 20, 64ull << 10);
    }
    LogCapture log(spdlog::level::err);
    FolderArchive archive(folder);
    archive.Load();
    EXPECT_FALSE(archive.IsLoaded());
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("Archive " + folder + " lists ")) << log.Text();
    EXPECT_TRUE(log.Contains("more than the 67108864 an archive of ")) << log.Text();
}

// The walk of a folder archive counts what it meets as it goes, folders
// included, and stops at the first name past a bound with one line: the
// names an archive may hold, their bytes together, and the depth of folders.
TEST(FolderArchive, TheWalkStopsAtTheFirstNamePastItsBounds) {
    TempFolder dir;
    // Creates an empty file, as only names are counted here. The assertion leaves just this
    // lambda, so after a failure the test is marked failed but goes on.
    const auto touch = [](const std::string& path) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path;
        close(fd);
    };
    // One name past the bound, in one folder.
    std::filesystem::create_directories(dir / "names");
    // The loop includes the bound itself and so makes 100001 files where 100000 are allowed.
    for (size_t i = 0; i <= Archive::kMaxNames; i++) {
        touch(dir / ("names/" + std::to_string(i)));
    }
    // Folders of 250-character names 15 deep, and files at the bottom whose
    // paths come to more than the names' bytes together.
    std::string deep = dir / "bytes";
    for (int i = 0; i < 15; i++) {
        deep += "/" + std::string(250, static_cast<char>('a' + i));
    }
    std::filesystem::create_directories(deep);
    // Each path has fifteen names of 250 characters with a slash after each, 3765 characters
    // before the file's own name. 2300 of them come to at least 8659500 bytes, past the 8388608
    // allowed, while the count of names and the depth stay well within their own bounds.
    for (int i = 0; i < 2300; i++) {
        touch(deep + "/" + std::to_string(i));
    }
    // One folder deeper than the walk goes.
    std::string nested = dir / "depth";
    std::string deepest = "d";
    // Runs from 0 up to and including the bound of 32, which makes 33 nested folders. The second
    // string collects the same path relative to the archive, as the log line is expected to show
    // it.
    for (uint64_t i = 0; i <= FolderArchive::kMaxFolderDepth; i++) {
        nested += "/d";
        deepest += i == 0 ? "" : "/d";
    }
    std::filesystem::create_directories(nested);
    touch(nested + "/f");

    // Each folder passes one bound only, so the text of the line shows which check stopped the
    // walk. The first says "at least" because counting ends there and the true total is not known.
    const struct {
        std::string folder;
        std::string logged;
    } cases[] = {
        {"names", "declares at least 100001 names in its folders, more than the 100000 an archive may list"},
        {"bytes", "holds names of more than 8388608 bytes together, up to "},
        {"depth", "nests folders more than 32 deep, at " + deepest + ";"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        LogCapture log(spdlog::level::err);
        auto archive = std::make_shared<FolderArchive>(dir / c.folder);
        archive->Load();
        EXPECT_FALSE(archive->IsLoaded());
        // Names met before the walk stopped must not remain as a partial index.
        EXPECT_TRUE(archive->ListFiles()->empty());
        ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_TRUE(log.Contains("Archive " + (dir / c.folder) + " " + c.logged)) << log.Text();
        EXPECT_TRUE(log.Contains("it is not loaded")) << log.Text();
    }
}
