// The self-tests and the timed paths of the run loop through the real tolvane,
// on real time. The switch test takes 65 s by its nature; the
// in-process tests cover the same stages on a clock of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TolvaneRun.h"
#include "WindowChecks.h"

namespace {

struct TimedMessage {
    double mSeconds; // since midnight
    std::string mText;
};

// The log's messages with the time of each line.
std::vector<TimedMessage> TimedMessages(const TolvaneRun& run) {
    std::vector<TimedMessage> messages;
    static const std::regex kLine(R"(^\[(\d\d):(\d\d):(\d\d)\.(\d{3})\] \[host\] (.*)$)");
    std::stringstream lines(run.mLog);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, kLine)) {
            const double seconds =
                std::stoi(m[1]) * 3600.0 + std::stoi(m[2]) * 60.0 + std::stoi(m[3]) + std::stoi(m[4]) / 1000.0;
            messages.push_back({seconds, m[5]});
        }
    }
    return messages;
}

// The time of the first message that starts with the prefix; -1 when none.
double TimeOf(const std::vector<TimedMessage>& messages, const std::string& prefix) {
    for (const TimedMessage& m : messages) {
        if (m.mText.rfind(prefix, 0) == 0) {
            return m.mSeconds;
        }
    }
    return -1;
}

// The file names of the screenshot lines, in order.
std::vector<std::string> Screenshots(const TolvaneRun& run) {
    std::vector<std::string> names;
    static const std::regex kShot(R"(^screenshot shots/([^:]+): (ok|FAILED, .+) \(active .+, frame \d+\)$)");
    for (const std::string& m : run.mMessages) {
        std::smatch match;
        if (std::regex_match(m, match, kShot)) {
            names.push_back(match[1]);
        }
    }
    return names;
}

// A stage timed on the real clock comes on the first frame at or after its
// moment: never early (but for the log clock's own offset, `early`). How late
// it comes is the frame it waited for, which a loaded machine stretches
// without bound (48 s for a stage due at 20 s once), so no upper bound holds.
void ExpectOnTheClock(double elapsed, double due, double early, const char* what) {
    EXPECT_GE(elapsed, due - early) << what << " came early";
}

} // namespace

TEST(SelfTestRun, SwitchTestOfTwoPassesInRealTime) {
    // Both engines draw into one window on a display of the test's own, so
    // every screenshot shows which engine was active.
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    std::filesystem::create_directory(stage.Folder() + "/shots");
    const TolvaneRun run = stage.Run({"--switch-test", "2", "--shots", "shots"},
                                     {{"FX_FRAME_MS", "4"},
                                      {"DISPLAY", display.Name()},
                                      {"SDL_VIDEODRIVER", "x11"},
                                      {"FX_KELV_WINDOW", "160x120"},
                                      {"FX_DORR_WINDOW", "share"}},
                                     110);
    ASSERT_FALSE(run.mTimedOut);
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    const std::vector<std::string> shots = {"01_first_title.bmp", "02_second_05s.bmp",    "02_second_10s.bmp",
                                            "02_second_15s.bmp",  "02_second_20s.bmp",    "02_second_25s.bmp",
                                            "02_second_30s.bmp",  "02_second_35s.bmp",    "02_second_title.bmp",
                                            "03_first_again.bmp", "04_after_switches.bmp"};
    EXPECT_EQ(Screenshots(run), shots);
    EXPECT_EQ(Matching(run, R"(^screenshot shots/.*: ok \(active)").size(), shots.size()) << run.mLog;
    for (const std::string& shot : shots) {
        const bool second = shot.rfind("02_", 0) == 0;
        EXPECT_EQ(ShotDiffers(stage.Folder() + "/shots/" + shot, second ? kDorrColours : kKelvColours), "");
    }
    const std::vector<std::string> switches = Matching(run, "^switch ");
    ASSERT_EQ(switches.size(), 2u) << run.mLog;
    EXPECT_TRUE(std::regex_match(switches[0], std::regex(R"(switch 1 \(test\): now dorr fixture, took \d+\.\d ms)")))
        << switches[0];
    EXPECT_TRUE(std::regex_match(switches[1], std::regex(R"(switch 2 \(test\): now kelv fixture, took \d+\.\d ms)")))
        << switches[1];
    const std::vector<std::string> passed = Matching(run, "^SWITCH TEST PASSED: ");
    ASSERT_EQ(passed.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(passed[0], m, std::regex(R"(SWITCH TEST PASSED: 2 switches, \d+ frames, (\d+\.\d) s)")))
        << passed[0];
    // 20 + 40 + 5 s; b is past 3 s by then, so the pass needs no further wait.
    ExpectOnTheClock(std::stod(m[1]), 65.0, 0.0, "the pass");

    // The stages on the log's clock: 20 s, then 40 s, then 5 s, then the pass.
    const std::vector<TimedMessage> timed = TimedMessages(run);
    const double start = TimeOf(timed, "dorr fixture initialized");
    const double first = TimeOf(timed, "switch 1 ");
    const double second = TimeOf(timed, "switch 2 ");
    const double again = TimeOf(timed, "screenshot shots/03_first_again.bmp");
    const double pass = TimeOf(timed, "SWITCH TEST PASSED");
    ExpectOnTheClock(first - start, 20.0, 1.0, "the first switch");
    ExpectOnTheClock(second - first, 40.0, 0.5, "the second switch");
    ExpectOnTheClock(again - second, 5.0, 0.5, "the screenshot after it");
    ExpectOnTheClock(pass - again, 0.0, 0.0, "the pass, on the next iteration,");
    EXPECT_EQ(run.mMessages.back(), "exit 0");
}

