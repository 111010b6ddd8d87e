// tolvane's start-up, log and exit, run as a program in a folder of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <regex>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Files.h"
#include "support/SmallFileSystem.h"
#include "HostLog.h"
#include "TolvaneRun.h"
#include "support/TextLines.h"
#include "support/WaitFor.h"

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

TEST(Startup, LogFileGoesToTheProgramFolderAfterTheEarlierRunsLines) {
    TolvaneStage stage;
    stage.WriteFile("tolvane-host.log", "an earlier run's line that stays\n");
    const TolvaneRun run = stage.Run({"--engine", "dorr"});
    EXPECT_EQ(run.mExitCode, 2);
    EXPECT_EQ(ReadFileBytes(stage.Folder() + "/tolvane-host.log").rfind("an earlier run's line that stays\n[", 0), 0u);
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
        stage.Run({"--muted", "1", "--bogus", "--settle", "0", "--only", "dorr"}, {{"FX_DORR_SCRIPT", "1:ret(2)"}});
    EXPECT_EQ(run.mExitCode, 0) << run.mStdout;
    EXPECT_EQ(run.FindMessage("ignoring unknown argument 1"), 0);
    EXPECT_EQ(run.FindMessage("ignoring unknown argument --bogus"), 1);
    EXPECT_EQ(run.FindMessage("tolvane.exe starting (first engine dorr, only)"), 2);
    EXPECT_EQ(run.FindMessage("loaded kelv"), -1) << "--only loads the named engine alone";
    EXPECT_EQ(run.TraceField("dorr Init", "muted"), "1");
    EXPECT_EQ(run.FindTrace("kelv "), -1);
}

// A value a script left empty, or a word for a number, ends the run with
// the status of a wrong command line before an engine loads, as a missing
// value does: nothing asked for is dropped without a word.
TEST(Startup, AnEmptyOrUnreadableValueEndsTheRunBeforeItStarts) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    const struct {
        const char* mOption;
        const char* mValue;
        const char* mLine;
    } rows[] = {
        {"--record", "", "ERROR: --record needs a value and was given an empty value"},
        {"--transfer-test", "", "ERROR: --transfer-test needs a value and was given an empty value"},
        {"--transfer-test", "two",
         "ERROR: --transfer-test needs a whole number from 0 to 2147483647 and was given \"two\""},
        {"--switch-test", "", "ERROR: --switch-test needs a value and was given an empty value"},
        {"--quit-after", "soon", "ERROR: --quit-after needs a number of seconds, 0 or more and was given \"soon\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mOption) + " \"" + row.mValue + "\"");
        const TolvaneRun run = stage.Run({"--only", "kelv", row.mOption, row.mValue}, {{"FX_KELV_SCRIPT", "1:ret(2)"}});
        EXPECT_EQ(run.mExitCode, 10) << run.mLog;
        EXPECT_TRUE(run.HasMessage(row.mLine)) << run.mLog;
        EXPECT_TRUE(run.HasMessage("exit 10")) << run.mLog;
        EXPECT_EQ(run.FindMessage("tolvane.exe starting"), -1) << run.mLog;
        EXPECT_TRUE(run.mTrace.empty()) << run.mLog;
    }
}

namespace {

// Every file of the folder (but the host log, which every run appends to) with its bytes.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        if (entry.is_regular_file() && name != "tolvane-host.log")
            files[name] = ReadFileBytes(entry.path());
    }
    return files;
}

// A second run turned away from a folder the run `holder` uses: its own exit
// status, and one line naming the holder.
void ExpectTurnedAwayBy(const TolvaneRun& second, pid_t holder) {
    EXPECT_EQ(second.mExitCode, 8) << second.mStdout;
    EXPECT_EQ(Matching(second, "^another run of tolvane uses this folder \\(process " + std::to_string(holder) +
                                   "\\); it must end before this one can run in ")
                  .size(),
              1u)
        << second.mLog;
}

