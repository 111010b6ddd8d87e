// The run loop in-process: engines made of plain functions and a clock that
// moves only when an engine runs a frame, so the self-tests' minutes pass in
// milliseconds and every time the host logs is exact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CapturedLog.h"
#include "FakeEngineSlot.h"
#include "Host.h"
#include "support/TextLines.h"

using testing::ElementsAreArray;

namespace {

// What one fake engine does; every hook is optional.
struct Behaviour {
    std::function<int()> mOnFrame; // the frame's result (default Continue)
    // Runs after the Suspend has been added to gEngineCalls, while the host is still in the middle
    // of the switch, so a request made here arrives during a transfer.
    std::function<void()> mOnSuspend;
    // The request is null when the switch came from the switch test or the hotkey, so a hook that
    // reads fields must check for null first.
    std::function<void(const TvTransferRequest*)> mOnResume;
};

// Sizes both gBehaviour and the makers table in Run. A Run with more kinds than this would read
// past the end of that table.
constexpr int kEngines = 3;
// A frame budget for a loop whose clock is fake: a host that misses its end condition would
// otherwise spin forever. The longest run whose frame count is checked here needs 689 frames.
constexpr uint64_t kRunaway = 200000;

// The engines are static functions without an object, so their hooks are globals found by the
// engine's index. Index 0 is the first engine added in Run.
Behaviour gBehaviour[kEngines];
// Suspend and Resume calls of all engines in one list, so a test can check their order across
// engines and not just within one.
std::vector<std::string> gEngineCalls;
uint64_t gFrame; // frames run so far by all engines
// The host reads this through the clock set in Run. It stands still while the host itself works,
// which is why the switches log exactly "took 0.0 ms".
Host::Clock::time_point gNow;
Host::Clock::duration gStep; // the time one frame takes
// Set by Init, and each further engine's Init overwrites it, so Request uses the pointer given to
// the last engine whichever engine is asking.
const TvHostServices* gServices;
bool gHotkeyHeld;
int gHotkeyQueries;

// Carries the exit code out of Host::RunLoop to the catch in Run, in place of ending the test
// process.
struct LoopTerminated {
    int mExitCode;
};
struct Runaway {};

// Installed as the host's terminate function. It leaves by exception, so control does not come
// back to the host's code after the call.
void ThrowLoopTerminated(int exitCode) {
    throw LoopTerminated{exitCode};
}

// The attribute makes the compiler check the arguments from the second on against the format
// string, as it does for printf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts longer text to 2047 characters and still ends it with a null.
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// Turns a record into one line of text, so that a whole Resume call can be compared as a string.
// The name is read for at most 12 characters, and a null shared_save prints as "(nil)", which the
// expected lines of the bounce test rely on.
std::string Describe(const TvTransferRequest* r) {
    if (!r) {
        return "null";
    }
    return Format("size=%u from=%d to=%d entrance=0x%X flags=0x%X slot=%d name=%.12s age=%d form=%d ss=%p ss_size=%u",
                  r->size, r->from, r->to, r->entrance, r->flags, r->file_slot, r->file_name, r->age, r->form,
                  static_cast<void*>(r->shared_save), r->shared_save_size);
}

// The template argument gives every engine its own set of static functions and its own name, so
// several can be loaded together although none has any state of its own.
template <int N> struct ScriptedEngine {
    static std::string Name() { return "e" + std::to_string(N); }
    static int Init(const TvHostServices* services, int, char**) {
        gServices = services;
        return 0;
    }
    // Counts the frame and moves the clock before it calls the hook. The hook therefore sees its
    // own frame's number and the time at that frame's end: with 100 ms frames, frame 200 runs its
    // hook at 20.0 s after the start.
    static int RunFrame() {
        if (++gFrame > kRunaway) {
            throw Runaway{};
        }
        gNow += gStep;
        return gBehaviour[N].mOnFrame ? gBehaviour[N].mOnFrame() : 0;
    }
    // Recorded before the hook runs, with the number of the last frame that ran. "e0 Suspend @200"
    // means that the switch followed frame 200.
    static void Suspend() {
        gEngineCalls.push_back(Name() + " Suspend @" + std::to_string(gFrame));
        if (gBehaviour[N].mOnSuspend) {
            gBehaviour[N].mOnSuspend();
        }
    }
    // The record is written out as text at once, before the hook can make a request, so the list
    // shows what was handed over and not what the memory held later.
    static void Resume(const TvTransferRequest* request) {
        gEngineCalls.push_back(Name() + " Resume " + Describe(request));
        if (gBehaviour[N].mOnResume) {
            gBehaviour[N].mOnResume(request);
        }
    }
    static void Shutdown() {}
    static void* GetContext() { return nullptr; }
};

// Gives each instantiation the same signature, so that Run can keep them in one array of function
// pointers and choose by index.
template <int N> std::unique_ptr<EngineSlot> MakeScriptedEngine(TvEngineKind kind) {
    return MakeFakeEngineSlot<ScriptedEngine<N>>(kind);
}

// Fields not set here stay zero, among them flags, shared_save and shared_save_size. A shared save
// seen in a Resume was therefore filled in by the host, unless the request was itself copied from
// a record the host had handed out.
TvTransferRequest MakeRequest(TvEngineKind from, TvEngineKind to, uint32_t entrance, int slot = -1) {
    TvTransferRequest request{};
    request.size = sizeof(request);
    request.from = from;
    request.to = to;
    request.entrance = entrance;
    request.file_slot = slot;
    std::strcpy(request.file_name, "FILE");
    request.age = 7;
    request.form = 8;
    return request;
}

// Goes through the services table, as an engine would. It needs gServices, so it may be called
// only once Init has run; the hooks meet this because they run inside the loop.
void Request(const TvTransferRequest& request) {
    gServices->request_transfer(gServices->host, &request);
}

// Runs the given action in the given frame only (counted over all engines).
std::function<int()> AtFrame(uint64_t frame, std::function<int()> action) {
    // Captures by value because the returned function outlives this call. In every other frame it
    // returns 0, which is Continue.
    return [frame, action] { return gFrame == frame ? action() : 0; };
}

class RunLoopTest : public testing::Test {
protected:
    // Some tests call this again in their body to start a second run from frame 0. Of mOptions it
    // sets only mShots: the other options keep their values from the run before, while all hooks
    // are dropped and must be set again.
    void SetUp() override {
        for (Behaviour& b : gBehaviour) {
            b = Behaviour{};
        }
        gEngineCalls.clear();
        gFrame = 0;
        // An hour past the clock's epoch, so the start differs from a default-constructed time
        // point.
        gNow = Host::Clock::time_point{} + std::chrono::hours(1);
        gStep = std::chrono::milliseconds(100);
        gServices = nullptr;
        gHotkeyHeld = false;
        gHotkeyQueries = 0;
        mOptions.mShots = "shots";
    }

