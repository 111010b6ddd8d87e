// Shared saves through the real tolvane: Python's struct writes the files the
// plug-ins load and reads back the ones they commit; the plug-ins read the
// records by their byte offsets.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/WaitFor.h"
#include "TolvaneRun.h"

namespace fs = std::filesystem;

namespace {

const std::string kScript = std::string(QNZ_TEST_SOURCE_DIR) + "/host/shared_save_files.py";

// Runs the save file script; its standard output.
std::string SaveScript(const std::string& arguments) {
    // The command is one string for a shell: the script path is quoted here, while the arguments
    // go in as they are, so that they split into words. Callers quote their own paths.
    const std::string command = kSystemPython + " '" + kScript + "' " + arguments;
    int exitCode = -1;
    const std::string output = CommandOutput(command, &exitCode);
    // EXPECT rather than ASSERT, because ASSERT can only return from a void function. The test is
    // marked failed and the caller goes on with the output there is.
    EXPECT_EQ(exitCode, 0) << command;
    return output;
}

void MakeSave(const TolvaneStage& stage, int slot, const std::string& arguments) {
    fs::create_directories(stage.Folder() + "/Save");
    // File names count from 1 and slots from 0: slot 0 is tolvane_shared_1.bin, and slot -1 would
    // be tolvane_shared_0.bin.
    SaveScript("make '" + stage.Folder() + "/Save/tolvane_shared_" + std::to_string(slot + 1) + ".bin' " + arguments);
}

// Splits each line at its first '='; lines without one are dropped. When the pattern is to be
// checked, fill must be the value the record was last filled with.
std::map<std::string, std::string> DumpSave(const std::string& path, int fill) {
    std::map<std::string, std::string> fields;
    std::stringstream lines(SaveScript("dump '" + path + "' --fill " + std::to_string(fill)));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return fields;
}

// A file that cannot be opened gives an empty string, so a wait loop may poll a log that does not
// exist yet.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fields of an engine's "save_get(slot) -> ..." trace line, with "ptr" for the record's address.
std::map<std::string, std::string> SaveTrace(const TolvaneRun& run, const std::string& key, int slot) {
    std::map<std::string, std::string> fields;
    const std::string prefix = key + " save_get(" + std::to_string(slot) + ") -> ";
    const int index = run.FindTrace(prefix);
    // No such trace line: the map stays empty, and a caller that looks up a field with [] compares
    // an empty string with the value it expects.
    if (index < 0) {
        return fields;
    }
    std::stringstream words(run.mTrace[index].substr(prefix.size()));
    std::string word;
    // The address comes first and has no key of its own; the words after it are key=value pairs.
    words >> fields["ptr"];
    while (words >> word) {
        const size_t equals = word.find('=');
        fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return fields;
}

// Matches the part anywhere in the message, so a part that ends in a slot number needs a trailing
// space: "shared save 1" is also found in "shared save 10 loaded".
std::vector<std::string> MessagesAbout(const TolvaneRun& run, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& m : run.mMessages) {
        if (m.find(part) != std::string::npos) {
            found.push_back(m);
        }
    }
    return found;
}

} // namespace

