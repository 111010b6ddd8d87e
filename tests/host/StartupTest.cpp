// tolvane's start-up, log and exit, run as a program in a folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/Files.h"
#include "support/SmallFileSystem.h"
#include "TolvaneRun.h"
#include "support/TextLines.h"

TEST(Startup, TwoEnginesStartInitialiseAndExitCleanly) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    const TolvaneRun run = stage.Run({}, {{"FX_KELV_SCRIPT", "3:ret(2)"}});
    ASSERT_FALSE(run.mTimedOut);
    EXPECT_EQ(run.mExitCode, 0) << run.mStdout;

    const std::string id = RuntimeAbiId();
    const std::vector<std::string> expected = {
        "tolvane.exe starting (first engine kelv)",
        "libquenzel.dll ABI " + id,
        "loaded kelv (kelv fixture), built against libquenzel " + id,
        "loaded dorr (dorr fixture), built against libquenzel " + id,
        "initializing kelv fixture",
        "<initialized>",
        "initializing dorr fixture",
        "<initialized>",
        "kelv fixture exited after 3 frames",
        "shutting down (exit code 0)",
        "exit 0",
    };
    ASSERT_EQ(run.mMessages.size(), expected.size()) << Joined(run.mMessages);
    for (size_t i = 0; i < expected.size(); i++) {
        if (expected[i] == "<initialized>") {
            EXPECT_TRUE(
                std::regex_match(run.mMessages[i], std::regex(R"((kelv|dorr) fixture initialized in \d+\.\d\d s)")))
                << run.mMessages[i];
        } else {
            EXPECT_EQ(run.mMessages[i], expected[i]);
        }
    }
    // Standard output carries the same lines as the log file.
    EXPECT_EQ(run.mStdout, run.mLog);

    const std::vector<std::string> calls = {
        "kelv GetAbi",  "dorr GetAbi", "kelv Init",     "kelv Suspend",  "kelv GetContext", "dorr Init",
        "dorr Suspend", "kelv Resume", "kelv RunFrame", "kelv Shutdown", "dorr Shutdown",
    };
    EXPECT_EQ(run.TraceCalls(), calls) << Joined(run.mTrace);
    EXPECT_TRUE(run.HasTrace("kelv Resume null"));
}

TEST(Startup, EveryExitShutsEveryLoadedEngineDownAndRunsNoUnloadCode) {
    // dorr is missing: kelv loaded but was never initialised.
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    const TolvaneRun run = stage.Run({});
    EXPECT_EQ(run.mExitCode, 2) << run.mStdout;
    ASSERT_GE(run.mMessages.size(), 2u);
    EXPECT_EQ(run.mMessages[run.mMessages.size() - 2], "shutting down (exit code 2)");
    EXPECT_EQ(run.mMessages.back(), "exit 2");
    EXPECT_EQ(run.TraceCalls(), (std::vector<std::string>{"kelv GetAbi", "kelv Shutdown"})) << Joined(run.mTrace);
    // The plug-in registered an exit handler and has an unload function:
    // neither may run when the host ends.
    EXPECT_EQ(run.FindTrace("kelv atexit"), -1);
    EXPECT_EQ(run.FindTrace("kelv fini"), -1);
}

TEST(Startup, LogFileGoesToTheProgramFolderAndReplacesTheOldOne) {
    TolvaneStage stage;
    stage.WriteFile("tolvane-host.log", "an old log line that must go\n");
    const TolvaneRun run = stage.Run({"--engine", "dorr"});
    EXPECT_EQ(run.mExitCode, 2);
    EXPECT_EQ(run.mLog.find("an old log line"), std::string::npos);
    ASSERT_FALSE(run.mMessages.empty());
    EXPECT_EQ(run.mMessages.front(), "tolvane.exe starting (first engine dorr)");
    EXPECT_TRUE(run.HasMessage("ERROR: cannot load dorr: LoadLibrary failed with error 2 (dorr.so: cannot open shared "
                               "object file: No such file or directory)"))
        << run.mLog;
}

TEST(Startup, RunsOnWithStandardOutputWhenTheLogCannotBeOpened) {
    TolvaneStage stage;
    std::filesystem::create_directory(stage.Folder() + "/tolvane-host.log");
    const TolvaneRun run = stage.Run({});
    EXPECT_EQ(run.mExitCode, 2);
    EXPECT_NE(run.mStdout.find("[host] tolvane.exe starting (first engine kelv)\n"), std::string::npos);
    EXPECT_NE(run.mStdout.find("[host] exit 2\n"), std::string::npos);
}

// With standard output closed, the log file must not take its descriptor
// (every line would reach it twice).
TEST(Startup, ClosedStandardOutputLeavesEachLineOnceInTheLog) {
    TolvaneStage stage;
    stage.CloseStandardOutput();
    const TolvaneRun run = stage.Run({"--engine", "dorr"});
    EXPECT_EQ(run.mExitCode, 2);
    EXPECT_EQ(Matching(run, "^tolvane.exe starting").size(), 1u) << run.mLog;
    EXPECT_EQ(Matching(run, "^exit 2$").size(), 1u) << run.mLog;
}