    // Runs the loop with engines of these kinds until the host exits; returns
    // the exit code and leaves the log lines in mMessages.
    int Run(std::vector<TvEngineKind> kinds) {
        // The options are given to the host here, so a test must fill in mOptions before it calls
        // Run. The host is kept after the run, which lets tests ask for its counters and its
        // shared save.
        mHost = std::make_unique<Host>(mOptions);
        mHost->SetTerminate(ThrowLoopTerminated);
        mHost->SetClock([] { return gNow; });
        // Counts the questions as well as answering them, so a test can tell "not pressed" from
        // "never asked".
        mHost->SetHotkeyProbe([] {
            gHotkeyQueries++;
            return gHotkeyHeld;
        });
        using Maker = std::unique_ptr<EngineSlot> (*)(TvEngineKind);
        const Maker makers[kEngines] = {MakeScriptedEngine<0>, MakeScriptedEngine<1>, MakeScriptedEngine<2>};
        for (size_t i = 0; i < kinds.size(); i++) {
            mHost->AddEngine(makers[i](kinds[i]));
        }
        // Stays -1 if the loop returns normally or runs away, so a test that expects 0 or 5 fails
        // in both cases.
        int exitCode = -1;
        CapturedLog log;
        char program[] = "prog";
        char* arguments[] = {program, nullptr};
        EXPECT_TRUE(mHost->InitEngines(1, arguments));
        // Drops whatever was recorded while the engines were set up; the lists in the tests begin
        // with the first call made by the loop.
        gEngineCalls.clear();
        try {
            mHost->RunLoop();
        } catch (const LoopTerminated& terminated) {
            exitCode = terminated.mExitCode;
        } catch (const Runaway&) {
            ADD_FAILURE() << "the loop did not end";
        }
        log.Restore();
        mMessages.clear();
        for (const std::string& line : Lines(log.Log())) {
            // Cuts the prefix up to and including "] [host] ", which is 9 characters long. A line
            // without it is kept whole.
            const size_t at = line.find("] [host] ");
            mMessages.push_back(at == std::string::npos ? line : line.substr(at + 9));
        }
        return exitCode;
    }

    // The log messages that match the pattern, in order.
    std::vector<std::string> Matching(const std::string& pattern) const { return MatchingLines(mMessages, pattern); }
    // Compares the entire message, unlike Matching, which takes a pattern that may match a part of
    // it.
    bool Logged(const std::string& message) const {
        return std::find(mMessages.begin(), mMessages.end(), message) != mMessages.end();
    }
    std::string Log() const {
        std::string text;
        for (const std::string& m : mMessages) {
            text += "  " + m + "\n";
        }
        return text;
    }