// One run covers the whole table. The case at index i uses slot i, so its place in the table fixes
// its file name, its save_get call and the number in its message; a new case belongs at the end,
// or the numbers below it must move too.
TEST(SharedSaveRun, EveryKnownVersionLoadsAndEverythingElseStartsAFreshRecord) {
    struct Case {
        const char* mName;
        std::string mMake; // arguments of "make", empty for no file
        // The fill that save_get is asked to look for. For a file that should load it is the fill
        // the file was made with.
        int mFill;
        // Expected trace fields, kept as text because the trace is text. A fresh record shows 0
        // for all three.
        std::string mGeneration, mWriter, mPattern;
        // The one log line expected about the slot; empty when there must be none.
        std::string mMessage;
    };
    // The pattern is the number of payload bytes that came from the file. Version 5 has 66228 of
    // them in 66252 bytes, so 24 bytes are not payload. Older versions bring fewer, 156 for
    // version 1, and rest_zero checks that what follows them is zero. A writer of 1 is logged as
    // kelv, 2 as dorr and 9 as none.
    const std::vector<Case> cases = {
        {"version 1", "1 --slot 77 --generation 100 --writer 2 --fill 3", 3, "100", "2", "156",
         "shared save 0 loaded (generation 100, last written by dorr)"},
        {"version 2", "2 --generation 101 --writer 1 --fill 4", 4, "101", "1", "65700",
         "shared save 1 loaded (generation 101, last written by kelv)"},
        {"version 3", "3 --generation 102 --writer 9 --fill 5", 5, "102", "9", "66216",
         "shared save 2 loaded (generation 102, last written by none)"},
        {"version 4", "4 --generation 103 --writer 2 --fill 6", 6, "103", "2", "66224",
         "shared save 3 loaded (generation 103, last written by dorr)"},
        {"version 5", "5 --generation 104 --writer 1 --fill 7", 7, "104", "1", "66228",
         "shared save 4 loaded (generation 104, last written by kelv)"},
        {"version 5 and more", "5 --length 70000 --generation 105 --writer 1 --fill 8", 3, "0", "0", "0",
         "warning: shared save 5 on disk is not version 5 (70000 bytes); starting a new one"},
        {"180 bytes saying version 2", "2 --length 180 --size-field 180 --generation 9", 3, "0", "0", "0",
         "warning: shared save 6 on disk is not version 5 (180 bytes); starting a new one"},
        {"size field 66248 in 66252 bytes", "5 --size-field 66248 --generation 9", 3, "0", "0", "0",
         "warning: shared save 7 on disk is not version 5 (66252 bytes); starting a new one"},
        {"empty file", "5 --length 0", 3, "0", "0", "0",
         "warning: shared save 8 on disk is not version 5 (0 bytes); starting a new one"},
        {"bad magic", "5 --magic TVSX --generation 9", 3, "0", "0", "0",
         "warning: shared save 9 on disk is not version 5 (66252 bytes); starting a new one"},
        {"a folder", "", 3, "0", "0", "0",
         "warning: shared save 10 on disk is not version 5 (0 bytes); starting a new one"},
        {"no file", "", 3, "0", "0", "0", ""},
    };
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    std::string gets;
    for (size_t slot = 0; slot < cases.size(); slot++) {
        if (!cases[slot].mMake.empty()) {
            MakeSave(stage, static_cast<int>(slot), cases[slot].mMake);
        }
        // Builds one script for all slots, "save_get(0,3);save_get(1,4);" and so on. A slot
        // without a file is asked for as well.
        gets += "save_get(" + std::to_string(slot) + "," + std::to_string(cases[slot].mFill) + ");";
    }
    // Slot 10, the "a folder" case: a folder stands where the file name of that slot points.
    fs::create_directories(stage.Folder() + "/Save/tolvane_shared_11.bin/inside");
    // What slot -1 would read, were it ever read.
    MakeSave(stage, -1, "5 --generation 55");
    // The file of slot 0 is version 1, so a load that wrote the upgraded record back would change
    // these bytes.
    const std::string before = Bytes(stage.Folder() + "/Save/tolvane_shared_1.bin");

    const TolvaneRun run = stage.Run({}, {{"FX_KELV_ON_INIT", gets + "save_get(-1)"},
                                          {"FX_DORR_ON_INIT", "save_get(0,3)"},
                                          {"FX_KELV_SCRIPT", "1:ret(2)"}});
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    for (size_t slot = 0; slot < cases.size(); slot++) {
        const Case& c = cases[slot];
        SCOPED_TRACE(c.mName);
        // Not const, because [] is used below: a field missing from the trace reads as an empty
        // string and fails its own check, and the loop goes on to the other cases.
        std::map<std::string, std::string> record = SaveTrace(run, "kelv", static_cast<int>(slot));
        EXPECT_EQ(record["magic"], "TVSV");
        EXPECT_EQ(record["version"], "5");
        EXPECT_EQ(record["size"], "66252");
        EXPECT_EQ(record["slot"], std::to_string(slot)) << "the asked slot, whatever the file says";
        EXPECT_EQ(record["generation"], c.mGeneration);
        EXPECT_EQ(record["writer"], c.mWriter);
        EXPECT_EQ(record["pattern"], c.mPattern);
        EXPECT_EQ(record["rest_zero"], "1");
        // The space after the number keeps the messages of slots 10 and 11 out of those of slot 1.
        const std::vector<std::string> messages = MessagesAbout(run, "shared save " + std::to_string(slot) + " ");
        if (c.mMessage.empty()) {
            EXPECT_TRUE(messages.empty()) << run.mLog;
        } else {
            EXPECT_EQ(messages, std::vector<std::string>{c.mMessage}) << run.mLog;
        }
    }
    // Loaded once; both engines get the one record.
    EXPECT_EQ(SaveTrace(run, "dorr", 0)["ptr"], SaveTrace(run, "kelv", 0)["ptr"]);
    // tolvane_shared_0.bin holds generation 55, so a 0 here shows that the file was left alone.
    std::map<std::string, std::string> fresh = SaveTrace(run, "kelv", -1);
    EXPECT_EQ(fresh["slot"], "-1");
    EXPECT_EQ(fresh["generation"], "0") << "slot -1 never reads a file";
    EXPECT_TRUE(MessagesAbout(run, "shared save -1").empty());
    EXPECT_EQ(Bytes(stage.Folder() + "/Save/tolvane_shared_1.bin"), before) << "loading writes nothing";
}

