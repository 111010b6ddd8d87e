#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "platform/win32/FileReplace.h"
#include "platform/win32/SetAside.h"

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
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator()), 5) << "nothing is made";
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
        EXPECT_TRUE(Platform::IsTemporaryNameOf(fs::path(temporary).filename(), "save")) << temporary;
        EXPECT_EQ(fs::path(temporary).parent_path(), fs::path(temp.Path()));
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
// file of this program's temporary form that no writer holds and that has
// not been written for a minute, named in Cleared(). Everything else stays:
// older forms of temporary names, and every name a person may have chosen.
TEST(FileReplace, LeftoversOfInterruptedSavesAreClearedAndNothingElse) {
    TempFolder temp;
    WriteFileBytes(temp / "outside", "the user's");
    struct Entry {
        const char* name;
        const char* kind; // "file", "link", "folder" or "held" (a file a writer holds locked)
        int age;          // seconds since it was written (less than 0: dated ahead)
        bool cleared;
    };
    const Entry entries[] = {
        {"save.~qnz~a1B2c3", "file", 120, true},   // a writer of this program, killed
        {"save.~qnz~d4e5f6", "file", 5, false},    // made an instant ago
        {"save.~qnz~q1r2s3", "file", -7200, true}, // dated ahead: the clock was set back since
        {"save.~qnz~t4u5v6", "file", -30, false},  // less than a minute ahead: perhaps a writer's
        {"save.~qnz~g7h8i9", "held", 3600, false}, // a writer still at work, however slow
        {"save.~qnz~j1k2l3", "link", 3600, false}, // never a link
        {"save.~qnz~m4n5o6", "folder", 3600, false}, {"save.~qnz~toolong", "file", 3600, false},
        {"save.~qnz~ab-cd_", "file", 3600, false}, // not the form's letters
        {"save.tmp-a1b2c3", "file", 3600, false},  // older forms, and a person's own names
        {"save.tmp", "file", 3600, false},           {"save.tmp-backup", "file", 3600, false},
        {"save.tmpx", "file", 3600, false},          {"other.~qnz~a1b2c3", "file", 3600, false}, // another file's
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
    std::vector<std::string> cleared;
    ASSERT_TRUE(Platform::ReplaceFileContents(temp / "save", "new", 3, error, &cleared)) << error;
    EXPECT_EQ(ReadFileBytes(temp / "save"), "new");
    EXPECT_EQ(std::set<std::string>(cleared.begin(), cleared.end()),
              (std::set<std::string>{temp / "save.~qnz~a1B2c3", temp / "save.~qnz~q1r2s3"}));
    const std::set<std::string> names = Names(temp.Path());
    for (const Entry& e : entries) {
        EXPECT_EQ(names.count(e.name) == 0, e.cleared) << e.name;
    }
    EXPECT_EQ(ReadFileBytes(temp / "outside"), "the user's");
    close(held);

    // Once its writer is gone, a held file is a leftover like the others.
    ASSERT_TRUE(Platform::ReplaceFileContents(temp / "save", "newer", 5, error, &cleared)) << error;
    EXPECT_EQ(cleared, std::vector<std::string>{temp / "save.~qnz~g7h8i9"});

    // Beside a link's target the same rule holds.
    fs::create_directory(temp / "synced");
    fs::create_symlink("synced/real", temp / "linked");
    for (const char* name : {"real.tmp", "real.tmp-p7q8r9", "real.~qnz~p7q8r9"}) {
        WriteFileBytes(temp / ("synced/" + std::string(name)), "x");
        MakeOld(temp / ("synced/" + std::string(name)), 3600);
    }
    ASSERT_TRUE(Platform::ReplaceFileContents(temp / "linked", "data", 4, error, &cleared)) << error;
    EXPECT_EQ(Names(temp / "synced"), (std::set<std::string>{"real", "real.tmp", "real.tmp-p7q8r9"}));
    EXPECT_EQ(cleared, std::vector<std::string>{temp / "synced/real.~qnz~p7q8r9"});
}

// The temporary name is made exclusively: whatever stands at a name it might
// take (a link a user or another program planted) is never opened, and the
// mark is this program's own.
TEST(FileReplace, TemporaryNamesCarryTheMarkAndAreMadeExclusively) {
    std::set<std::string> made;
    for (int i = 0; i < 200; i++) {
        const std::string name = Platform::TemporaryNameFor("kelvmoor.json");
        EXPECT_TRUE(Platform::IsTemporaryNameOf(name, "kelvmoor.json")) << name;
        EXPECT_EQ(name.rfind("kelvmoor.json.~qnz~", 0), 0u) << name;
        made.insert(name);
    }
    EXPECT_GT(made.size(), 190u) << "names repeat";
    for (const char* person :
         {"kelvmoor.json.tmp-backup", "kelvmoor.json.tmp", "kelvmoor.json.~qnz~", "kelvmoor.json"}) {
        EXPECT_FALSE(Platform::IsTemporaryNameOf(person, "kelvmoor.json")) << person;
    }
}

// An unreadable file moves aside whole as the new one takes its place, under
// a copy name no earlier copy holds; a file another writer put there
// meanwhile is replaced, never moved over a kept one.
TEST(FileReplace, CommitSettingAsideKeepsTheOldFileOnlyWhileItIsTheOneRead) {
    TempFolder temp;
    const auto Identity = [&] {
        Platform::FileIdentity identity;
        const int fd = open((temp / "save").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_TRUE(Platform::IdentifyFile(fd, identity));
        close(fd);
        return identity;
    };
    WriteFileBytes(temp / "save.bad", "an earlier copy");
    WriteFileBytes(temp / "save", std::string(3000, 'd'));
    const Platform::FileIdentity damaged = Identity();
    std::string error;
    std::string kept;
    Platform::ReplacingFile file;
    ASSERT_TRUE(file.Open(temp / "save", error)) << error;
    ASSERT_TRUE(file.Write("new", 3, error)) << error;
    ASSERT_TRUE(file.CommitSettingAside(damaged, kept, error)) << error;
    EXPECT_EQ(kept, temp / "save.bad-2");
    EXPECT_EQ(ReadFileBytes(temp / "save.bad"), "an earlier copy");
    EXPECT_EQ(ReadFileBytes(temp / "save.bad-2"), std::string(3000, 'd'));
    EXPECT_EQ(ReadFileBytes(temp / "save"), "new");

    // The same identity again: the file at the name is another one now.
    Platform::ReplacingFile again;
    ASSERT_TRUE(again.Open(temp / "save", error)) << error;
    ASSERT_TRUE(again.Write("newer", 5, error)) << error;
    ASSERT_TRUE(again.CommitSettingAside(damaged, kept, error)) << error;
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(ReadFileBytes(temp / "save.bad-2"), std::string(3000, 'd'));
    EXPECT_EQ(ReadFileBytes(temp / "save"), "newer");

    // No copy name can be taken (every one is a folder holding files): the
    // old file stays and nothing is replaced.
    for (int number = 1; number <= Platform::kMaxSetAsideNames; number++) {
        const std::string name = Platform::SetAsideName(temp / "save", number);
        fs::remove(name);
        fs::create_directories(name + "/inside");
    }
    Platform::ReplacingFile blocked;
    ASSERT_TRUE(blocked.Open(temp / "save", error)) << error;
    ASSERT_TRUE(blocked.Write("lost", 4, error)) << error;
    EXPECT_FALSE(blocked.CommitSettingAside(Identity(), kept, error));
    EXPECT_EQ(error.rfind("cannot set the old file aside: every name for a copy, ", 0), 0u) << error;
    EXPECT_EQ(blocked.LastError(), error);
    EXPECT_EQ(ReadFileBytes(temp / "save"), "newer");
}