    // Read when Run builds the host; later changes affect the next Run.
    HostOptions mOptions;
    std::unique_ptr<Host> mHost;
    std::vector<std::string> mMessages;
};

} // namespace

TEST_F(RunLoopTest, SwitchTestTakesEveryShotAndPassesAfterItsSwitches) {
    mOptions.mSwitchTest = 4;
    // Frame 650 ends the first engine's 5 s, and the third switch follows one frame later, at 651.
    // The 0.75 s pause is 7.5 frames, so the fourth comes after 8, at 659. Another 30 frames (3 s)
    // give the pass at 689.
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    // 100 ms a frame: the first switch after 20 s (frame 200), the second 40 s
    // later (frame 600), the first engine again 5 s after it (frame 650); then
    // two more switches, each 0.75 s and 5 frames after the last, and the pass
    // 3 s after the last one.
    EXPECT_THAT(
        Matching("^screenshot "),
        ElementsAreArray({
            "screenshot shots/01_first_title.bmp: FAILED, no game window to capture (active e0 display, frame 200)",
            "screenshot shots/02_second_05s.bmp: FAILED, no game window to capture (active e1 display, frame 250)",
            "screenshot shots/02_second_10s.bmp: FAILED, no game window to capture (active e1 display, frame 300)",
            "screenshot shots/02_second_15s.bmp: FAILED, no game window to capture (active e1 display, frame 350)",
            "screenshot shots/02_second_20s.bmp: FAILED, no game window to capture (active e1 display, frame 400)",
            "screenshot shots/02_second_25s.bmp: FAILED, no game window to capture (active e1 display, frame 450)",
            "screenshot shots/02_second_30s.bmp: FAILED, no game window to capture (active e1 display, frame 500)",
            "screenshot shots/02_second_35s.bmp: FAILED, no game window to capture (active e1 display, frame 550)",
            "screenshot shots/02_second_title.bmp: FAILED, no game window to capture (active e1 display, frame 600)",
            "screenshot shots/03_first_again.bmp: FAILED, no game window to capture (active e0 display, frame 650)",
            "screenshot shots/04_after_switches.bmp: FAILED, no game window to capture (active e0 display, frame 689)",
        }));
    EXPECT_THAT(Matching("^switch "), ElementsAreArray({
                                          "switch 1 (test): now e1 display, took 0.0 ms",
                                          "switch 2 (test): now e0 display, took 0.0 ms",
                                          "switch 3 (test): now e1 display, took 0.0 ms",
                                          "switch 4 (test): now e0 display, took 0.0 ms",
                                      }));
    // The resumed engine gets null each time: a switch by the test carries no transfer record.
    EXPECT_THAT(gEngineCalls,
                ElementsAreArray({"e0 Suspend @200", "e1 Resume null", "e1 Suspend @600", "e0 Resume null",
                                  "e0 Suspend @651", "e1 Resume null", "e1 Suspend @659", "e0 Resume null"}));
    const size_t passed = Matching("PASSED").size();
    EXPECT_EQ(passed, 1u);
    EXPECT_TRUE(Logged("SWITCH TEST PASSED: 4 switches, 689 frames, 68.9 s")) << Log();
    EXPECT_EQ(mMessages.back(), "exit 0");
}

TEST_F(RunLoopTest, SwitchTestOfTwoPassesRightAfterTheFirstEngineIsBack) {
    mOptions.mSwitchTest = 2;
    mOptions.mShots.clear(); // no folder: no screenshot, and the test passes alike
    // Both switches are done at frame 600. The 5 s stage for the first engine still has to run to
    // frame 650, and the pass comes in the next frame, 651.
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    EXPECT_EQ(Matching("^switch ").size(), 2u);
    EXPECT_TRUE(Matching("^screenshot ").empty());
    EXPECT_TRUE(Logged("SWITCH TEST PASSED: 2 switches, 651 frames, 65.1 s")) << Log();
}

TEST_F(RunLoopTest, SwitchTestWaitsForFiveFramesBetweenItsSwitches) {
    mOptions.mSwitchTest = 4;
    // With no time to wait, only the frame count holds the switches apart: the last one comes at
    // 651 + 5 = 656, where the default 0.75 s gives 659.
    mOptions.mSwitchSeconds = 0;
    mOptions.mShots.clear();
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    EXPECT_THAT(gEngineCalls,
                ElementsAreArray({"e0 Suspend @200", "e1 Resume null", "e1 Suspend @600", "e0 Resume null",
                                  "e0 Suspend @651", "e1 Resume null", "e1 Suspend @656", "e0 Resume null"}));
}

