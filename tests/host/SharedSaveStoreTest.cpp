/*
 * Exercises a store that caches one 66252-byte shared save record per slot, loads it from a
 * numbered file under Save and writes it back on commit. The usual path is that a script prepares
 * the file, Get loads or creates the record, the test edits it through the returned pointer, and
 * Commit puts it on disk. The outcome is then checked in the captured log lines and in the bytes
 * on disk. Since a slot stays cached in its store, a file has to be prepared before the first Get
 * or Commit of its slot.
 */
#include <climits>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/SmallFileSystem.h"
#include "support/TextLines.h"
#include "SaveTestSupport.h"
#include "SharedSaveStore.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The payload pattern of shared_save_files.py: byte at file offset i is (i * 7 + fill).
void FillPayload(TvSharedSave& record, int fill) {
    for (size_t i = 0; i < sizeof(record.payload); ++i) {
        // The index is shifted by 24 because the payload follows a 24-byte header and the pattern
        // counts from the start of the file. With fill 5, payload byte 0 is 24 * 7 + 5 = 173, and
        // byte 13 is 37 * 7 + 5 = 264, which the cast wraps to 8.
        record.payload[i] = static_cast<uint8_t>((i + 24) * 7 + fill);
    }
}

// Builds the bytes a slot must hold when no usable file exists: the four fields below are set and
// the rest, generation, last_writer and payload included, is zero. Tests compare whole records
// with it, so a single byte carried over from a refused file shows up.
std::vector<unsigned char> FreshRecordBytes(int slot) {
    TvSharedSave fresh{};
    std::memcpy(fresh.magic, "TVSV", 4);
    fresh.version = 5;
    fresh.size = 66252;
    fresh.slot = slot;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&fresh);
    // Pointers do not convert to unsigned char, so these braces pick the iterator-range
    // constructor and copy the record's bytes.
    return {bytes, bytes + sizeof(fresh)};
}

// The names in the folder of the program's temporary form: what writers left behind.
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
    std::vector<std::string> names;
    // With an error_code the iterator becomes an empty range, without throwing, when the folder
    // cannot be opened. FailedCommitLeavesTheOldFileWhole needs this, because in one of its cases
    // Save is a plain file.
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        // The marker is looked for anywhere in the name, since it sits between the save's name and
        // a suffix, as in tolvane_shared_1.bin.~qnz~Ab3dE9.
        if (entry.path().filename().string().find(".~qnz~") != std::string::npos) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// Copies the record out, so the result is a snapshot that later edits through the store's pointer
// do not change.
std::vector<unsigned char> RecordBytes(const TvSharedSave* record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    return {bytes, bytes + sizeof(*record)};
}

// GoogleTest builds a new fixture object for each test, so mStore starts without cached slots
// every time. Inside one test a slot is read once, which is why the table-driven tests give each
// case its own slot or its own store.
class SharedSaveStoreTest : public TempWorkingFolder {
protected:
    // Takes args by value so that the command and the path can be put in front. Slot 0 with {"5",
    // "--length", "0"} runs the script with: make Save/tolvane_shared_1.bin 5 --length 0.
    void MakeSave(int slot, std::vector<std::string> args) {
        // An existing folder is no error here, so a test may make several saves in a row.
        fs::create_directory("Save");
        args.insert(args.begin(), {"make", SharedSaveStore::FilePath(slot)});
        RunSaveScript(args);
    }

    SharedSaveStore mStore;
};

TEST_F(SharedSaveStoreTest, FileNamesCountSlotsFromOne) {
    EXPECT_EQ(SharedSaveStore::FilePath(0), "Save/tolvane_shared_1.bin");
    EXPECT_EQ(SharedSaveStore::FilePath(41), "Save/tolvane_shared_42.bin");
    // 2147483647 + 1 does not fit in an int, so the number in the name has to be computed in a
    // wider type; the same addition in int would overflow.
    EXPECT_EQ(SharedSaveStore::FilePath(INT_MAX), "Save/tolvane_shared_2147483648.bin");
}