TEST(Startup, OptionsReachTheLogAndTheEngines) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    const TolvaneRun run =
        stage.Run({"--muted", "1", "--bogus", "--settle", "abc", "--only", "dorr"}, {{"FX_DORR_SCRIPT", "1:ret(2)"}});
    EXPECT_EQ(run.mExitCode, 0) << run.mStdout;
    EXPECT_EQ(run.FindMessage("ignoring unknown argument 1"), 0);
    EXPECT_EQ(run.FindMessage("ignoring unknown argument --bogus"), 1);
    EXPECT_EQ(run.FindMessage("tolvane.exe starting (first engine dorr, only)"), 2);
    EXPECT_EQ(run.FindMessage("loaded kelv"), -1) << "--only loads the named engine alone";
    EXPECT_EQ(run.TraceField("dorr Init", "muted"), "1");
    EXPECT_EQ(run.FindTrace("kelv "), -1);
}

// The settings backup under APPDATA, around a run that stops at once (no plug-ins).
class SettingsSync : public ::testing::Test {
protected:
    std::string Backup(const std::string& name) const { return mStage.Outside("appdata/Tolvane2/config/" + name); }
    std::string Program(const std::string& name) const { return mStage.Folder() + "/" + name; }
    TolvaneStage mStage;
};

TEST_F(SettingsSync, BacksUpPresentFilesAndRestoresMissingOnes) {
    std::filesystem::create_directories(mStage.Outside("appdata/Tolvane2/config"));
    WriteFileBytes(Backup("kelvmoor.json"), "kelv from the last install");
    WriteFileBytes(Backup("imgui.ini"), "old layout");
    mStage.WriteFile("imgui.ini", "current layout");

    const TolvaneRun run = mStage.Run({}, {{"APPDATA", mStage.Outside("appdata")}});
    EXPECT_EQ(run.mExitCode, 2);
    EXPECT_EQ(ReadFileBytes(Program("kelvmoor.json")), "kelv from the last install");
    EXPECT_EQ(ReadFileBytes(Program("imgui.ini")), "current layout") << "a present file is never replaced";
    EXPECT_EQ(ReadFileBytes(Backup("imgui.ini")), "current layout") << "the backup follows the program folder";
    EXPECT_FALSE(std::filesystem::exists(Program("dorrmoor.json")));
    EXPECT_FALSE(std::filesystem::exists(Backup("dorrmoor.json")));

    int restored = 0;
    for (const std::string& message : run.mMessages) {
        restored += message.rfind("settings: ", 0) == 0;
    }
    EXPECT_EQ(restored, 1) << run.mLog;
    EXPECT_TRUE(run.HasMessage("settings: kelvmoor.json taken from the last install (" + Backup("kelvmoor.json") + ")"))
        << run.mLog;

    // The next start backs up the restored file and restores nothing.
    const TolvaneRun again = mStage.Run({}, {{"APPDATA", mStage.Outside("appdata")}});
    EXPECT_EQ(again.FindMessage("settings: "), -1);
}

// A copy cut short by a full disk must not replace the good backup (which a
// later start would restore as the settings).
TEST_F(SettingsSync, AFullDiskKeepsTheLastBackup) {
    SmallFileSystem disk(mStage.Outside("appdata"));
    if (!disk.Mounted()) {
        GTEST_SKIP() << "a small file system needs the right to mount one";
    }
    std::filesystem::create_directories(mStage.Outside("appdata/Tolvane2/config"));
    WriteFileBytes(Backup("kelvmoor.json"), "good backup");
    disk.Fill();
    mStage.WriteFile("kelvmoor.json", std::string(64 * 1024, 'n'));

    const TolvaneRun run = mStage.Run({}, {{"APPDATA", mStage.Outside("appdata")}});
    EXPECT_EQ(run.mExitCode, 2);
    EXPECT_EQ(ReadFileBytes(Backup("kelvmoor.json")), "good backup");
    EXPECT_TRUE(run.HasMessage("warning: settings: cannot back up kelvmoor.json to " + Backup("kelvmoor.json") +
                               " (No space left on device); the last backup is kept"))
        << run.mLog;
    EXPECT_FALSE(std::filesystem::exists(Backup("kelvmoor.json.tmp")));
}

TEST_F(SettingsSync, MakesTheBackupFolders) {
    std::filesystem::create_directory(mStage.Outside("appdata"));
    mStage.WriteFile("dorrmoor.json", "{\"a\": 1}");
    mStage.Run({}, {{"APPDATA", mStage.Outside("appdata")}});
    EXPECT_EQ(ReadFileBytes(Backup("dorrmoor.json")), "{\"a\": 1}");
}

TEST_F(SettingsSync, IsOffForTestScriptsAndWithoutAppData) {
    const std::map<std::string, std::string> cases[] = {
        {{"APPDATA", mStage.Outside("appdata")}, {"TOLVANE_TEST_SCRIPT_KELV", ""}},
        {{"APPDATA", mStage.Outside("appdata")}, {"TOLVANE_TEST_SCRIPT_DORR", "script"}},
        {{"APPDATA", ""}},
        {},
    };
    for (const auto& env : cases) {
        std::filesystem::remove_all(mStage.Outside("appdata"));
        std::filesystem::create_directories(mStage.Outside("appdata/Tolvane2/config"));
        WriteFileBytes(Backup("kelvmoor.json"), "backup");
        mStage.WriteFile("imgui.ini", "layout");
        const TolvaneRun run = mStage.Run({}, env);
        EXPECT_EQ(run.mExitCode, 2);
        EXPECT_FALSE(std::filesystem::exists(Program("kelvmoor.json"))) << "restored with " << env.size() << " vars";
        EXPECT_FALSE(std::filesystem::exists(Backup("imgui.ini"))) << "backed up with " << env.size() << " vars";
    }
}