// Another program, named "backupd", holding `folder`'s lock until it is
// destroyed.
class FolderHolder {
public:
    explicit FolderHolder(const std::string& folder) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        mPid = fork();
        if (mPid == 0) {
            const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            prctl(PR_SET_NAME, "backupd");
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                _exit(1);
            (void)!write(ready[1], "x", 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char got = 0;
        mHolding = mPid > 0 && read(ready[0], &got, 1) == 1;
        close(ready[0]);
    }
    ~FolderHolder() {
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    FolderHolder(const FolderHolder&) = delete;
    FolderHolder& operator=(const FolderHolder&) = delete;

    bool Holding() const { return mHolding; }
    pid_t Pid() const { return mPid; }

private:
    pid_t mPid = -1;
    bool mHolding = false;
};

} // namespace

// Two runs at once in one folder would each write the settings and the
// shared save from their own memory: the second is turned away before it
// reads or writes any of the folder's files, and the first runs on.
TEST(Startup, ASecondRunInTheSameFolderEndsAndTouchesNothing) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    stage.WriteFile("kelvmoor.json", R"({"CVars": {"gKept": 1}})");
    std::filesystem::create_directory(stage.Folder() + "/Save");
    stage.WriteFile("Save/tolvane_shared_1.bin", "the newest record");
    // The first run ends as a game does (its frame says so) once told to.
    const std::string endFirst = stage.Outside("end-first");
    const pid_t first = stage.Start({"--quit-after", "600"}, {{"FX_KELV_SCRIPT", "ret_if(" + endFirst + ",2)"}});
    ASSERT_GT(first, 0);
    const std::string log = stage.Folder() + "/tolvane-host.log";
    const bool running =
        WaitFor([&] { return ReadFileBytes(log).find("dorr fixture initialized") != std::string::npos; });
    // A legacy settings file the second run would import (and set aside).
    stage.WriteFile("cvars.cfg", "gUserChoice = \"precious\"\n");
    const std::map<std::string, std::string> before = FolderFiles(stage.Folder());

    const TolvaneRun second = stage.Run({"--quit-after", "600"}, {{"APPDATA", stage.Outside("appdata")}});
    const std::map<std::string, std::string> after = FolderFiles(stage.Folder());
    WriteFileBytes(endFirst, "");
    const TolvaneRun firstRun = stage.Finish(first, 60);
    ASSERT_TRUE(running) << firstRun.mStdout;

    ExpectTurnedAwayBy(second, first);
    EXPECT_EQ(second.FindMessage("loaded "), -1) << second.mLog;
    EXPECT_EQ(after, before);
    EXPECT_FALSE(std::filesystem::exists(stage.Outside("appdata"))) << "the settings were backed up";

    EXPECT_EQ(firstRun.mExitCode, 0) << firstRun.mStdout;
    EXPECT_TRUE(firstRun.HasMessage("exit 0")) << firstRun.mLog;
}

// A lock another program holds on the folder turns the run away too, and
// the line names that program as what it is, not as a run of tolvane.
TEST(Startup, AFolderLockedByAnotherProgramNamesThatProgram) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    const FolderHolder holding(stage.Folder());
    ASSERT_TRUE(holding.Holding());
    const pid_t holder = holding.Pid();
    const TolvaneRun run = stage.Run({"--only", "kelv"}, {{"FX_KELV_SCRIPT", "1:ret(2)"}});
    EXPECT_EQ(run.mExitCode, 8) << run.mStdout;
    EXPECT_EQ(Matching(run, "^another process \\(backupd, process " + std::to_string(holder) +
                                "\\) holds this folder; it must end before this one can run in ")
                  .size(),
              1u)
        << run.mLog;
    EXPECT_EQ(run.FindMessage("another run of tolvane"), -1) << run.mLog;
}