TEST_F(SharedSaveStoreTest, LoadsEveryKnownVersionAndUpgradesIt) {
    struct Case {
        int version;
        int length;
    };
    // Each version is paired with the one file length that belongs to it. The position in the
    // table is also the slot, and it varies generation and fill, so a record mixed up with its
    // neighbour would not match.
    const Case cases[] = {{1, 180}, {2, 65724}, {3, 66240}, {4, 66248}, {5, 66252}};
    for (int slot = 0; slot < static_cast<int>(std::size(cases)); ++slot) {
        const Case& c = cases[slot];
        SCOPED_TRACE("version " + std::to_string(c.version) + ", " + std::to_string(c.length) + " bytes");
        // The file claims another slot: the record must still say the one it was asked for.
        MakeSave(slot, {std::to_string(c.version), "--length", std::to_string(c.length), "--slot", "77", "--generation",
                        std::to_string(100 + slot), "--writer", "2", "--fill", std::to_string(3 + slot)});
        std::vector<unsigned char> expected = ReadBytes(SharedSaveStore::FilePath(slot));
        // The expected record is derived from the file itself. Resizing appends zeros: the 180
        // bytes of version 1 gain 66072 of them to reach 66252.
        expected.resize(sizeof(TvSharedSave));
        TvSharedSave header;
        // Just the 24 header bytes are copied in and back out. Generation and last_writer
        // therefore keep the file's values, while version, size and slot take those of an upgraded
        // record.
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
        size_t fileSize;
    };
    // Magic, version, size field and real length must all agree. A version 2 header that gives 180
    // in a file of 180 bytes is refused, although 180 is right for version 1. The last column is
    // the length the warning must report, 0 for a folder.
    const Case cases[] = {
        {"empty", {"5", "--length", "0"}, 0},
        {"short", {"5", "--length", "100"}, 100},
        {"version 2 with the size of version 1", {"2", "--length", "180", "--size-field", "180"}, 180},
        {"version 4 with the size of version 5", {"4", "--length", "66252", "--size-field", "66252"}, 66252},
        {"size field of version 4 on a version 5 file", {"5", "--size-field", "66248"}, 66252},
        {"one byte short of version 5", {"5", "--length", "66251"}, 66251},
        {"a newer version", {"6", "--length", "70000", "--size-field", "70000"}, 70000},
        {"version 5 with more after the record", {"5", "--length", "70000"}, 70000},
        {"version 1 with one byte more", {"1", "--length", "181"}, 181},
        {"version 4 with one byte less", {"4", "--length", "66247"}, 66247},
        {"bad magic", {"5", "--magic", "TVSX"}, 66252},
        {"a folder", {}, 0},
    };
    for (int slot = 0; slot < static_cast<int>(std::size(cases)); ++slot) {
        const Case& c = cases[slot];
        SCOPED_TRACE(c.name);
        if (c.make.empty()) {
            // The inner folder gives the check at the end something to find; it would be gone if
            // the store had cleared the path.
            fs::create_directories(SharedSaveStore::FilePath(slot) + "/inside");
        } else {
            MakeSave(slot, c.make);
        }
        const fs::path path = SharedSaveStore::FilePath(slot);
        // Read before Get, so that the comparison at the end covers whatever the load might do to
        // the file. A folder has no bytes to compare.
        std::vector<unsigned char> before = c.make.empty() ? std::vector<unsigned char>{} : ReadBytes(path);

        LogCapture log;
        const TvSharedSave* record = mStore.Get(slot);
        EXPECT_THAT(log.Messages(),
                    ElementsAre("warning: shared save " + std::to_string(slot) + " on disk is not version 5 (" +
                                std::to_string(c.fileSize) + " bytes); starting a new one"));
        EXPECT_TRUE(RecordBytes(record) == FreshRecordBytes(slot)) << "not a fresh record";
        if (c.make.empty()) {
            EXPECT_TRUE(fs::is_directory(path.string() + "/inside"));
        } else {
            EXPECT_TRUE(ReadBytes(path) == before) << "the refused file changed";
        }
    }
}