TEST(SharedSaveRun, CommittedRecordsTravelWithTransfersAndReadBackInPython) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    // The arguments of save_write are slot, generation, writer and fill. kelv commits generation
    // 42 with fill 9 before it transfers; dorr looks at the record when it resumes and only then
    // writes generation 43 with fill 11 over it.
    const TolvaneRun run =
        stage.Run({}, {{"FX_KELV_SCRIPT", "1:save_write(0,42,1,9);1:save_commit(0);2:xfer(to=2,slot=0);"},
                       {"FX_DORR_ON_RESUME", "1:save_get(0,9)"},
                       {"FX_DORR_SCRIPT", "1:save_write(0,43,2,11);1:save_commit(0);1:save_commit(-1);2:ret(2)"}});
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    // The whole list is compared. No file existed for slot 0, so there is no "loaded" line, and
    // the commit of slot -1 adds nothing here.
    EXPECT_EQ(MessagesAbout(run, "shared save 0"),
              (std::vector<std::string>{"shared save 0 written (generation 42, by kelv)",
                                        "shared save 0 written (generation 43, by dorr)"}));
    // The target reads the record kelv wrote, at the address get_shared_save gives.
    std::map<std::string, std::string> seen = SaveTrace(run, "dorr", 0);
    // Still kelv's generation: the lookup on resume comes before dorr's own write.
    EXPECT_EQ(seen["generation"], "42");
    EXPECT_EQ(seen["pattern"], "66228");
    EXPECT_EQ(run.TraceField("dorr Resume request=", "ss"), seen["ptr"]);
    EXPECT_EQ(run.TraceField("dorr Resume request=", "ss.writer"), "1");

    // Read with fill 11, the one dorr wrote last; bytes left from kelv's fill of 9 would lower the
    // pattern count.
    const std::map<std::string, std::string> file = DumpSave(stage.Folder() + "/Save/tolvane_shared_1.bin", 11);
    // Comparing the whole map also catches a key that is missing or one too many.
    EXPECT_EQ(file, (std::map<std::string, std::string>{{"length", "66252"},
                                                        {"magic", "TVSV"},
                                                        {"version", "5"},
                                                        {"size", "66252"},
                                                        {"generation", "43"},
                                                        {"last_writer", "2"},
                                                        {"slot", "0"},
                                                        {"pattern", "66228"},
                                                        {"rest_zero", "1"}}));
    EXPECT_FALSE(fs::exists(stage.Folder() + "/Save/tolvane_shared_1.bin.tmp"));
    EXPECT_FALSE(fs::exists(stage.Folder() + "/Save/tolvane_shared_0.bin")) << "slot -1 is never written";
}