TEST_F(RunLoopTest, HotkeyAndTransfersCountAsSwitchesOfTheTest) {
    mOptions.mSwitchTest = 3;
    mOptions.mDebugSwitch = true;
    mOptions.mShots.clear();
    // A transfer at 10 s and a hotkey press at 25 s: each resets the time since
    // the last switch, so stage 0 ends 20 s after the press, and the test has
    // its three switches once stage 1 is over.
    gBehaviour[0].mOnFrame = AtFrame(100, [] {
        Request(MakeRequest(1, 2, 0x10));
        return 0;
    });
    // This hook runs only while e1 is active. Once frame 250 has switched to e0, nothing clears
    // gHotkeyHeld until e1 runs again, so the key appears held for that whole time. It must still
    // count as a single press.
    gBehaviour[1].mOnFrame = [] {
        gHotkeyHeld = gFrame == 250;
        return 0;
    };
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    EXPECT_THAT(Matching("^(switch|transfer) [0-9]"), ElementsAreArray({
                                                          "transfer 1: now e1 display (entrance 0x10), took 0.0 ms",
                                                          "switch 2 (Ctrl+F12): now e0 display, took 0.0 ms",
                                                          "switch 3 (test): now e1 display, took 0.0 ms",
                                                          "switch 4 (test): now e0 display, took 0.0 ms",
                                                      }));
    // Four switches pass a test that asked for three, since the test finishes its stages first.
    // The pattern stops at the comma and leaves the frame count and the time open.
    EXPECT_EQ(Matching("^SWITCH TEST PASSED: 4 switches, ").size(), 1u) << Log();
}

TEST_F(RunLoopTest, WithOneEngineTheSwitchTestAndHotkeyDoNothingAndQuitAfterEnds) {
    mOptions.mSwitchTest = 2;
    mOptions.mDebugSwitch = true;
    mOptions.mQuitAfter = 30;
    // Presses the key again every 20 frames, so a host that reacted with one engine would have
    // many chances to show it in the 300 frames of the run.
    gBehaviour[0].mOnFrame = [] {
        gHotkeyHeld = gFrame % 20 < 10;
        return 0;
    };
    EXPECT_EQ(Run({1}), 0) << Log();
    EXPECT_TRUE(gEngineCalls.empty()) << "no engine was suspended or resumed";
    EXPECT_TRUE(Matching("^switch |PASSED|hotkey").empty()) << Log();
    EXPECT_THAT(Matching("^screenshot "),
                ElementsAreArray(
                    {"screenshot shots/quit.bmp: FAILED, no game window to capture (active e0 display, frame 300)"}));
    EXPECT_EQ(mHost->TotalFrames(), 300u);
}

TEST_F(RunLoopTest, QuitAfterTakesItsScreenshotAndEndsWithZero) {
    // 1.25 s is 12.5 frames of 100 ms, so the limit is first seen as reached after frame 13.
    mOptions.mQuitAfter = 1.25;
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    EXPECT_THAT(Matching("^screenshot "),
                ElementsAreArray(
                    {"screenshot shots/quit.bmp: FAILED, no game window to capture (active e0 display, frame 13)"}));
    EXPECT_EQ(mMessages[mMessages.size() - 2], "shutting down (exit code 0)");
}

TEST_F(RunLoopTest, FrameRateLineEveryFiveSeconds) {
    // The rate lines fall at 5, 10 and 15 s; the end at 16 s comes before a fourth is due.
    mOptions.mQuitAfter = 16;
    // 100 ms frames, then 250 ms frames from 5 s on.
    gBehaviour[0].mOnFrame = [] {
        // The clock has already moved when the hook runs, so frame 50 itself still took 100 ms and
        // the longer step begins with frame 51. The first 5 s hold 50 frames (10.0 a second), each
        // later 5 s hold 20 (4.0 a second).
        if (gFrame == 50) {
            gStep = std::chrono::milliseconds(250);
        }
        return 0;
    };
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    EXPECT_THAT(Matching("frames/s"), ElementsAreArray({
                                          "e0 display: 10.0 frames/s over the last 5.0 s",
                                          "e0 display: 4.0 frames/s over the last 5.0 s",
                                          "e0 display: 4.0 frames/s over the last 5.0 s",
                                      }));
}