// A save cut short, longer than its record or written by a newer version is
// replaced by the next commit, as a fresh record; what it held is kept once
// beside it, whole. The messages give the file's own size.
TEST_F(SharedSaveStoreTest, UnreadableFilesAreSetAsideOnceBeforeTheCommitReplacesThem) {
    struct Case {
        const char* name;
        const char* file;              // a file of tests/host/saves, or
        std::vector<std::string> make; // the arguments of the script's "make"
        size_t fileSize;
    };
    const Case cases[] = {
        {"truncated", "save-truncated.bin", {}, 1000},
        {"newer version", "save-newer-version.bin", {}, 70000},
        {"version 5 and a tail", nullptr, {"5", "--length", "70000", "--generation", "7"}, 70000},
        {"version 3 and one byte", nullptr, {"3", "--length", "66241"}, 66241},
    };
    fs::create_directory("Save");
    for (int slot = 0; slot < static_cast<int>(std::size(cases)); ++slot) {
        const Case& c = cases[slot];
        SCOPED_TRACE(c.name);
        const std::string path = SharedSaveStore::FilePath(slot);
        if (c.file != nullptr) {
            fs::copy_file(fs::path(QNZ_TEST_SOURCE_DIR) / "host/saves" / c.file, path);
        } else {
            MakeSave(slot, c.make);
        }
        const std::vector<unsigned char> before = ReadBytes(path);
        // Confirms the prepared file before the store sees it, since the warning expected below
        // quotes this size.
        ASSERT_EQ(before.size(), c.fileSize);

        // A copy set aside at an earlier start stays: this one takes the next name.
        std::ofstream(path + ".bad") << "an earlier copy";
        LogCapture log;
        EXPECT_TRUE(RecordBytes(mStore.Get(slot)) == FreshRecordBytes(slot));
        // Get has only warned so far. The old file is moved aside in this commit, ahead of the
        // write, which is the order the three messages must show.
        mStore.Commit(slot);
        EXPECT_THAT(
            log.Messages(),
            ElementsAre("warning: shared save " + std::to_string(slot) + " on disk is not version 5 (" +
                            std::to_string(c.fileSize) + " bytes); starting a new one",
                        "warning: shared save " + std::to_string(slot) + " on disk set aside as " + path + ".bad-2",
                        "shared save " + std::to_string(slot) + " written (generation 0, by none)"));
        EXPECT_TRUE(ReadBytes(path + ".bad-2") == before);
        // The text "an earlier copy" is 15 bytes long; another size would mean that the older copy
        // had been overwritten.
        EXPECT_EQ(ReadBytes(path + ".bad").size(), 15u);
        EXPECT_TRUE(ReadBytes(path) == FreshRecordBytes(slot));

        // With the copy out of the way, the second commit is a real check: the path now holds a
        // valid record, so nothing has to be set aside and the name must stay free.
        fs::remove(path + ".bad-2");
        mStore.Commit(slot);
        EXPECT_FALSE(fs::exists(path + ".bad-2")) << "kept once, before the first commit only";
    }
}

// A commit removes what an interrupted commit of its own left (a temporary
// file of the program's form, not written for a minute), names it, and
// leaves every other name alone, a user's copy among them.
TEST_F(SharedSaveStoreTest, CommitsClearOnlyTheirOwnLeftoversAndSayWhich) {
    fs::create_directory("Save");
    const std::string path = SharedSaveStore::FilePath(0);
    const std::string leftover = path + ".~qnz~Ab3dE9";
    // All four files get the same content and age, so the name alone decides which one goes. Only
    // the first has the program's temporary form.
    for (const std::string& name : {leftover, path + ".tmp-mycopy", path + ".tmp", path + ".tmp-a1b2c3"}) {
        std::ofstream(name) << "half a save";
        // Access and modification time both go back 3600 seconds, far beyond the minute a leftover
        // must have rested. A younger file could belong to a commit still running in another
        // process.
        const timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), old, 0), 0);
    }
    LogCapture log;
    mStore.Commit(0);
    EXPECT_THAT(log.Messages(),
                ElementsAre("shared save 0: removed " + leftover + ", left by a write that was cut short",
                            "shared save 0 written (generation 0, by none)"));
    EXPECT_FALSE(fs::exists(leftover));
    for (const std::string& name : {path + ".tmp-mycopy", path + ".tmp", path + ".tmp-a1b2c3"}) {
        EXPECT_TRUE(fs::exists(name)) << name;
    }
}