// A stop request before the engines start (here while a run waits for a
// folder another process holds) ends the run at once by its own road: one
// line names the signal, and a run turned away keeps its status. No signal
// ends it before its handler is in place.
TEST(Startup, AStopRequestWhileWaitingForTheFolderEndsTheRunWithItsLine) {
    for (const int sig : {SIGTERM, SIGINT, SIGUSR1}) {
        SCOPED_TRACE(strsignal(sig));
        TolvaneStage stage;
        stage.AddPlugin("full", "kelv");
        const FolderHolder holding(stage.Folder());
        ASSERT_TRUE(holding.Holding());
        const pid_t holder = holding.Pid();
        const pid_t run = stage.Start({"--only", "kelv", "--transfer-test", "2"}, {{"FX_KELV_SCRIPT", "1:ret(2)"}});
        ASSERT_GT(run, 0);
        // In the wait: past its first line, asleep between two tries at the lock.
        const std::string log = stage.Folder() + "/tolvane-host.log";
        const bool waiting = WaitFor([&] {
            return ReadFileBytes(log).find("tolvane.exe starting") != std::string::npos &&
                   ReadFileBytes("/proc/" + std::to_string(run) + "/syscall")
                           .rfind(std::to_string(SYS_clock_nanosleep) + " ", 0) == 0;
        });
        kill(run, sig);
        const TolvaneRun second = stage.Finish(run, 60);
        ASSERT_TRUE(waiting) << second.mLog;
        EXPECT_EQ(second.mSignal, 0) << second.mStdout;
        EXPECT_EQ(second.mExitCode, 8) << second.mStdout;
        EXPECT_TRUE(second.HasMessage(std::string("the run was asked to stop by SIG") + sigabbrev_np(sig)))
            << second.mLog;
        EXPECT_EQ(
            Matching(second, "^another process \\(backupd, process " + std::to_string(holder) + "\\) holds this folder")
                .size(),
            1u)
            << second.mLog;
        EXPECT_TRUE(second.HasMessage("exit 8")) << second.mLog;
        EXPECT_TRUE(second.mTrace.empty()) << second.mLog;
    }
}

// The host log is moved aside past its size only by the run that holds the
// folder: a second run turned away meanwhile appends its lines to the first
// run's log and neither moves it nor deletes the earlier one.
TEST(Startup, ASecondRunLeavesTheRunningRunsOvergrownLogInPlace) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    const std::string log = stage.Folder() + "/tolvane-host.log";
    const std::string earlier = stage.Folder() + "/tolvane-host.earlier.log";
    stage.WriteFile("tolvane-host.earlier.log", "an earlier run's crash lines\n");
    const std::string endFirst = stage.Outside("end-first");
    const pid_t first =
        stage.Start({"--only", "kelv", "--quit-after", "600"}, {{"FX_KELV_SCRIPT", "ret_if(" + endFirst + ",2)"}});
    ASSERT_GT(first, 0);
    const bool running =
        WaitFor([&] { return ReadFileBytes(log).find("kelv fixture initialized") != std::string::npos; });
    // The first run's log grows past the size while it runs.
    {
        std::ofstream grow(log, std::ios::app | std::ios::binary);
        grow << std::string(kHostLogBytesBeforeMovingAside, '.') << "\n";
    }
    struct stat logBefore {};
    ASSERT_EQ(stat(log.c_str(), &logBefore), 0);

    const TolvaneRun second = stage.Run({"--only", "kelv", "--quit-after", "600"});
    struct stat logAfter {};
    ASSERT_EQ(stat(log.c_str(), &logAfter), 0);
    const std::string earlierAfter = ReadFileBytes(earlier);
    WriteFileBytes(endFirst, "");
    const TolvaneRun firstRun = stage.Finish(first, 60);
    ASSERT_TRUE(running) << firstRun.mStdout;

    EXPECT_EQ(second.mExitCode, 8) << second.mStdout;
    EXPECT_TRUE(earlierAfter == "an earlier run's crash lines\n")
        << "the earlier log now holds " << earlierAfter.size() << " bytes";
    EXPECT_EQ(logAfter.st_ino, logBefore.st_ino) << "the first run's log was moved";
    EXPECT_GT(logAfter.st_size, logBefore.st_size) << "the second run's lines are not in the log";
    EXPECT_EQ(firstRun.mExitCode, 0) << firstRun.mStdout;
    EXPECT_NE(ReadFileBytes(log).find("] [host] another run of tolvane uses this folder"), std::string::npos);
}