TEST(SelfTestRun, TransferTestPassesInRealTime) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    std::filesystem::create_directory(stage.Folder() + "/shots");
    const TolvaneRun run =
        stage.Run({"--transfer-test", "1", "--settle", "10", "--quit-after", "60", "--shots", "shots"},
                  {{"FX_FRAME_MS", "2"},
                   {"FX_KELV_SCRIPT", "30:xfer(to=2,entrance=0x77)"},
                   {"DISPLAY", display.Name()},
                   {"SDL_VIDEODRIVER", "x11"},
                   {"FX_KELV_WINDOW", "160x120"},
                   {"FX_DORR_WINDOW", "share"}},
                  60);
    ASSERT_FALSE(run.mTimedOut);
    ASSERT_EQ(run.mExitCode, 0) << run.mStdout;
    const std::vector<std::string> shots = {"host_transfer_1_dorr_01s.bmp", "host_transfer_1_dorr_04s.bmp",
                                            "host_transfer_1_dorr_final.bmp"};
    EXPECT_EQ(Screenshots(run), shots);
    EXPECT_EQ(Matching(run, R"(^screenshot shots/.*: ok \(active dorr fixture)").size(), shots.size()) << run.mLog;
    for (const std::string& shot : shots) {
        EXPECT_EQ(ShotDiffers(stage.Folder() + "/shots/" + shot, kDorrColours), "");
    }
    EXPECT_EQ(Matching(run, R"(^TRANSFER TEST PASSED: 1 transfers, \d+ frames, 1\d\.\d s$)").size(), 1u) << run.mLog;

    const std::vector<TimedMessage> timed = TimedMessages(run);
    const double transfer = TimeOf(timed, "transfer 1: now dorr fixture (entrance 0x77), took ");
    ASSERT_GE(transfer, 0) << run.mLog;
    ExpectOnTheClock(TimeOf(timed, "screenshot shots/host_transfer_1_dorr_01s.bmp") - transfer, 1.0, 0.3,
                     "the 1 s screenshot");
    ExpectOnTheClock(TimeOf(timed, "screenshot shots/host_transfer_1_dorr_04s.bmp") - transfer, 4.0, 0.3,
                     "the 4 s screenshot");
    ExpectOnTheClock(TimeOf(timed, "TRANSFER TEST PASSED") - transfer, 10.0, 0.3, "the pass");

    // A frame-rate line every 5 s from the loop's start.
    const std::vector<std::string> rates =
        Matching(run, R"(^(kelv|dorr) fixture: \d+\.\d frames/s over the last 5\.\d s$)");
    EXPECT_GE(rates.size(), 1u) << run.mLog;
    ExpectOnTheClock(TimeOf(timed, "dorr fixture: ") - TimeOf(timed, "dorr fixture initialized"), 5.0, 0.3,
                     "the first frame-rate line");
    EXPECT_EQ(run.mMessages.back(), "exit 0");
}

TEST(SelfTestRun, TransferTestWithoutTransferTimesOutWithFive) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    const TolvaneRun run = stage.Run({"--transfer-test", "1", "--quit-after", "1", "--shots", "shots"}, {}, 20);
    ASSERT_FALSE(run.mTimedOut);
    EXPECT_EQ(run.mExitCode, 5) << run.mStdout;
    EXPECT_EQ(Screenshots(run), std::vector<std::string>{"host_transfer_timeout.bmp"});
    // The time is what the run measured: --quit-after's second, or more on a loaded machine.
    EXPECT_EQ(Matching(run, R"(^TRANSFER TEST FAILED: 0 of 1 transfers after [1-9][0-9]*\.[0-9] s$)").size(), 1u)
        << run.mLog;
    EXPECT_EQ(run.mMessages.back(), "exit 5");
}