TEST_F(SharedSaveStoreTest, MissingFileGivesAFreshRecordSilently) {
    LogCapture log;
    const TvSharedSave* record = mStore.Get(3);
    EXPECT_THAT(log.Messages(), IsEmpty());
    EXPECT_TRUE(RecordBytes(record) == FreshRecordBytes(3));
    // Get builds the record in memory and must not create the folder. A commit creates it when
    // needed, as the tests that commit without calling MakeSave first depend on.
    EXPECT_FALSE(fs::exists("Save"));
}

TEST_F(SharedSaveStoreTest, NegativeSlotNeverTouchesAFile) {
    // Slot -1 would be number 0: a valid file there must be neither read nor written.
    MakeSave(-1, {"5", "--generation", "9"});
    const std::vector<unsigned char> before = ReadBytes(SharedSaveStore::FilePath(-1));

    LogCapture log;
    TvSharedSave* record = mStore.Get(-1);
    // The prepared file has generation 9, so a commit that did write this record would change the
    // bytes compared below.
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
    // This file appears after slot 0 is cached. A second read would bring in generation 99 in
    // place of the 12 set through the pointer.
    MakeSave(0, {"5", "--generation", "99"});
    std::vector<TvSharedSave*> others;
    // Sixty-three more slots make the store grow. If growing moved the records, first and the
    // pointers collected here would dangle.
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
    // The number in last_writer is logged as a name: 1 is kelv, 2 is dorr and 0 is none.
    EXPECT_THAT(log.Messages(), ElementsAre("shared save 0 written (generation 3, by kelv)"));
    EXPECT_FALSE(fs::exists("Save/tolvane_shared_1.bin.tmp"));

    // The second argument is the fill to check the payload against, so it has to equal the 5 given
    // to FillPayload above.
    auto file = DumpSaveFile("Save/tolvane_shared_1.bin", 5);
    EXPECT_EQ(file["length"], "66252");
    EXPECT_EQ(file["magic"], "TVSV");
    EXPECT_EQ(file["version"], "5");
    EXPECT_EQ(file["size"], "66252");
    EXPECT_EQ(file["generation"], "3");
    EXPECT_EQ(file["last_writer"], "1");
    EXPECT_EQ(file["slot"], "0");
    // 66252 - 24 = 66228, so the pattern holds for the whole payload.
    EXPECT_EQ(file["pattern"], "66228");

    // A second commit replaces the first file.
    record->generation = 4;
    // The pointer from the first Get still refers to the cached record, so editing it is enough
    // and no new Get is needed before committing.
    mStore.Commit(0);
    EXPECT_EQ(DumpSaveFile("Save/tolvane_shared_1.bin", 5)["generation"], "4");
}

TEST_F(SharedSaveStoreTest, CommitOfASlotNeverAskedForWritesItsFileBackUpgraded) {
    MakeSave(2, {"3", "--slot", "7", "--generation", "9", "--writer", "2", "--fill", "3"});

    LogCapture log;
    // No Get came before, so Commit has to load the slot itself; writing a fresh record here would
    // wipe the file's generation 9. The log must show the load ahead of the write.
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
    // A version 3 file has 66240 bytes, 24 of them header, so 66216 payload bytes carry the
    // pattern. The 12 bytes added to reach 66252 must be zero, which rest_zero reports.
    EXPECT_EQ(file["pattern"], std::to_string(66240 - 24));
    EXPECT_EQ(file["rest_zero"], "1");
}

