#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "support/TempFolder.h"
#include "platform/win32/FileReplace.h"

namespace fs = std::filesystem;

TEST(FileReplace, LinksAreFollowedToTheirFinalTarget) {
    TempFolder temp;
    fs::create_directories(temp / "real");
    fs::create_symlink("real/file", temp / "relative");       // dangling: the target is made
    fs::create_symlink(temp / "relative", temp / "absolute"); // a chain of two
    fs::create_symlink("loop-b", temp / "loop-a");
    fs::create_symlink("loop-a", temp / "loop-b");

    std::string error;
    ASSERT_TRUE(Platform::ReplaceFileContents(temp / "absolute", "one", 3, error)) << error;
    EXPECT_TRUE(fs::is_symlink(temp / "absolute"));
    EXPECT_TRUE(fs::is_symlink(temp / "relative"));
    EXPECT_EQ(ReadFileBytes(temp / "real/file"), "one");

    std::string target;
    EXPECT_FALSE(Platform::ResolveFinalTarget(temp / "loop-a", target, error));
    EXPECT_FALSE(Platform::ReplaceFileContents(temp / "loop-a", "x", 1, error));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "loop-a.tmp")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "loop-b.tmp")));
}

TEST(FileReplace, AReplacedFileKeepsItsPermissionsAndAFailedOneStaysWhole) {
    TempFolder temp;
    WriteFileBytes(temp / "save", "old");
    ASSERT_EQ(chmod((temp / "save").c_str(), 0600), 0);
    std::string error;
    ASSERT_TRUE(Platform::ReplaceFileContents(temp / "save", "new", 3, error)) << error;
    EXPECT_EQ(ReadFileBytes(temp / "save"), "new");
    EXPECT_EQ(fs::status(temp / "save").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // A new file gets the usual permissions, not the temporary file's own.
    const mode_t mask = umask(022);
    ASSERT_TRUE(Platform::ReplaceFileContents(temp / "fresh", "new", 3, error)) << error;
    umask(mask);
    EXPECT_EQ(fs::status(temp / "fresh").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // Nothing committed: the target is untouched and the temporary file goes.
    std::string temporary;
    {
        Platform::ReplacingFile file;
        ASSERT_TRUE(file.Open(temp / "save", error)) << error;
        ASSERT_TRUE(file.Write("half", 4, error)) << error;
        temporary = file.TemporaryPath();
        EXPECT_EQ(temporary.rfind(temp / "save.tmp-", 0), 0u) << temporary;
        EXPECT_EQ(temporary.size(), (temp / "save.tmp-XXXXXX").size());
        EXPECT_TRUE(fs::exists(temporary));
    }
    EXPECT_EQ(ReadFileBytes(temp / "save"), "new");
    EXPECT_FALSE(fs::exists(temporary)) << "the temporary file stays";

    // The copy of a FIFO is refused before the target is touched.
    ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(Platform::CopyFileReplacing(temp / "fifo", temp / "save", error));
    EXPECT_EQ(ReadFileBytes(temp / "save"), "new");
    ASSERT_TRUE(Platform::CopyFileReplacing(temp / "save", temp / "copy", error)) << error;
    EXPECT_EQ(ReadFileBytes(temp / "copy"), "new");
}

namespace {

// Gives a file the modification time of `seconds` ago.
void MakeOld(const std::string& path, int seconds) {
    const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

} // namespace

// Two writers of one file each get a temporary file of their own: neither
// removes or writes into the other's, and each commit puts a whole file in
// place.
TEST(FileReplace, WritersOfOneFileNeverShareATemporaryFile) {
    TempFolder temp;
    std::string error;
    Platform::ReplacingFile first;
    Platform::ReplacingFile second;
    ASSERT_TRUE(first.Open(temp / "save", error)) << error;
    ASSERT_TRUE(first.Write("first ", 6, error)) << error;
    ASSERT_TRUE(second.Open(temp / "save", error)) << error;
    EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
    ASSERT_TRUE(second.Write("second", 6, error)) << error;
    ASSERT_TRUE(first.Write("whole", 5, error)) << error;
    ASSERT_TRUE(first.Commit(error)) << error;
    EXPECT_EQ(ReadFileBytes(temp / "save"), "first whole");
    ASSERT_TRUE(second.Commit(error)) << error;
    EXPECT_EQ(ReadFileBytes(temp / "save"), "second");
    EXPECT_EQ(Names(temp.Path()), std::set<std::string>{"save"});
}

// What an interrupted save left is cleared by the next writer: a regular
// file of a temporary name that no writer holds and that has not been
// written for a minute. Everything else stays.
TEST(FileReplace, LeftoversOfInterruptedSavesAreClearedAndNothingElse) {
    TempFolder temp;
    WriteFileBytes(temp / "outside", "the user's");
    struct Entry {
        const char* name;
        const char* kind; // "file", "link", "folder" or "held" (a file a writer holds locked)
        int age;          // seconds since it was written
        bool cleared;
    };
    const Entry entries[] = {
        {"save.tmp-a1b2c3", "file", 120, true},   // a writer of this class, killed
        {"save.tmp", "file", 3600, true},         // an older program, killed
        {"save.tmp-d4e5f6", "file", 5, false},    // made an instant ago
        {"save.tmp-g7h8i9", "held", 3600, false}, // a writer still at work, however slow
        {"save.tmp-j1k2l3", "link", 3600, false}, // never a link
        {"save.tmp-m4n5o6", "folder", 3600, false}, {"save.tmp-toolong", "file", 3600, false}, // another name
        {"save.tmpx", "file", 3600, false},         {"other.tmp-a1b2c3", "file", 3600, false}, // another file's
    };
    int held = -1;
    for (const Entry& e : entries) {
        const std::string path = temp / e.name;
        const std::string kind = e.kind;
        if (kind == "link") {
            fs::create_symlink("outside", path);
        } else if (kind == "folder") {
            fs::create_directory(path);
        } else {
            WriteFileBytes(path, "half a save");
        }
        if (kind == "held") {
            held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        }
        MakeOld(path, e.age);
    }

    std::string error;
    ASSERT_TRUE(Platform::ReplaceFileContents(temp / "save", "new", 3, error)) << error;
    EXPECT_EQ(ReadFileBytes(temp / "save"), "new");
    const std::set<std::string> names = Names(temp.Path());
    for (const Entry& e : entries) {
        EXPECT_EQ(names.count(e.name) == 0, e.cleared) << e.name;
    }
    EXPECT_EQ(ReadFileBytes(temp / "outside"), "the user's");
    close(held);

    // Once its writer is gone, a held file is a leftover like the others.
    ASSERT_TRUE(Platform::ReplaceFileContents(temp / "save", "newer", 5, error)) << error;
    EXPECT_EQ(Names(temp.Path()).count("save.tmp-g7h8i9"), 0u);

    // Beside a link's target the files are the user's: only this class's own
    // names are cleared there.
    fs::create_directory(temp / "synced");
    fs::create_symlink("synced/real", temp / "linked");
    for (const char* name : {"real.tmp", "real.tmp-p7q8r9"}) {
        WriteFileBytes(temp / ("synced/" + std::string(name)), "x");
        MakeOld(temp / ("synced/" + std::string(name)), 3600);
    }
    ASSERT_TRUE(Platform::ReplaceFileContents(temp / "linked", "data", 4, error)) << error;
    EXPECT_EQ(Names(temp / "synced"), (std::set<std::string>{"real", "real.tmp"}));
}

// An unreadable file moves aside whole as the new one takes its place; a file
// another writer put there meanwhile is replaced, never moved over the kept
// one.
TEST(FileReplace, CommitSettingAsideKeepsTheOldFileOnlyWhileItIsTheOneRead) {
    TempFolder temp;
    WriteFileBytes(temp / "save", std::string(3000, 'd'));
    Platform::FileIdentity damaged;
    {
        const int fd = open((temp / "save").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(Platform::IdentifyFile(fd, damaged));
        close(fd);
    }
    std::string error;
    std::string kept;
    Platform::ReplacingFile file;
    ASSERT_TRUE(file.Open(temp / "save", error)) << error;
    ASSERT_TRUE(file.Write("new", 3, error)) << error;
    ASSERT_TRUE(file.CommitSettingAside(damaged, ".bad", kept, error)) << error;
    EXPECT_EQ(kept, temp / "save.bad");
    EXPECT_EQ(ReadFileBytes(temp / "save.bad"), std::string(3000, 'd'));
    EXPECT_EQ(ReadFileBytes(temp / "save"), "new");

    // The same identity again: the file at the name is another one now.
    Platform::ReplacingFile again;
    ASSERT_TRUE(again.Open(temp / "save", error)) << error;
    ASSERT_TRUE(again.Write("newer", 5, error)) << error;
    ASSERT_TRUE(again.CommitSettingAside(damaged, ".bad", kept, error)) << error;
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(ReadFileBytes(temp / "save.bad"), std::string(3000, 'd'));
    EXPECT_EQ(ReadFileBytes(temp / "save"), "newer");

    // A kept file that cannot be made: nothing is replaced, and the reason says so.
    fs::remove(temp / "save.bad");
    fs::create_directories(temp / "save.bad/inside");
    Platform::FileIdentity current;
    {
        const int fd = open((temp / "save").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(Platform::IdentifyFile(fd, current));
        close(fd);
    }
    Platform::ReplacingFile blocked;
    ASSERT_TRUE(blocked.Open(temp / "save", error)) << error;
    ASSERT_TRUE(blocked.Write("lost", 4, error)) << error;
    EXPECT_FALSE(blocked.CommitSettingAside(current, ".bad", kept, error));
    EXPECT_EQ(error, "cannot keep the old file as " + (temp / "save.bad") + ": Is a directory");
    EXPECT_EQ(blocked.LastError(), error);
    EXPECT_EQ(ReadFileBytes(temp / "save"), "newer");
}
