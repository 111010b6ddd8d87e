#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/SmallFileSystem.h"
#include "SaveTestSupport.h"
#include "SharedSaveStore.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The payload pattern of shared_save_files.py: byte at file offset i is (i * 7 + fill).
void FillPayload(TvSharedSave& record, int fill) {
    for (size_t i = 0; i < sizeof(record.payload); ++i) {
        record.payload[i] = static_cast<uint8_t>((i + 24) * 7 + fill);
    }
}

std::vector<unsigned char> FreshRecordBytes(int slot) {
    TvSharedSave fresh{};
    std::memcpy(fresh.magic, "TVSV", 4);
    fresh.version = 5;
    fresh.size = 66252;
    fresh.slot = slot;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&fresh);
    return {bytes, bytes + sizeof(fresh)};
}

std::vector<unsigned char> RecordBytes(const TvSharedSave* record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    return {bytes, bytes + sizeof(*record)};
}

class SharedSaveStoreTest : public TempWorkingFolder {
protected:
    void MakeSave(int slot, std::vector<std::string> args) {
        fs::create_directory("Save");
        args.insert(args.begin(), {"make", SharedSaveStore::FilePath(slot)});
        RunSaveScript(args);
    }

    SharedSaveStore mStore;
};

TEST_F(SharedSaveStoreTest, FileNamesCountSlotsFromOne) {
    EXPECT_EQ(SharedSaveStore::FilePath(0), "Save/tolvane_shared_1.bin");
    EXPECT_EQ(SharedSaveStore::FilePath(41), "Save/tolvane_shared_42.bin");
    EXPECT_EQ(SharedSaveStore::FilePath(INT_MAX), "Save/tolvane_shared_2147483648.bin");
}

TEST_F(SharedSaveStoreTest, LoadsEveryKnownVersionAndUpgradesIt) {
    struct Case {
        int version;
        int length;
    };
    const Case cases[] = {{1, 180}, {2, 65724}, {3, 66240}, {4, 66248}, {5, 66252}, {5, 70000}};
    for (int slot = 0; slot < static_cast<int>(std::size(cases)); ++slot) {
        const Case& c = cases[slot];
        SCOPED_TRACE("version " + std::to_string(c.version) + ", " + std::to_string(c.length) + " bytes");
        // The file claims another slot: the record must still say the one it was asked for.
        MakeSave(slot, {std::to_string(c.version), "--length", std::to_string(c.length), "--slot", "77", "--generation",
                        std::to_string(100 + slot), "--writer", "2", "--fill", std::to_string(3 + slot)});
        std::vector<unsigned char> expected = ReadBytes(SharedSaveStore::FilePath(slot));
        expected.resize(sizeof(TvSharedSave));
        TvSharedSave header;
        std::memcpy(&header, expected.data(), 24);
        header.version = 5;
        header.size = 66252;
        header.slot = slot;
        std::memcpy(expected.data(), &header, 24);

        LogCapture log;
        const TvSharedSave* record = mStore.Get(slot);
        EXPECT_THAT(log.Messages(), ElementsAre("shared save " + std::to_string(slot) + " loaded (generation " +
                                                std::to_string(100 + slot) + ", last written by dorr)"));
        EXPECT_TRUE(RecordBytes(record) == expected) << "the record is not the file's bytes, zero-padded";
    }
}