TEST_F(SharedSaveStoreTest, FailedCommitLeavesTheOldFileWhole) {
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer.
        void (*prepare)();
        const char* error;
    };
    const Case cases[] = {
        {"Save is a file",
         [] {
             fs::remove_all("Save");
             std::ofstream("Save") << "not a folder";
         },
         "ERROR: cannot write Save/tolvane_shared_1.bin (Not a directory)"},
        {"the file name is a folder",
         [] {
             fs::remove("Save/tolvane_shared_1.bin");
             // The inner folder lets the test see that the failed commit removed nothing from the
             // folder in its way.
             fs::create_directories("Save/tolvane_shared_1.bin/inside");
         },
         "ERROR: cannot write Save/tolvane_shared_1.bin (Is a directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("Save");
        MakeSave(0, {"5", "--generation", "8", "--fill", "1"});
        // Each case needs a store of its own: one shared by both would still hold slot 0 from the
        // first case and would not read the new file.
        SharedSaveStore store;
        store.Get(0)->generation = 9;
        // The path is spoiled after Get, so the load succeeds and only the commit meets the
        // obstacle.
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
        EXPECT_THAT(TemporaryFiles("Save"), IsEmpty()) << "a temporary file that could not become the save stays";
    }
}

TEST_F(SharedSaveStoreTest, FullDiskLeavesTheOldFileWhole) {
    // Mounted before the save is made, because a mount hides what the folder already holds and the
    // save has to lie on the small disk.
    SmallFileSystem disk("Save");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "a small file system needs the right to mount one";
    }
    MakeSave(0, {"5", "--generation", "8", "--fill", "1"});
    const std::vector<unsigned char> before = ReadBytes("Save/tolvane_shared_1.bin");
    SharedSaveStore store;
    store.Get(0)->generation = 9;
    // Filled this late because the old save must first be written in full and loaded. The commit
    // is then the first step to run out of space.
    disk.Fill();

    LogCapture log;
    store.Commit(0);
    EXPECT_THAT(log.Messages(), ElementsAre("ERROR: cannot write Save/tolvane_shared_1.bin (No space left on device)"));
    EXPECT_TRUE(ReadBytes("Save/tolvane_shared_1.bin") == before) << "the old file changed";
    EXPECT_THAT(TemporaryFiles("Save"), IsEmpty());
}