TEST_F(RunLoopTest, HotkeySwitchesOncePerPressAndOnlyWithDebugSwitch) {
    mOptions.mQuitAfter = 20;
    // Held from frame 10 to 19 and from frame 30 to 31.
    const auto press = [] {
        gHotkeyHeld = (gFrame >= 10 && gFrame < 20) || (gFrame >= 30 && gFrame < 32);
        return 0;
    };
    // Both engines need the hook: after the first switch only e1 runs frames, and it has to
    // release the key at frame 20 and press it again at 30.
    gBehaviour[0].mOnFrame = press;
    gBehaviour[1].mOnFrame = press;

    EXPECT_EQ(Run({1, 2}), 0) << Log();
    EXPECT_TRUE(Matching("^switch ").empty()) << "without --debug-switch the keys do nothing";
    EXPECT_EQ(gHotkeyQueries, 0) << "and are never asked for";

    mOptions.mDebugSwitch = true;
    // Starts again at frame 0 with the key up. It also clears the hooks, which is why they are set
    // once more below.
    SetUp();
    mOptions.mDebugSwitch = true;
    mOptions.mQuitAfter = 20;
    gBehaviour[0].mOnFrame = press;
    gBehaviour[1].mOnFrame = press;
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    EXPECT_THAT(Matching("^switch "), ElementsAreArray({
                                          "switch 1 (Ctrl+F12): now e1 display, took 0.0 ms",
                                          "switch 2 (Ctrl+F12): now e0 display, took 0.0 ms",
                                      }));
    // Ten held frames from 10 on give one switch, and the release at frame 20 makes the press at
    // 30 a new one. The first switch's shot would have been due at frame 40, the second's is due
    // at 60, and only the second is taken.
    EXPECT_THAT(gEngineCalls,
                ElementsAreArray({"e0 Suspend @10", "e1 Resume null", "e1 Suspend @30", "e0 Resume null"}));
    // The shot waits 3 s after the last switch; the second press came before
    // the first one's shot was due.
    EXPECT_THAT(
        Matching("^screenshot "),
        ElementsAreArray({
            "screenshot shots/hotkey_switch_02.bmp: FAILED, no game window to capture (active e0 display, frame 60)",
            "screenshot shots/quit.bmp: FAILED, no game window to capture (active e0 display, frame 200)",
        }));
}

TEST_F(RunLoopTest, HotkeyScreenshotThreeSecondsAfterTheSwitch) {
    mOptions.mDebugSwitch = true;
    mOptions.mQuitAfter = 5;
    // After the switch at frame 10 this hook no longer runs, so the key stays held to the end of
    // the run and still causes only one switch. The shot is due 3 s later, at frame 40, before the
    // end at frame 50.
    gBehaviour[0].mOnFrame = [] {
        gHotkeyHeld = gFrame == 10;
        return 0;
    };
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    EXPECT_THAT(
        Matching("^screenshot "),
        ElementsAreArray({
            "screenshot shots/hotkey_switch_01.bmp: FAILED, no game window to capture (active e1 display, frame 40)",
            "screenshot shots/quit.bmp: FAILED, no game window to capture (active e1 display, frame 50)",
        }));
}

TEST_F(RunLoopTest, TransferTestShotsAtOneAndFourSecondsThenPassAfterSettling) {
    mOptions.mTransferTest = 1;
    mOptions.mSettle = 10;
    mOptions.mQuitAfter = 60;
    // The transfer happens at frame 10, or 1.0 s. The shots 1 s and 4 s later fall on frames 20
    // and 50, and the 10 s of settling end at frame 110, well before the 60 s limit.
    gBehaviour[0].mOnFrame = AtFrame(10, [] {
        Request(MakeRequest(1, 2, 0xAB));
        return 1;
    });
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    EXPECT_THAT(Matching("^screenshot "), ElementsAreArray({
                                              "screenshot shots/host_transfer_1_dorr_01s.bmp: FAILED, no game window "
                                              "to capture (active e1 display, frame 20)",
                                              "screenshot shots/host_transfer_1_dorr_04s.bmp: FAILED, no game window "
                                              "to capture (active e1 display, frame 50)",
                                              "screenshot shots/host_transfer_1_dorr_final.bmp: FAILED, no game window "
                                              "to capture (active e1 display, frame 110)",
                                          }));
    EXPECT_TRUE(Logged("TRANSFER TEST PASSED: 1 transfers, 110 frames, 11.0 s")) << Log();
    EXPECT_TRUE(Matching("TRANSFER without").empty()) << "Transfer with a request pending is no warning";
}