TEST_F(SharedSaveStoreTest, RefusesFilesOfNoKnownVersionAndLeavesThemAlone) {
    struct Case {
        const char* name;
        std::vector<std::string> make; // empty: a folder in place of the file
        size_t bytesRead;
    };
    const Case cases[] = {
        {"empty", {"5", "--length", "0"}, 0},
        {"short", {"5", "--length", "100"}, 100},
        {"version 2 with the size of version 1", {"2", "--length", "180", "--size-field", "180"}, 180},
        {"version 4 with the size of version 5", {"4", "--length", "66252", "--size-field", "66252"}, 66252},
        {"size field of version 4 on a version 5 file", {"5", "--size-field", "66248"}, 66252},
        {"one byte short of version 5", {"5", "--length", "66251"}, 66251},
        {"a newer version", {"6", "--length", "70000", "--size-field", "70000"}, 66252},
        {"bad magic", {"5", "--magic", "TVSX"}, 66252},
        {"a folder", {}, 0},
    };
    for (int slot = 0; slot < static_cast<int>(std::size(cases)); ++slot) {
        const Case& c = cases[slot];
        SCOPED_TRACE(c.name);
        if (c.make.empty()) {
            fs::create_directories(SharedSaveStore::FilePath(slot) + "/inside");
        } else {
            MakeSave(slot, c.make);
        }
        const fs::path path = SharedSaveStore::FilePath(slot);
        std::vector<unsigned char> before = c.make.empty() ? std::vector<unsigned char>{} : ReadBytes(path);

        LogCapture log;
        const TvSharedSave* record = mStore.Get(slot);
        EXPECT_THAT(log.Messages(),
                    ElementsAre("warning: shared save " + std::to_string(slot) + " on disk is not version 5 (" +
                                std::to_string(c.bytesRead) + " bytes); starting a new one"));
        EXPECT_TRUE(RecordBytes(record) == FreshRecordBytes(slot)) << "not a fresh record";
        if (c.make.empty()) {
            EXPECT_TRUE(fs::is_directory(path.string() + "/inside"));
        } else {
            EXPECT_TRUE(ReadBytes(path) == before) << "the refused file changed";
        }
    }
}

// A save cut short or written by a newer version is replaced by the next
// commit, as a fresh record; what it held is kept once beside it.
TEST_F(SharedSaveStoreTest, UnreadableFilesAreSetAsideOnceBeforeTheCommitReplacesThem) {
    struct Case {
        const char* file;
        size_t bytesRead;
    };
    const Case cases[] = {{"save-truncated.bin", 1000}, {"save-newer-version.bin", 66252}};
    fs::create_directory("Save");
    for (int slot = 0; slot < static_cast<int>(std::size(cases)); ++slot) {
        const Case& c = cases[slot];
        SCOPED_TRACE(c.file);
        const std::string path = SharedSaveStore::FilePath(slot);
        fs::copy_file(fs::path(QNZ_TEST_SOURCE_DIR) / "host/saves" / c.file, path);
        const std::vector<unsigned char> before = ReadBytes(path);

        LogCapture log;
        EXPECT_TRUE(RecordBytes(mStore.Get(slot)) == FreshRecordBytes(slot));
        mStore.Commit(slot);
        EXPECT_THAT(
            log.Messages(),
            ElementsAre("warning: shared save " + std::to_string(slot) + " on disk is not version 5 (" +
                            std::to_string(c.bytesRead) + " bytes); starting a new one",
                        "warning: shared save " + std::to_string(slot) + " on disk set aside as " + path + ".bad",
                        "shared save " + std::to_string(slot) + " written (generation 0, by none)"));
        EXPECT_TRUE(ReadBytes(path + ".bad") == before);
        EXPECT_TRUE(ReadBytes(path) == FreshRecordBytes(slot));

        fs::remove(path + ".bad");
        mStore.Commit(slot);
        EXPECT_FALSE(fs::exists(path + ".bad")) << "kept once, before the first commit only";
    }
}

TEST_F(SharedSaveStoreTest, MissingFileGivesAFreshRecordSilently) {
    LogCapture log;
    const TvSharedSave* record = mStore.Get(3);
    EXPECT_THAT(log.Messages(), IsEmpty());
    EXPECT_TRUE(RecordBytes(record) == FreshRecordBytes(3));
    EXPECT_FALSE(fs::exists("Save"));
}

TEST_F(SharedSaveStoreTest, NegativeSlotNeverTouchesAFile) {
    // Slot -1 would be number 0: a valid file there must be neither read nor written.
    MakeSave(-1, {"5", "--generation", "9"});
    const std::vector<unsigned char> before = ReadBytes(SharedSaveStore::FilePath(-1));

    LogCapture log;
    TvSharedSave* record = mStore.Get(-1);
    record->generation = 4;
    mStore.Commit(-1);
    EXPECT_EQ(mStore.Get(-1), record) << "slot -1 is cached like any other";
    EXPECT_THAT(log.Messages(), IsEmpty());
    EXPECT_EQ(record->slot, -1);
    EXPECT_TRUE(ReadBytes(SharedSaveStore::FilePath(-1)) == before);
    EXPECT_EQ(fs::directory_iterator("Save")->path().filename(), "tolvane_shared_0.bin") << "no other file appeared";
}