TEST(SharedSaveRun, CommitOfASlotNeverAskedForWritesItsFileBackUpgraded) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    MakeSave(stage, 2, "3 --slot 9 --generation 7 --writer 1 --fill 5");
    // The script has no save_get for slot 2, so the commit itself has to load the file first.
    // Without that it would replace generation 7 with an empty record.
    const TolvaneRun run = stage.Run({"--only", "kelv"}, {{"FX_KELV_SCRIPT", "1:save_commit(2);1:ret(2)"}});
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    EXPECT_EQ(MessagesAbout(run, "shared save 2"),
              (std::vector<std::string>{"shared save 2 loaded (generation 7, last written by kelv)",
                                        "shared save 2 written (generation 7, by kelv)"}));
    const std::map<std::string, std::string> file = DumpSave(stage.Folder() + "/Save/tolvane_shared_3.bin", 5);
    EXPECT_EQ(file.at("length"), "66252");
    EXPECT_EQ(file.at("version"), "5");
    EXPECT_EQ(file.at("size"), "66252");
    // The file said slot 9; the record takes the slot it was asked for under.
    EXPECT_EQ(file.at("slot"), "2");
    EXPECT_EQ(file.at("generation"), "7");
    // 66216 of the 66228 payload bytes come from the old file, and the last 12 are zero.
    EXPECT_EQ(file.at("pattern"), "66216") << "the version 3 payload, then zeros";
    EXPECT_EQ(file.at("rest_zero"), "1");
}

TEST(SharedSaveRun, AFailedCommitLeavesTheOldFileWholeAndSaysWhy) {
    // A folder (with something in it) where the save of slot 1 should go; one
    // at the older fixed temporary name of slot 0 is no obstacle.
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    MakeSave(stage, 0, "5 --generation 3 --fill 1");
    // Slot 0 must still be written with this folder in the way, so the commit cannot depend on
    // that exact temporary name.
    fs::create_directories(stage.Folder() + "/Save/tolvane_shared_1.bin.tmp/keep");
    // The file name of slot 1. The folder is not empty, so it can be neither replaced by a rename
    // nor removed as an empty folder.
    fs::create_directories(stage.Folder() + "/Save/tolvane_shared_2.bin/keep");
    const TolvaneRun run =
        stage.Run({"--only", "kelv"},
                  {{"FX_KELV_SCRIPT",
                    "1:save_write(0,44,1,2);1:save_commit(0);1:save_write(1,45,1,2);1:save_commit(1);1:ret(2)"}});
    // The run does not end as a success: the file its last commit missed is named.
    ASSERT_EQ(run.mExitCode, 6) << run.mStdout;
    EXPECT_EQ(MessagesAbout(run, "cannot write"),
              std::vector<std::string>{"ERROR: cannot write Save/tolvane_shared_2.bin (Is a directory)"})
        << run.mLog;
    EXPECT_EQ(MessagesAbout(run, "ERROR: the last write"),
              std::vector<std::string>{"ERROR: the last write of Save/tolvane_shared_2.bin failed (line above)"})
        << run.mLog;
    // Generation 44 in place of 3: the commit of slot 0 went through although slot 1 failed in the
    // same run. Only the generation is looked at, so the pattern plays no part.
    EXPECT_EQ(DumpSave(stage.Folder() + "/Save/tolvane_shared_1.bin", 2).at("generation"), "44");
    EXPECT_TRUE(fs::is_directory(stage.Folder() + "/Save/tolvane_shared_1.bin.tmp/keep"));
    EXPECT_TRUE(fs::is_directory(stage.Folder() + "/Save/tolvane_shared_2.bin/keep"));
    for (const fs::directory_entry& entry : fs::directory_iterator(stage.Folder() + "/Save")) {
        // The dash matters: the folder tolvane_shared_1.bin.tmp made above must stay and does not
        // match ".tmp-".
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << "a temporary file that could not become the save stays: " << entry.path();
    }

    // "Save" itself a file: nothing can be written, and the run goes on.
    TolvaneStage blocked;
    blocked.AddPlugin("full", "kelv");
    blocked.WriteFile("Save", "not a folder");
    const TolvaneRun second = blocked.Run({"--only", "kelv"}, {{"FX_KELV_SCRIPT", "1:save_commit(0);2:ret(2)"}});
    ASSERT_EQ(second.mExitCode, 6) << second.mStdout;
    // "Save" is a file here, so the path fails with "Not a directory", where the folder in place
    // of a save above gave "Is a directory".
    EXPECT_EQ(MessagesAbout(second, "cannot write"),
              std::vector<std::string>{"ERROR: cannot write Save/tolvane_shared_1.bin (Not a directory)"});
    EXPECT_EQ(Bytes(blocked.Folder() + "/Save"), "not a folder");
}