TEST_F(RunLoopTest, TransferTestTakesBothTimedShotsInOneLateIteration) {
    mOptions.mTransferTest = 2;
    mOptions.mSettle = 10;
    // One frame passes both the 1 s and the 4 s mark, so both shots carry the same frame number.
    // The second transfer, at frame 4, has settled for 10 s by frame 6. The first gets no final
    // shot, since the test wants two transfers.
    gStep = std::chrono::seconds(5);
    gBehaviour[0].mOnFrame = AtFrame(1, [] {
        Request(MakeRequest(1, 2, 1));
        return 0;
    });
    gBehaviour[1].mOnFrame = AtFrame(4, [] {
        Request(MakeRequest(2, 1, 2));
        return 0;
    });
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    EXPECT_THAT(Matching("^screenshot "), ElementsAreArray({
                                              "screenshot shots/host_transfer_1_dorr_01s.bmp: FAILED, no game window "
                                              "to capture (active e1 display, frame 2)",
                                              "screenshot shots/host_transfer_1_dorr_04s.bmp: FAILED, no game window "
                                              "to capture (active e1 display, frame 2)",
                                              "screenshot shots/host_transfer_2_kelv_01s.bmp: FAILED, no game window "
                                              "to capture (active e0 display, frame 5)",
                                              "screenshot shots/host_transfer_2_kelv_04s.bmp: FAILED, no game window "
                                              "to capture (active e0 display, frame 5)",
                                              "screenshot shots/host_transfer_2_kelv_final.bmp: FAILED, no game window "
                                              "to capture (active e0 display, frame 6)",
                                          }));
    EXPECT_TRUE(Logged("TRANSFER TEST PASSED: 2 transfers, 6 frames, 30.0 s")) << Log();
}

TEST_F(RunLoopTest, TransferTestTimesOutWithExitCodeFive) {
    struct Case {
        int mRequests;
        std::string mFailure;
    };
    // Two transfers as asked for, but the second too late to settle: the
    // line says so rather than read as too few.
    for (const Case& c : {Case{0, "TRANSFER TEST FAILED: 0 of 2 transfers after 3.0 s"},
                          Case{1, "TRANSFER TEST FAILED: 1 of 2 transfers after 3.0 s"},
                          Case{2, "TRANSFER TEST FAILED: 2 of 2 transfers after 3.0 s; the last came 2.4 s before the "
                                  "end, short of the 10.0 s it must settle"}}) {
        // Each case needs fresh counters and hooks; otherwise the hooks of the case before would
        // still make their requests.
        SetUp();
        mOptions.mTransferTest = 2;
        mOptions.mQuitAfter = 3;
        // Without settling time, the first two cases can fail only for too few transfers. In the
        // third, the second transfer comes at frame 6 (0.6 s), which leaves 2.4 s before the end
        // at 3.0 s, less than the 10 s asked for.
        mOptions.mSettle = c.mRequests == 2 ? 10 : 0;
        if (c.mRequests > 0) {
            gBehaviour[0].mOnFrame = AtFrame(5, [] {
                Request(MakeRequest(1, 2, 1));
                return 0;
            });
        }
        if (c.mRequests > 1) {
            gBehaviour[1].mOnFrame = AtFrame(6, [] {
                Request(MakeRequest(2, 1, 2));
                return 0;
            });
        }
        EXPECT_EQ(Run({1, 2}), 5) << Log();
        EXPECT_TRUE(Logged(c.mFailure)) << Log();
        EXPECT_EQ(Matching("^screenshot shots/host_transfer_timeout.bmp: FAILED").size(), 1u) << Log();
        EXPECT_EQ(mMessages.back(), "exit 5");
    }
}

TEST_F(RunLoopTest, TransferCarriesTheSlotsSharedSaveAndCountsAsASwitch) {
    mOptions.mQuitAfter = 3;
    gBehaviour[0].mOnFrame = AtFrame(3, [] {
        TvTransferRequest request = MakeRequest(1, 2, 0x1234);
        request.flags = 0x1000 | 0x4;
        request.unified_seed = 77;
        std::strcpy(request.seed_file_name, "seed.txt");
        Request(request);
        return 0;
    });
    gBehaviour[1].mOnFrame = AtFrame(6, [] {
        Request(MakeRequest(2, 1, 0x55));
        return 0;
    });
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    // The address differs from run to run, so it is taken from the host after the run. Both Resume
    // lines must show this one address: the two engines are handed the same save buffer, not a
    // copy each.
    const std::string save = Format("%p", static_cast<void*>(mHost->GetSharedSave(-1)));
    EXPECT_THAT(
        gEngineCalls,
        ElementsAreArray(std::vector<std::string>{
            "e0 Suspend @3",
            "e1 Resume size=1136 from=1 to=2 entrance=0x1234 flags=0x1004 slot=-1 name=FILE age=7 form=8 ss=" + save +
                " ss_size=66252",
            "e1 Suspend @6",
            "e0 Resume size=1136 from=2 to=1 entrance=0x55 flags=0x0 slot=-1 name=FILE age=7 form=8 ss=" + save +
                " ss_size=66252",
        }));
    EXPECT_THAT(
        Matching("^transfer"),
        ElementsAreArray({
            "transfer carries the unified seed 77 (seed.txt)",
            "transfer requested: kelv -> dorr, entrance 0x1234, flags 0x1004, file slot -1 (\"FILE\"), age 7, form 8",
            "transfer 1: now e1 display (entrance 0x1234), took 0.0 ms",
            "transfer requested: dorr -> kelv, entrance 0x55, flags 0x0, file slot -1 (\"FILE\"), age 7, form 8",
            "transfer 2: now e0 display (entrance 0x55), took 0.0 ms",
        }));
    // The two counters are equal here because each transfer is also a switch and nothing else
    // switched.
    EXPECT_EQ(mHost->SwitchCount(), 2);
    EXPECT_EQ(mHost->TransferCount(), 2);
}