// A self-test that ends before its verdict (the game closed, a stop
// request) did not pass: one line says how far it came, and the run ends
// with the status of a self-test that did not run its course.
TEST(SelfTestRun, ASelfTestEndedBeforeItsVerdictSaysSoAndEndsWithFive) {
    struct Row {
        std::vector<std::string> mArguments;
        const char* mLine;
    };
    const Row rows[] = {
        {{"--transfer-test", "3", "--quit-after", "600"}, "TRANSFER TEST STOPPED after 0 of 3 transfers"},
        {{"--switch-test", "4"}, "SWITCH TEST STOPPED after 0 of 4 switches"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mLine);
        TolvaneStage stage;
        stage.AddPlugin("full", "kelv");
        stage.AddPlugin("full", "dorr");
        const TolvaneRun run = stage.Run(row.mArguments, {{"FX_KELV_SCRIPT", "3:ret(2)"}}, 60);
        ASSERT_FALSE(run.mTimedOut);
        EXPECT_EQ(run.mExitCode, 5) << run.mStdout;
        EXPECT_EQ(Matching(run, "TEST (PASSED|FAILED)").size(), 0u) << run.mLog;
        EXPECT_EQ(Matching(run, std::string("^") + row.mLine + "$").size(), 1u) << run.mLog;
        EXPECT_EQ(run.mMessages.back(), "exit 5");
    }
}

// A shared save that never reached the disk fails the test that saw it,
// though the transfers themselves went through.
TEST(SelfTestRun, ATransferTestWithAFailedSharedSaveWriteFails) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    stage.AddPlugin("full", "dorr");
    stage.WriteFile("Save", "not a folder");
    const TolvaneRun run = stage.Run({"--transfer-test", "1", "--settle", "0", "--quit-after", "60"},
                                     {{"FX_KELV_SCRIPT", "2:save_commit(0);3:xfer(to=2,slot=0)"}}, 60);
    ASSERT_FALSE(run.mTimedOut);
    EXPECT_EQ(run.mExitCode, 6) << run.mStdout;
    EXPECT_EQ(Matching(run, "PASSED").size(), 0u) << run.mLog;
    EXPECT_EQ(
        Matching(run, R"(^TRANSFER TEST FAILED: 1 transfers, \d+ frames, \d+\.\d s, but 1 shared-save writes failed$)")
            .size(),
        1u)
        << run.mLog;
    EXPECT_EQ(run.mMessages.back(), "exit 6");
}

TEST(SelfTestRun, QuitAfterEndsARunWhoseSwitchTestCannotRun) {
    TolvaneStage stage;
    stage.AddPlugin("full", "kelv");
    const TolvaneRun run = stage.Run(
        {"--only", "kelv", "--switch-test", "2", "--quit-after", "0.5", "--shots", "shots", "--record", "out.mp4"}, {},
        20);
    ASSERT_FALSE(run.mTimedOut);
    // The fixture shows no window: the recording starts but captures nothing.
    EXPECT_EQ(run.mExitCode, 9) << run.mStdout;
    EXPECT_TRUE(run.HasMessage("recording every frame to out.mp4")) << run.mLog;
    EXPECT_TRUE(run.HasMessage("ERROR: recording failed: no frame of the game window could be captured (hidden, "
                               "minimised or off the screen); no video was written to out.mp4"))
        << run.mLog;
    EXPECT_EQ(Screenshots(run), std::vector<std::string>{"quit.bmp"});
    EXPECT_TRUE(Matching(run, "^switch |PASSED").empty());
}

// --shots names a folder that is made when missing; a screenshot that still
// cannot be written says why, on its own line.
TEST(SelfTestRun, TheScreenshotFolderIsMadeAndAFailedShotSaysWhy) {
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "cannot start Xvfb";
    struct Row {
        const char* mShots;
        const char* mWindow;
        std::vector<std::string> mLines; // regular expressions, each matched once
    };
    const Row rows[] = {
        {"made/on/demand", "64x48", {R"(^screenshot made/on/demand/quit\.bmp: ok \(active)"}},
        {"blocked/shots",
         "64x48",
         {R"(^ERROR: cannot make the screenshot folder blocked/shots: .+$)",
          R"(^screenshot blocked/shots/quit\.bmp: FAILED, cannot create the file: .+ \(active kelv fixture, frame )"}},
        {"windowless", "none", {R"(^screenshot windowless/quit\.bmp: FAILED, no game window to capture \(active)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mShots);
        TolvaneStage stage;
        stage.AddPlugin("full", "kelv");
        stage.WriteFile("blocked", "a file where the folder would go\n");
        const TolvaneRun run =
            stage.Run({"--only", "kelv", "--quit-after", "0.5", "--shots", row.mShots},
                      {{"DISPLAY", display.Name()}, {"SDL_VIDEODRIVER", "x11"}, {"FX_KELV_WINDOW", row.mWindow}}, 60);
        ASSERT_FALSE(run.mTimedOut);
        EXPECT_EQ(run.mExitCode, 0) << run.mStdout;
        for (const std::string& line : row.mLines)
            EXPECT_EQ(Matching(run, line).size(), 1u) << line << "\n" << run.mLog;
    }
}