namespace {

// What stands at a name, for telling whether a run touched it: its kind, its
// mode, and its bytes, a link's target or a folder's names.
std::string Describe(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return "nothing";
    std::string what = std::to_string(status.st_mode) + " " + std::to_string(status.st_mtim.tv_nsec) + " ";
    if (S_ISLNK(status.st_mode))
        return what + "link to " + std::filesystem::read_symlink(path).string();
    if (S_ISDIR(status.st_mode)) {
        for (const auto& entry : std::filesystem::directory_iterator(path))
            what += entry.path().filename().string() + " ";
        return what + "folder";
    }
    if (S_ISREG(status.st_mode))
        return what + "file " + ReadFileBytes(path);
    return what + "other";
}

} // namespace

// An older run's lock file name is nothing to this one's lock, which is the
// folder's own: whatever stands there (a link to a file elsewhere, a folder,
// a FIFO, a file nobody may read, as another user's would be) a second run
// is still turned away, and the thing is left as it was.
TEST(Startup, WhateverStandsAtTheOldLockFileNameASecondRunIsTurnedAway) {
    struct Row {
        const char* mName;
        std::function<void(const std::string& path, const std::string& elsewhere)> mPlant;
    };
    const Row rows[] = {
        {"a link to a file elsewhere",
         [](const std::string& path, const std::string& elsewhere) {
             WriteFileBytes(elsewhere, "the user's notes\n");
             std::filesystem::create_symlink(elsewhere, path);
         }},
        {"a folder", [](const std::string& path, const std::string&) { std::filesystem::create_directory(path); }},
        {"a FIFO", [](const std::string& path, const std::string&) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a file of mode 000",
         [](const std::string& path, const std::string&) {
             WriteFileBytes(path, "4242\n");
             chmod(path.c_str(), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mName);
        TolvaneStage stage;
        stage.AddPlugin("full", "kelv");
        stage.AddPlugin("full", "dorr");
        const std::string planted = stage.Folder() + "/tolvane.lock";
        const std::string elsewhere = stage.Outside("notes.txt");
        row.mPlant(planted, elsewhere);
        const std::string before = Describe(planted) + " | " + Describe(elsewhere);

        const std::string endFirst = stage.Outside("end-first");
        const pid_t first = stage.Start({"--quit-after", "600"}, {{"FX_KELV_SCRIPT", "ret_if(" + endFirst + ",2)"}});
        ASSERT_GT(first, 0);
        const std::string log = stage.Folder() + "/tolvane-host.log";
        const bool running =
            WaitFor([&] { return ReadFileBytes(log).find("dorr fixture initialized") != std::string::npos; });
        // Were it let in, the second run would end by itself at its first frame.
        const TolvaneRun second = stage.Run({"--quit-after", "600"}, {{"FX_KELV_SCRIPT", "1:ret(2)"}});
        WriteFileBytes(endFirst, "");
        const TolvaneRun firstRun = stage.Finish(first, 60);
        ASSERT_TRUE(running) << firstRun.mStdout;

        ExpectTurnedAwayBy(second, first);
        EXPECT_EQ(firstRun.mExitCode, 0) << firstRun.mStdout;
        EXPECT_EQ(Matching(firstRun, "^warning: cannot lock").size(), 0u) << firstRun.mLog;
        EXPECT_EQ(Describe(planted) + " | " + Describe(elsewhere), before);
    }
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
    WriteFileBytes(Backup("kelvmoor.json"), R"({"From": "the last install"})");
    WriteFileBytes(Backup("imgui.ini"), "[Window][Old]\n");
    mStage.WriteFile("imgui.ini", "[Window][Current]\n");

    const TolvaneRun run = mStage.Run({}, {{"APPDATA", mStage.Outside("appdata")}});
    EXPECT_EQ(run.mExitCode, 2);
    EXPECT_EQ(ReadFileBytes(Program("kelvmoor.json")), R"({"From": "the last install"})");
    EXPECT_EQ(ReadFileBytes(Program("imgui.ini")), "[Window][Current]\n") << "a present file is never replaced";
    EXPECT_EQ(ReadFileBytes(Backup("imgui.ini")), "[Window][Current]\n") << "the backup follows the program folder";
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
    WriteFileBytes(Backup("kelvmoor.json"), R"({"Good": "backup"})");
    disk.Fill();
    mStage.WriteFile("kelvmoor.json", "{\"CVars\": {\"n\": \"" + std::string(64 * 1024, 'n') + "\"}}");

    const TolvaneRun run = mStage.Run({}, {{"APPDATA", mStage.Outside("appdata")}});
    EXPECT_EQ(run.mExitCode, 2);
    EXPECT_EQ(ReadFileBytes(Backup("kelvmoor.json")), R"({"Good": "backup"})");
    EXPECT_TRUE(run.HasMessage("warning: settings: cannot back up kelvmoor.json to " + Backup("kelvmoor.json") +
                               " (No space left on device); the last backup is kept"))
        << run.mLog;
    EXPECT_FALSE(std::filesystem::exists(Backup("kelvmoor.json.tmp")));
}

// An APPDATA folder that does not exist yet is made, with its parents, and
// the settings are backed up into it; a backup that cannot be made says that
// there is none, never that the last one is kept.
TEST_F(SettingsSync, AMissingAppDataFolderIsMadeAndABackupNeverMadeIsNotCalledKept) {
    const std::string appData = mStage.Outside("home/missing/appdata");
    const std::string backup = appData + "/Tolvane2/config/kelvmoor.json";
    const std::string settings = R"({"CVars": {"gKept": 1}})";
    mStage.WriteFile("kelvmoor.json", settings);
    const TolvaneRun run = mStage.Run({}, {{"APPDATA", appData}});
    EXPECT_EQ(run.mExitCode, 2);
    EXPECT_TRUE(ReadFileBytes(backup) == settings) << run.mLog;
    EXPECT_EQ(run.FindMessage("warning: settings: "), -1) << run.mLog;

    TolvaneStage limited;
    const std::string limitedAppData = limited.Outside("missing/appdata");
    const std::string large = "{\"CVars\": {\"n\": \"" + std::string(64 * 1024, 'n') + "\"}}";
    limited.WriteFile("kelvmoor.json", large);
    limited.LimitFileSize(16 * 1024);
    const TolvaneRun cut = limited.Run({}, {{"APPDATA", limitedAppData}});
    EXPECT_EQ(cut.mExitCode, 2) << cut.mStdout;
    EXPECT_TRUE(cut.HasMessage("warning: settings: cannot back up kelvmoor.json to " + limitedAppData +
                               "/Tolvane2/config/kelvmoor.json (File too large); there is no backup of it"))
        << cut.mLog;
    EXPECT_FALSE(std::filesystem::exists(limitedAppData + "/Tolvane2/config/kelvmoor.json"));
}

// A file-size limit fails a write as a full disk does: the copy that passes
// it is said and the last backup kept, and the run ends by its own exit
// rather than by the limit's signal.
TEST_F(SettingsSync, AFileSizeLimitKeepsTheLastBackupAndTheRunEndsByItself) {
    std::filesystem::create_directories(mStage.Outside("appdata/Tolvane2/config"));
    WriteFileBytes(Backup("kelvmoor.json"), R"({"Good": "backup"})");
    const std::string settings = "{\"CVars\": {\"n\": \"" + std::string(64 * 1024, 'n') + "\"}}";
    mStage.WriteFile("kelvmoor.json", settings);
    mStage.LimitFileSize(16 * 1024);

    const TolvaneRun run = mStage.Run({}, {{"APPDATA", mStage.Outside("appdata")}});
    EXPECT_EQ(run.mSignal, 0) << run.mStdout;
    EXPECT_EQ(run.mExitCode, 2) << run.mStdout;
    EXPECT_EQ(ReadFileBytes(Backup("kelvmoor.json")), R"({"Good": "backup"})");
    EXPECT_TRUE(ReadFileBytes(Program("kelvmoor.json")) == settings);
    EXPECT_TRUE(run.HasMessage("warning: settings: cannot back up kelvmoor.json to " + Backup("kelvmoor.json") +
                               " (File too large); the last backup is kept"))
        << run.mLog;
    EXPECT_TRUE(run.HasMessage("exit 2")) << run.mLog;
}

// A backup and a restore are never open to more people than the file copied:
// a settings file and a layout only their owner may read stay so.
TEST_F(SettingsSync, ABackupAndARestoreKeepTheModeOfTheFileCopied) {
    const mode_t savedMask = umask(022);
    std::filesystem::create_directories(mStage.Outside("appdata/Tolvane2/config"));
    const std::map<std::string, std::string> files = {{"kelvmoor.json", R"({"CVars": {"gSecret": 1}})"},
                                                      {"imgui.ini", "[Window][Mine]\n"}};
    for (const auto& [name, text] : files) {
        mStage.WriteFile(name, text);
        chmod(Program(name).c_str(), 0600);
        // an earlier backup of a wider mode is replaced, not followed
        WriteFileBytes(Backup(name), text);
        chmod(Backup(name).c_str(), 0644);
    }
    const auto mode = [](const std::string& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
    };
    mStage.Run({}, {{"APPDATA", mStage.Outside("appdata")}});
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFileBytes(Backup(name)), text);
        EXPECT_EQ(mode(Backup(name)), 0600u);
        std::filesystem::remove(Program(name));
    }
    const TolvaneRun restore = mStage.Run({}, {{"APPDATA", mStage.Outside("appdata")}});
    umask(savedMask);
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFileBytes(Program(name)), text) << restore.mLog;
        EXPECT_EQ(mode(Program(name)), 0600u);
    }
}