TEST_F(RunLoopTest, RequestsThatCannotBeServedBounceBackAndChangeNothing) {
    mOptions.mQuitAfter = 2;
    // To the active engine's own kind, then to a kind nobody loaded, then a real one.
    gBehaviour[0].mOnFrame = [] {
        // A request that bounces resumes the engine that was just suspended, so e0 keeps running
        // frames and can make the next attempt two frames later.
        if (gFrame == 2) {
            Request(MakeRequest(1, 1, 5));
        } else if (gFrame == 4) {
            Request(MakeRequest(1, 3, 6));
        } else if (gFrame == 6) {
            Request(MakeRequest(1, 2, 7));
        }
        return 0;
    };
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    // A bounce swaps from and to and sets the entrance to 0xFFFFFFFF: the request 1 to 3 comes
    // back as from=3 to=1. The shared save is not filled in for it, so it stays null as
    // MakeRequest left it.
    EXPECT_THAT(
        gEngineCalls,
        ElementsAreArray(std::vector<std::string>{
            "e0 Suspend @2",
            "e0 Resume size=1136 from=1 to=1 entrance=0xFFFFFFFF flags=0x0 slot=-1 name=FILE age=7 form=8 ss=(nil) "
            "ss_size=0",
            "e0 Suspend @4",
            "e0 Resume size=1136 from=3 to=1 entrance=0xFFFFFFFF flags=0x0 slot=-1 name=FILE age=7 form=8 ss=(nil) "
            "ss_size=0",
            "e0 Suspend @6",
            "e1 Resume size=1136 from=1 to=2 entrance=0x7 flags=0x0 slot=-1 name=FILE age=7 form=8 ss=" +
                Format("%p", static_cast<void*>(mHost->GetSharedSave(-1))) + " ss_size=66252",
        }));
    EXPECT_THAT(Matching("^ERROR"), ElementsAreArray({
                                        "ERROR: transfer to kelv impossible (not loaded, or already active)",
                                        "ERROR: transfer to none impossible (not loaded, or already active)",
                                    }));
    EXPECT_TRUE(Logged("transfer 1: now e1 display (entrance 0x7), took 0.0 ms")) << "bounces are not counted";
    // The two bounces suspended and resumed e0, yet only the transfer to e1 raises the count.
    EXPECT_EQ(mHost->SwitchCount(), 1);
}

TEST_F(RunLoopTest, TransferTargetsTheLastEngineOfTheKind) {
    mOptions.mQuitAfter = 1;
    gBehaviour[0].mOnFrame = AtFrame(2, [] {
        Request(MakeRequest(1, 2, 9));
        return 0;
    });
    // e1 and e2 are both of kind 2, and the one added later is chosen.
    EXPECT_EQ(Run({1, 2, 2}), 0) << Log();
    EXPECT_TRUE(Logged("transfer 1: now e2 display (entrance 0x9), took 0.0 ms")) << Log();
}

TEST_F(RunLoopTest, FrameResultsAndPendingRequests) {
    mOptions.mQuitAfter = 1;
    gBehaviour[0].mOnFrame = [] {
        switch (gFrame) {
        case 2:
            return 7; // unknown: as Continue
        case 3:
            return 1; // Transfer without a request
        case 4:
            Request(MakeRequest(1, 2, 1)); // Continue with one: still carried out
            return 0;
        default:
            return 0;
        }
    };
    // The transfer asked for in frame 4 makes e1 run from frame 5, so frame 6 is its second. The
    // host acts on a pending request whether the frame returned 0 or 1.
    gBehaviour[1].mOnFrame = AtFrame(6, [] {
        Request(MakeRequest(2, 1, 2));
        return 1; // Transfer with one: no warning
    });
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    EXPECT_THAT(Matching("^warning"),
                ElementsAreArray({"warning: e0 display returned TRANSFER without requesting one"}));
    EXPECT_EQ(mHost->TransferCount(), 2);
}