TEST_F(SharedSaveStoreTest, RecordsAreReadOnceAndKeepTheirAddress) {
    TvSharedSave* first = mStore.Get(0);
    first->generation = 12;
    MakeSave(0, {"5", "--generation", "99"});
    std::vector<TvSharedSave*> others;
    for (int slot = 1; slot < 64; ++slot) {
        others.push_back(mStore.Get(slot));
    }

    LogCapture log;
    EXPECT_EQ(mStore.Get(0), first);
    EXPECT_EQ(first->generation, 12u) << "the file written after the first Get was read again";
    EXPECT_THAT(log.Messages(), IsEmpty());
    for (int slot = 1; slot < 64; ++slot) {
        EXPECT_EQ(mStore.Get(slot), others[slot - 1]);
    }
}

TEST_F(SharedSaveStoreTest, CommitWritesTheWholeRecordThroughATemporaryFile) {
    TvSharedSave* record = mStore.Get(0);
    record->generation = 3;
    record->last_writer = 1;
    FillPayload(*record, 5);

    LogCapture log;
    mStore.Commit(0);
    EXPECT_THAT(log.Messages(), ElementsAre("shared save 0 written (generation 3, by kelv)"));
    EXPECT_FALSE(fs::exists("Save/tolvane_shared_1.bin.tmp"));

    auto file = DumpSaveFile("Save/tolvane_shared_1.bin", 5);
    EXPECT_EQ(file["length"], "66252");
    EXPECT_EQ(file["magic"], "TVSV");
    EXPECT_EQ(file["version"], "5");
    EXPECT_EQ(file["size"], "66252");
    EXPECT_EQ(file["generation"], "3");
    EXPECT_EQ(file["last_writer"], "1");
    EXPECT_EQ(file["slot"], "0");
    EXPECT_EQ(file["pattern"], "66228");

    // A second commit replaces the first file.
    record->generation = 4;
    mStore.Commit(0);
    EXPECT_EQ(DumpSaveFile("Save/tolvane_shared_1.bin", 5)["generation"], "4");
}

TEST_F(SharedSaveStoreTest, CommitOfASlotNeverAskedForWritesItsFileBackUpgraded) {
    MakeSave(2, {"3", "--slot", "7", "--generation", "9", "--writer", "2", "--fill", "3"});

    LogCapture log;
    mStore.Commit(2);
    EXPECT_THAT(log.Messages(), ElementsAre("shared save 2 loaded (generation 9, last written by dorr)",
                                            "shared save 2 written (generation 9, by dorr)"));
    auto file = DumpSaveFile("Save/tolvane_shared_3.bin", 3);
    EXPECT_EQ(file["length"], "66252");
    EXPECT_EQ(file["version"], "5");
    EXPECT_EQ(file["size"], "66252");
    EXPECT_EQ(file["slot"], "2");
    EXPECT_EQ(file["generation"], "9");
    EXPECT_EQ(file["last_writer"], "2");
    EXPECT_EQ(file["pattern"], std::to_string(66240 - 24));
    EXPECT_EQ(file["rest_zero"], "1");
}