TEST_F(SettingsSync, MakesTheBackupFolders) {
    std::filesystem::create_directory(mStage.Outside("appdata"));
    mStage.WriteFile("dorrmoor.json", "{\"CVars\": {\"a\": 1}}");
    mStage.Run({}, {{"APPDATA", mStage.Outside("appdata")}});
    EXPECT_EQ(ReadFileBytes(Backup("dorrmoor.json")), "{\"CVars\": {\"a\": 1}}");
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
        WriteFileBytes(Backup("kelvmoor.json"), "{}");
        mStage.WriteFile("imgui.ini", "layout");
        const TolvaneRun run = mStage.Run({}, env);
        EXPECT_EQ(run.mExitCode, 2);
        EXPECT_FALSE(std::filesystem::exists(Program("kelvmoor.json"))) << "restored with " << env.size() << " vars";
        EXPECT_FALSE(std::filesystem::exists(Backup("imgui.ini"))) << "backed up with " << env.size() << " vars";
    }
}

// Only a file that reads back is backed up: a damaged settings file never
// replaces the backup, and while the backup reads, it takes the damaged
// file's place, which is kept as ".bad". The user's value survives every run.
TEST_F(SettingsSync, ADamagedSettingsFileNeverReplacesTheBackup) {
    const std::string good =
        R"({"CVars": {"gUserValue": 42, "gName": ")" + std::string(200, 'n') + R"("}, "Window": {"Width": 800}})";
    const std::string appData = mStage.Outside("appdata");
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"cut to 100 bytes", [&](const std::string& path) { std::filesystem::resize_file(path, 100); },
         "it is not JSON"},
        {"noise", [](const std::string& path) { WriteFileBytes(path, std::string(300, '\x9c')); }, "it is not JSON"},
        {"a list", [](const std::string& path) { WriteFileBytes(path, "[1, 2, 3]"); },
         "the top level is not an object"},
        {"too deep", [](const std::string& path) { WriteFileBytes(path, std::string(40, '[') + std::string(40, ']')); },
         "it nests deeper than 32 levels"},
        {"1.5 GiB sparse", [](const std::string& path) { std::filesystem::resize_file(path, uint64_t{3} << 29); },
         "it holds 1610612736 bytes, more than the 4194304 a settings file may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(appData);
        std::filesystem::create_directory(appData);
        std::filesystem::remove(Program("dorrmoor.json.bad"));
        // A start with the user's file backs it up.
        mStage.WriteFile("dorrmoor.json", good);
        mStage.Run({}, {{"APPDATA", appData}});
        ASSERT_EQ(ReadFileBytes(Backup("dorrmoor.json")), good);

        c.damage(Program("dorrmoor.json"));
        const uint64_t damagedSize = std::filesystem::file_size(Program("dorrmoor.json"));
        const TolvaneRun run = mStage.Run({}, {{"APPDATA", appData}});
        EXPECT_EQ(ReadFileBytes(Backup("dorrmoor.json")), good) << "the backup is untouched";
        EXPECT_EQ(ReadFileBytes(Program("dorrmoor.json")), good) << "restored";
        EXPECT_EQ(std::filesystem::file_size(Program("dorrmoor.json.bad")), damagedSize) << "the damaged file is kept";
        const std::vector<std::string> said = Matching(run, "^settings: dorrmoor.json would not be read");
        ASSERT_EQ(said.size(), 1u) << run.mLog;
        EXPECT_NE(said[0].find(c.reason), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("restored from the backup " + Backup("dorrmoor.json") +
                               ", the damaged file kept as dorrmoor.json.bad"),
                  std::string::npos)
            << said[0];

        // The next run backs up the restored file: the value is still there.
        mStage.Run({}, {{"APPDATA", appData}});
        EXPECT_EQ(ReadFileBytes(Backup("dorrmoor.json")), good);
    }
}