TEST_F(RunLoopTest, SecondRequestWhilePendingIsDroppedWithAWarning) {
    mOptions.mQuitAfter = 1;
    // The first request wins: entrance 0x1 is the one carried out. The warning names the kinds of
    // the dropped request, dorr to kelv.
    gBehaviour[0].mOnFrame = AtFrame(2, [] {
        Request(MakeRequest(1, 2, 1));
        Request(MakeRequest(2, 1, 2));
        return 1;
    });
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    EXPECT_THAT(Matching("^warning"),
                ElementsAreArray({"warning: transfer dorr -> kelv ignored: one is already pending"}));
    EXPECT_TRUE(Logged("transfer 1: now e1 display (entrance 0x1), took 0.0 ms")) << Log();
    EXPECT_EQ(mHost->TransferCount(), 1);
}

// Requests made inside the engine calls of a transfer: during the active
// engine's Suspend, and from the target's Resume with the very record it was
// handed. Neither may change what the target reads, and each becomes the next
// pending request whole.
TEST_F(RunLoopTest, RequestsDuringATransferNeverTouchTheRecordBeingRead) {
    mOptions.mQuitAfter = 1;
    // Static so that the captureless hook can write to it and the copy outlives the record, which
    // belongs to the host.
    static TvTransferRequest seenAfterRequest;
    gBehaviour[0].mOnFrame = AtFrame(2, [] {
        Request(MakeRequest(1, 2, 0x1234, -1));
        return 0;
    });
    // kelv is still the active engine when this asks for kelv. The target is checked when the
    // request is served, and by then dorr is active, so the transfer succeeds instead of bouncing.
    gBehaviour[0].mOnSuspend = [] {
        if (gFrame == 2) {
            Request(MakeRequest(1, 1, 0x999));
        }
    };
    gBehaviour[1].mOnResume = [](const TvTransferRequest* request) {
        if (request && request->entrance == 0x1234) {
            // One is pending already (from the Suspend): dropped, and the
            // record being read stays as it was.
            gServices->request_transfer(gServices->host, request);
            seenAfterRequest = *request;
        }
    };
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    // Copied after the dropped request, so these values show that the attempt left the record as
    // it was.
    EXPECT_EQ(seenAfterRequest.entrance, 0x1234u);
    EXPECT_EQ(seenAfterRequest.from, 1);
    EXPECT_EQ(seenAfterRequest.shared_save, mHost->GetSharedSave(-1));
    EXPECT_EQ(seenAfterRequest.shared_save_size, 66252u);
    // The Suspend's request was carried out next: kelv is not active any more.
    EXPECT_THAT(Matching("^(transfer [0-9]|warning|ERROR)"),
                ElementsAreArray({
                    "warning: transfer kelv -> dorr ignored: one is already pending",
                    "transfer 1: now e1 display (entrance 0x1234), took 0.0 ms",
                    "transfer 2: now e0 display (entrance 0x999), took 0.0 ms",
                }));
}

TEST_F(RunLoopTest, ReRequestWithTheRecordFromResumeArrivesWhole) {
    mOptions.mQuitAfter = 1;
    gBehaviour[0].mOnFrame = AtFrame(2, [] {
        TvTransferRequest request = MakeRequest(1, 2, 0x1234, -1);
        std::strcpy(request.file_name, "FORWARD");
        Request(request);
        return 0;
    });
    // Nothing is pending here, so the host accepts its own record as a new request. The bounced
    // record that follows has entrance 0xFFFFFFFF, which fails this check; without it, e1 would
    // forward its own request again and again.
    gBehaviour[1].mOnResume = [](const TvTransferRequest* request) {
        if (request && request->entrance == 0x1234) {
            gServices->request_transfer(gServices->host, request);
        }
    };
    EXPECT_EQ(Run({1, 2}), 0) << Log();
    // The forwarded request names dorr, now active, so it comes back to dorr,
    // with all its fields.
    EXPECT_EQ(Matching("^transfer requested: kelv -> dorr, entrance 0x1234, flags 0x0, file slot -1 "
                       "\\(\"FORWARD\"\\), age 7, form 8$")
                  .size(),
              2u)
        << Log();
    EXPECT_TRUE(Logged("ERROR: transfer to dorr impossible (not loaded, or already active)")) << Log();
    // The bounce goes to e1, the active engine, although the swapped record says to=1. The shared
    // save is set this time because the forwarded record already carried it.
    EXPECT_EQ(gEngineCalls.back(), "e1 Resume size=1136 from=2 to=1 entrance=0xFFFFFFFF flags=0x0 slot=-1 name=FORWARD "
                                   "age=7 form=8 ss=" +
                                       Format("%p", static_cast<void*>(mHost->GetSharedSave(-1))) + " ss_size=66252");
}