// A save kept elsewhere behind a symbolic link keeps receiving the commits; a
// link or FIFO at the older temporary name is never written through or waited
// on; a FIFO at the save's name reads as no save.
TEST_F(SharedSaveStoreTest, LinksAndFifosNeverRedirectOrHangACommit) {
    fs::create_directories("Save");
    fs::create_directories("synced");
    MakeSave(0, {"5", "--generation", "4", "--fill", "2"});
    fs::rename("Save/tolvane_shared_1.bin", "synced/one.bin");
    // A relative link target is resolved from the folder that holds the link, hence the leading
    // "..". The rename above has freed the save's name for it.
    fs::create_symlink("../synced/one.bin", "Save/tolvane_shared_1.bin");
    std::ofstream("outside") << "untouched";
    // A writer that opened one.bin.tmp would follow this link and overwrite the file outside,
    // whose content is checked after the commit.
    fs::create_symlink("../outside", "synced/one.bin.tmp");

    {
        // The inner scope ends this capture before the second one further down begins, so each
        // sees its own messages.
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
    // The two entries are one.bin and the link one.bin.tmp. A temporary file left beside the real
    // target would make three.
    EXPECT_EQ(std::distance(fs::directory_iterator("synced"), fs::directory_iterator()), 2);

    // A plain open of a FIFO waits for the other end, so a store that opened either name that way
    // would hang here. The first FIFO takes the save name of slot 1, the second the .tmp name of
    // slot 2.
    ASSERT_EQ(mkfifo("Save/tolvane_shared_2.bin", 0600), 0);
    ASSERT_EQ(mkfifo("Save/tolvane_shared_3.bin.tmp", 0600), 0);
    LogCapture log;
    EXPECT_EQ(mStore.Get(1)->generation, 0u) << "a FIFO is no save";
    mStore.Commit(1);
    mStore.Commit(2);
    EXPECT_THAT(log.Messages(),
                ElementsAre("warning: shared save 1 on disk is not version 5 (0 bytes); starting a new one",
                            "ERROR: cannot write Save/tolvane_shared_2.bin (not a regular file)",
                            "shared save 2 written (generation 0, by none)"));
    EXPECT_TRUE(fs::is_fifo("Save/tolvane_shared_2.bin"));
    EXPECT_EQ(fs::file_size("Save/tolvane_shared_3.bin"), 66252u);
}

// Two processes committing the same slot in one folder, as two tolvane in
// one program folder do on every transfer: every commit of each is written,
// the file is at every moment a whole record of one of them (a third process
// reads it meanwhile), and no temporary file is left.
TEST_F(SharedSaveStoreTest, TwoProcessesCommittingOneSlotNeverSpoilEachOther) {
    constexpr int kCommits = 150;
    // Runs in a forked child and leaves through _exit on both paths, so the child neither returns
    // into the test body nor runs the parent's exit handlers.
    const auto writer = [](int kind) {
        // A process of its own: the log goes to its own file.
        const std::string out = "writer" + std::to_string(kind) + ".log";
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
            _exit(2);
        }
        SharedSaveStore store;
        TvSharedSave* record = store.Get(0);
        record->last_writer = kind;
        FillPayload(*record, kind);
        for (int i = 1; i <= kCommits; ++i) {
            // The generation names its writer: commit 7 of kind 2 is 200007, and 200007 / 100000
            // gives 2 again. With 150 commits the two ranges stay far apart.
            record->generation = static_cast<uint32_t>(kind * 100000 + i);
            store.Commit(0);
        }
        // _exit does not flush stdio, so without this the last buffered messages would be lost and
        // the commit count would come up short.
        std::fflush(stdout);
        _exit(0);
    };
    // fork copies unwritten stdout buffers. Without this flush a child could write the parent's
    // pending output into its own log.
    std::fflush(stdout);
    std::vector<pid_t> writers;
    for (const int kind : {1, 2}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            writer(kind);
        }
        writers.push_back(pid);
    }

    // A whole record of one writer: its kind, its payload pattern and a generation of its own.
    const auto whole = [](const std::vector<unsigned char>& bytes) {
        if (bytes.size() != sizeof(TvSharedSave)) {
            return false;
        }
        TvSharedSave read;
        std::memcpy(&read, bytes.data(), sizeof(read));
        // The two fills differ by one, so the payloads differ in every byte; the first is 169 for
        // kind 1 and 170 for kind 2. A file mixed from both writers therefore fails the
        // comparison.
        TvSharedSave expected{};
        FillPayload(expected, read.last_writer);
        return (read.last_writer == 1 || read.last_writer == 2) &&
               read.generation / 100000 == static_cast<uint32_t>(read.last_writer) &&
               std::memcmp(read.payload, expected.payload, sizeof(read.payload)) == 0;
    };
    int reads = 0;
    int broken = 0;
    std::vector<pid_t> running = writers;
    while (!running.empty()) {
        std::error_code ec;
        // Until the first commit lands there is no save, and that must not count as a broken read.
        if (fs::exists(SharedSaveStore::FilePath(0), ec)) {
            reads++;
            broken += whole(ReadBytes(SharedSaveStore::FilePath(0))) ? 0 : 1;
        }
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            // With WNOHANG the call returns 0 while the child runs, so the loop goes straight back
            // to reading the file. A finished child leaves the list and is not waited for again.
            if (waitpid(*it, &status, WNOHANG) == *it) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    }
    EXPECT_EQ(broken, 0) << "of " << reads << " reads during the commits";
    EXPECT_TRUE(whole(ReadBytes(SharedSaveStore::FilePath(0))));
    for (const int kind : {1, 2}) {
        SCOPED_TRACE("writer " + std::to_string(kind));
        const std::string log = ReadFileBytes("writer" + std::to_string(kind) + ".log");
        const std::regex written(std::string("^shared save 0 written \\(generation [0-9]+, by ") +
                                 (kind == 1 ? "kelv" : "dorr") + "\\)$");
        int commits = 0;
        for (std::string line : Lines(log)) {
            // Cuts the line after the seven characters of "[host] ", because the pattern must
            // match from the start of the message.
            line = line.substr(line.find("[host] ") + 7);
            commits += std::regex_match(line, written) ? 1 : 0;
            EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
        }
        // Matching lines are counted, not listed, because a log may also hold a load message when
        // the other process committed first.
        EXPECT_EQ(commits, kCommits);
    }
    EXPECT_THAT(TemporaryFiles("Save"), IsEmpty());
}

} // namespace