// A settings file that holds no settings (null, or no console variable) is
// taken for a missing one: it never replaces the backup, the backup takes
// its place with one line, and the empty file is set aside under a name no
// earlier copy holds. Without a backup that holds settings, it stays.
TEST_F(SettingsSync, AnEmptySettingsFileIsTakenForAMissingOne) {
    const std::string good = R"({"CVars": {"gUserValue": 42}, "Window": {"Width": 800}})";
    const std::string appData = mStage.Outside("appdata");
    std::filesystem::create_directories(mStage.Outside("appdata/Tolvane2/config"));
    WriteFileBytes(Backup("kelvmoor.json"), good);
    WriteFileBytes(Program("kelvmoor.json.bad"), "an earlier copy");
    const std::string empties[] = {"null", "{}", R"({"Window": {"Width": 1024}})", R"({"CVars": {}})"};
    for (size_t i = 0; i < std::size(empties); i++) {
        SCOPED_TRACE(empties[i]);
        mStage.WriteFile("kelvmoor.json", empties[i]);
        const TolvaneRun run = mStage.Run({}, {{"APPDATA", appData}});
        EXPECT_EQ(ReadFileBytes(Backup("kelvmoor.json")), good) << "the backup is untouched";
        EXPECT_EQ(ReadFileBytes(Program("kelvmoor.json")), good) << "restored";
        const std::string kept = "kelvmoor.json.bad-" + std::to_string(i + 2);
        EXPECT_EQ(ReadFileBytes(Program(kept)), empties[i]);
        EXPECT_EQ(Matching(run, "^settings: ").size(), 1u) << run.mLog;
        EXPECT_TRUE(run.HasMessage("settings: kelvmoor.json holds no settings; restored from the backup " +
                                   Backup("kelvmoor.json") + ", the empty file kept as " + kept))
            << run.mLog;
    }
    EXPECT_EQ(ReadFileBytes(Program("kelvmoor.json.bad")), "an earlier copy");

    // A backup that holds no settings either restores nothing and is kept.
    WriteFileBytes(Backup("dorrmoor.json"), "{}");
    mStage.WriteFile("dorrmoor.json", "null");
    const TolvaneRun run = mStage.Run({}, {{"APPDATA", appData}});
    EXPECT_EQ(ReadFileBytes(Program("dorrmoor.json")), "null");
    EXPECT_EQ(ReadFileBytes(Backup("dorrmoor.json")), "{}");
    EXPECT_EQ(run.FindMessage("settings: dorrmoor.json"), -1) << run.mLog;

    // A GUI layout of no window is an empty one too.
    const std::string layout = "[Window][Mine]\nPos=5,5\nSize=300,300\n";
    WriteFileBytes(Backup("imgui.ini"), layout);
    for (const std::string empty : {"", "\n\n"}) {
        SCOPED_TRACE("layout \"" + empty + "\"");
        mStage.WriteFile("imgui.ini", empty);
        const TolvaneRun layoutRun = mStage.Run({}, {{"APPDATA", appData}});
        EXPECT_EQ(ReadFileBytes(Backup("imgui.ini")), layout) << "the backup is untouched";
        EXPECT_GE(layoutRun.FindMessage("settings: imgui.ini holds no settings; restored from the backup " +
                                        Backup("imgui.ini")),
                  0)
            << layoutRun.mLog;
    }
}