TEST_F(SharedSaveStoreTest, FailedCommitLeavesTheOldFileWhole) {
    struct Case {
        const char* name;
        void (*prepare)();
        const char* error;
        bool tmpLeft;
    };
    const Case cases[] = {
        {"Save is a file",
         [] {
             fs::remove_all("Save");
             std::ofstream("Save") << "not a folder";
         },
         "ERROR: cannot write Save/tolvane_shared_1.bin.tmp", false},
        {"the temporary name is a folder", [] { fs::create_directories("Save/tolvane_shared_1.bin.tmp/inside"); },
         "ERROR: cannot write Save/tolvane_shared_1.bin.tmp", true},
        {"the file name is a folder",
         [] {
             fs::remove("Save/tolvane_shared_1.bin");
             fs::create_directories("Save/tolvane_shared_1.bin/inside");
         },
         "ERROR: cannot write Save/tolvane_shared_1.bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("Save");
        MakeSave(0, {"5", "--generation", "8", "--fill", "1"});
        SharedSaveStore store;
        store.Get(0)->generation = 9;
        c.prepare();
        const bool hadFile = fs::is_regular_file("Save/tolvane_shared_1.bin");
        const std::vector<unsigned char> before =
            hadFile ? ReadBytes("Save/tolvane_shared_1.bin") : std::vector<unsigned char>{};

        LogCapture log;
        store.Commit(0);
        EXPECT_THAT(log.Messages(), ElementsAre(c.error));
        if (hadFile) {
            EXPECT_TRUE(ReadBytes("Save/tolvane_shared_1.bin") == before) << "the old file changed";
        } else if (fs::is_directory("Save/tolvane_shared_1.bin")) {
            EXPECT_TRUE(fs::exists("Save/tolvane_shared_1.bin/inside"));
        }
        EXPECT_EQ(fs::exists(fs::symlink_status("Save/tolvane_shared_1.bin.tmp")), c.tmpLeft);
    }
}

TEST_F(SharedSaveStoreTest, FullDiskLeavesTheOldFileWhole) {
    SmallFileSystem disk("Save");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "a small file system needs the right to mount one";
    }
    MakeSave(0, {"5", "--generation", "8", "--fill", "1"});
    const std::vector<unsigned char> before = ReadBytes("Save/tolvane_shared_1.bin");
    SharedSaveStore store;
    store.Get(0)->generation = 9;
    disk.Fill();

    LogCapture log;
    store.Commit(0);
    EXPECT_THAT(log.Messages(), ElementsAre("ERROR: cannot write Save/tolvane_shared_1.bin"));
    EXPECT_TRUE(ReadBytes("Save/tolvane_shared_1.bin") == before) << "the old file changed";
    EXPECT_FALSE(fs::exists(fs::symlink_status("Save/tolvane_shared_1.bin.tmp")));
}

// A save kept elsewhere behind a symbolic link keeps receiving the commits; a
// link or FIFO at the temporary name is removed, never written through or
// waited on; a FIFO at the save's name reads as no save.
TEST_F(SharedSaveStoreTest, LinksAndFifosNeverRedirectOrHangACommit) {
    fs::create_directories("Save");
    fs::create_directories("synced");
    MakeSave(0, {"5", "--generation", "4", "--fill", "2"});
    fs::rename("Save/tolvane_shared_1.bin", "synced/one.bin");
    fs::create_symlink("../synced/one.bin", "Save/tolvane_shared_1.bin");
    std::ofstream("outside") << "untouched";
    fs::create_symlink("../outside", "synced/one.bin.tmp");

    {
        LogCapture log;
        mStore.Get(0)->generation = 5;
        mStore.Commit(0);
        EXPECT_THAT(log.Messages(), ElementsAre("shared save 0 loaded (generation 4, last written by none)",
                                                "shared save 0 written (generation 5, by none)"));
    }
    EXPECT_TRUE(fs::is_symlink("Save/tolvane_shared_1.bin"));
    EXPECT_EQ(DumpSaveFile("synced/one.bin", 0)["generation"], "5");
    EXPECT_EQ(ReadBytes("outside"), std::vector<unsigned char>({'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'}));
    EXPECT_TRUE(fs::is_symlink("synced/one.bin.tmp")) << "a file of the user's beside the target stays";
    EXPECT_EQ(std::distance(fs::directory_iterator("synced"), fs::directory_iterator()), 2);

    ASSERT_EQ(mkfifo("Save/tolvane_shared_2.bin", 0600), 0);
    ASSERT_EQ(mkfifo("Save/tolvane_shared_3.bin.tmp", 0600), 0);
    LogCapture log;
    EXPECT_EQ(mStore.Get(1)->generation, 0u) << "a FIFO is no save";
    mStore.Commit(1);
    mStore.Commit(2);
    EXPECT_THAT(log.Messages(),
                ElementsAre("warning: shared save 1 on disk is not version 5 (0 bytes); starting a new one",
                            "ERROR: cannot write Save/tolvane_shared_2.bin",
                            "shared save 2 written (generation 0, by none)"));
    EXPECT_TRUE(fs::is_fifo("Save/tolvane_shared_2.bin"));
    EXPECT_EQ(fs::file_size("Save/tolvane_shared_3.bin"), 66252u);
}

} // namespace
