#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/SetAside.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

ino_t Inode(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

} // namespace

// A file set aside again and again (a fault that recurs at every start) takes
// the first free name each time and never replaces a copy, one of the user's
// own included; past eight copies only the newest is replaced, so the
// earliest stay and the folder does not fill.
TEST(SetAside, CopiesNeverReplaceOneAnotherAndPastEightOnlyTheNewestGoes) {
    TempFolder temp;
    const std::string file = temp / "kelvmoor.json";
    WriteFileBytes(temp / "kelvmoor.json.bad", "an earlier copy");
    for (int run = 1; run <= 10; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        WriteFileBytes(file, "run " + std::to_string(run));
        Platform::SetAsideCopy copy;
        std::string error;
        ASSERT_TRUE(Platform::MoveAside(file, copy, error)) << error;
        const int number = std::min(run + 1, Platform::kMaxSetAsideCopies);
        EXPECT_EQ(copy.path, temp / ("kelvmoor.json.bad-" + std::to_string(number)));
        EXPECT_EQ(copy.replacedNewest, run + 1 > Platform::kMaxSetAsideCopies);
        EXPECT_EQ(copy.Text().find(" (replacing the newest of the 8 copies kept; the earlier ones stay)") !=
                      std::string::npos,
                  copy.replacedNewest)
            << copy.Text();
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    }
    EXPECT_EQ(ReadFileBytes(temp / "kelvmoor.json.bad"), "an earlier copy");
    for (int number = 2; number < Platform::kMaxSetAsideCopies; number++) {
        EXPECT_EQ(ReadFileBytes(Platform::SetAsideName(file, number)), "run " + std::to_string(number - 1));
    }
    EXPECT_EQ(ReadFileBytes(temp / "kelvmoor.json.bad-8"), "run 10");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator()),
              Platform::kMaxSetAsideCopies);
}

// A second name leaves the file in place and costs no copy; behind a link it
// is the target that is kept. Writers setting one file aside at once each
// take a name of their own.
TEST(SetAside, LinkAsideKeepsTheFileInPlaceAndEachWriterGetsItsOwnName) {
    TempFolder temp;
    fs::create_directory(temp / "synced");
    WriteFileBytes(temp / "synced/real.json", "damaged");
    fs::create_symlink("synced/real.json", temp / "s.json");
    Platform::SetAsideCopy copy;
    std::string error;
    ASSERT_TRUE(Platform::LinkAside(temp / "s.json", 0, copy, error)) << error;
    EXPECT_EQ(copy.path, temp / "s.json.bad");
    EXPECT_TRUE(fs::is_symlink(temp / "s.json"));
    EXPECT_EQ(Inode(copy.path), Inode(temp / "synced/real.json"));
    EXPECT_FALSE(Platform::LinkAside(temp / "missing.json", 0, copy, error));

    WriteFileBytes(temp / "shared.json", "damaged");
    std::vector<std::string> names(6);
    std::vector<std::thread> writers;
    for (std::string& name : names) {
        writers.emplace_back([&temp, &name] {
            Platform::SetAsideCopy taken;
            std::string reason;
            if (Platform::LinkAside(temp / "shared.json", 0, taken, reason)) {
                name = taken.path;
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size()) << "two writers took one name";
    for (const std::string& name : names) {
        EXPECT_EQ(Inode(name), Inode(temp / "shared.json")) << name;
    }
}

// Past eight copies a file linked aside again, while the newest copy already
// is that file (a save that failed after its file was kept), leaves the
// newest as it was and no temporary name behind.
TEST(SetAside, LinkingAsideTheFileTheNewestCopyHoldsLeavesNoSecondName) {
    TempFolder temp;
    const std::string file = temp / "tolvane_shared_1.bin";
    for (int number = 1; number < Platform::kMaxSetAsideCopies; number++) {
        WriteFileBytes(Platform::SetAsideName(file, number), "copy " + std::to_string(number));
    }
    WriteFileBytes(file, "the user's save");
    Platform::SetAsideCopy copy;
    std::string error;
    for (int time = 1; time <= 2; time++) {
        SCOPED_TRACE("time " + std::to_string(time));
        ASSERT_TRUE(Platform::LinkAside(file, 0, copy, error)) << error;
        EXPECT_EQ(copy.path, Platform::SetAsideName(file, Platform::kMaxSetAsideCopies));
        EXPECT_EQ(Inode(copy.path), Inode(file));
        EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator()),
                  Platform::kMaxSetAsideCopies + 1)
            << "the file and its eight copies, nothing else";
    }
}