// With no backup that reads, a damaged file stays where it is (the runtime
// sets it aside at its first save); a backup that does not read is never
// restored; a GUI layout past its limit is not copied.
// A backup that would not be read (here past the settings' bound) may still
// hold the user's settings: the present file's backup keeps it aside rather
// than replacing it.
TEST_F(SettingsSync, ABackupThatDoesNotReadIsKeptBeforeTheSettingsReplaceIt) {
    std::filesystem::create_directories(mStage.Outside("appdata/Tolvane2/config"));
    const std::string users = R"({"CVars": {"gUsersOwn": 3}})" + std::string(size_t{5} << 20, ' ');
    WriteFileBytes(Backup("kelvmoor.json"), users);
    mStage.WriteFile("kelvmoor.json", R"({"CVars": {"gNow": 1}})");

    const TolvaneRun run = mStage.Run({}, {{"APPDATA", mStage.Outside("appdata")}});
    EXPECT_EQ(ReadFileBytes(Backup("kelvmoor.json")), R"({"CVars": {"gNow": 1}})");
    EXPECT_EQ(ReadFileBytes(Backup("kelvmoor.json.bad")), users);
    EXPECT_NE(run.FindMessage("warning: settings: the backup " + Backup("kelvmoor.json") + " would not be read ("), -1)
        << run.mLog;
    EXPECT_NE(run.mLog.find("; kept as " + Backup("kelvmoor.json.bad") + " before kelvmoor.json replaces it"),
              std::string::npos)
        << run.mLog;
}