namespace {

// A save another program put in place during the run (a restored backup, an
// editor's save by rename) is kept under a copy name, with one line, before
// the next commit replaces it; the commit after that is the run's own again.
TEST(SharedSaveRun, ASaveAnotherProgramPutInPlaceIsKeptBeforeTheNextCommit) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    const std::string save = stage.Folder() + "/Save/tolvane_shared_1.bin";
    // Two empty files pace the run from outside its folder: the second commit waits for "placed",
    // the third commit and the end of the run for "again". The test can thus act between commits
    // without relying on time.
    const std::string placed = stage.Outside("placed");
    const std::string again = stage.Outside("again");
    const pid_t child =
        stage.Start({"--only", "kelv", "--quit-after", "600"},
                    {{"FX_KELV_SCRIPT", "1:save_write(0,44,1,2);1:save_commit(0);save_commit_if(" + placed +
                                            ",0);save_commit_if(" + again + ",0);ret_if(" + again + ",2)"}});
    ASSERT_GT(child, 0);
    const std::string log = stage.Folder() + "/tolvane-host.log";
    // The first commit has to be on disk before the other save is put in place; otherwise that
    // save would not be a change made during the run. The result is kept and checked only after
    // the run has ended.
    const bool committed =
        WaitFor([&] { return Bytes(log).find("shared save 0 written (generation 44, by kelv)") != std::string::npos; });

    // The user's own save: the record of another generation, put in place by rename.
    SaveScript("make '" + save + ".new' 5 --generation 9 --writer 2 --fill 3");
    // Read before the rename, since the next commit moves this file away from its name.
    const std::string users = Bytes(save + ".new");
    // The rename puts the complete file in place in one step, and "placed" is created only
    // afterwards, so the second commit cannot come before the other save or find half of it.
    fs::rename(save + ".new", save);
    std::ofstream(placed) << "";
    const bool recommitted = WaitFor([&] {
        // Both searches use one reading of the log, which may grow meanwhile.
        const std::string text = Bytes(log);
        // The first and the last match differ only when the line is there at least twice. With no
        // match both are npos, and with one they are the same place; both mean the second commit
        // is still to come.
        return text.find("shared save 0 written (generation 44, by kelv)") !=
               text.rfind("shared save 0 written (generation 44, by kelv)");
    });
    // Created even if a wait above ran out, so that the run can still come to its end.
    std::ofstream(again) << "";
    const TolvaneRun run = stage.Finish(child, 60);
    // Checked only after Finish, so that a failed wait does not leave the child running and the
    // log can be shown.
    ASSERT_TRUE(committed && recommitted) << run.mLog;
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;

    // Exactly one warning for three commits: the second finds the other program's file, the third
    // finds the run's own.
    EXPECT_EQ(MessagesAbout(run, "changed by another program"),
              std::vector<std::string>{"warning: shared save 0: Save/tolvane_shared_1.bin was changed by another "
                                       "program during the run; that version is kept as "
                                       "Save/tolvane_shared_1.bin.bad"})
        << run.mLog;
    EXPECT_TRUE(Bytes(save + ".bad") == users) << "the user's save is kept whole";
    // The run's record, generation 44, has replaced the other program's generation 9.
    EXPECT_EQ(DumpSave(save, 2).at("generation"), "44");
    EXPECT_FALSE(fs::exists(save + ".bad-2")) << "the run's own file is replaced quietly";
}

} // namespace