TEST_F(SettingsSync, FilesThatDoNotReadAreNeitherCopiedNorRestored) {
    const std::string appData = mStage.Outside("appdata");
    std::filesystem::create_directories(mStage.Outside("appdata/Tolvane2/config"));
    mStage.WriteFile("kelvmoor.json", "{\"cut\": ");
    WriteFileBytes(Backup("dorrmoor.json"), "not JSON");
    WriteFileBytes(Backup("imgui.ini"), "[Window][Old]\n");
    mStage.WriteFile("imgui.ini", "[Window][Huge]\n");
    std::filesystem::resize_file(Program("imgui.ini"), uint64_t{3} << 29);

    const TolvaneRun run = mStage.Run({}, {{"APPDATA", appData}});
    EXPECT_EQ(run.mExitCode, 2);
    EXPECT_EQ(ReadFileBytes(Program("kelvmoor.json")), "{\"cut\": ");
    EXPECT_FALSE(std::filesystem::exists(Backup("kelvmoor.json")));
    EXPECT_FALSE(std::filesystem::exists(Program("dorrmoor.json")));
    EXPECT_EQ(ReadFileBytes(Backup("imgui.ini")), "[Window][Old]\n");
    EXPECT_EQ(std::filesystem::file_size(Program("imgui.ini")), uint64_t{3} << 29);
    for (const std::string& line : std::vector<std::string>{
             "warning: settings: kelvmoor.json would not be read (it is not JSON",
             "warning: settings: the backup " + Backup("dorrmoor.json") + " would not be read (it is not JSON",
             "warning: settings: imgui.ini would not be read (it holds 1610612736 bytes, more than the 1048576 a "
             "GUI layout may hold); the last backup is kept",
         }) {
        EXPECT_NE(run.FindMessage(line), -1) << line << "\n" << run.mLog;
    }
}
