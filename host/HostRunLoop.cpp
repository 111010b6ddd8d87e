#include "Host.h"

#include <cstdarg>
#include <cstdio>

#include "HostLog.h"
#include "platform/x11/X11ConnectionWatch.h"

// The run loop: frames of the active engine, transfers, the debug hotkey, the
// frame-rate report and the two unattended self-tests. Everything here runs on
// the main thread; engines call back into the host only inside these calls.

namespace {

// Seconds between frame-rate lines.
constexpr double kRateReportSeconds = 5.0;
// A hotkey switch is photographed once the new engine has had this long.
constexpr double kHotkeyShotDelay = 3.0;

// Switch test: the first engine runs this long before the first switch, the
// second this long before the switch back, taking a shot every kSecondShotStep
// seconds; then the first engine runs kFirstAgainSeconds, and the test passes
// kPassSeconds after the last switch.
constexpr double kFirstEngineSeconds = 20.0;
constexpr double kSecondEngineSeconds = 40.0;
constexpr int kSecondShotStep = 5;
constexpr double kFirstAgainSeconds = 5.0;
constexpr double kPassSeconds = 3.0;
constexpr uint64_t kFramesBetweenTestSwitches = 5;

// Transfer test: timed shots this many seconds after a transfer.
constexpr int kTransferShotDelays[] = {1, 4};

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Formatted(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

double Milliseconds(Host::Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

void Host::RunLoop() {
    UpdateWindowTitle();
    if (!mOptions.mRecord.empty()) {
        mRecorder.Configure(mOptions.mRecord, mOptions.mFfmpeg);
        LogLine("recording every frame to %s", mOptions.mRecord.c_str());
    }
    mLoopStart = Now();
    mLoopStarted = true;
    mLastSwitch = mLoopStart;
    int switchTestStage = 0;
    int switchTestShots = 0;
    for (;;) {
        Iterate(switchTestStage, switchTestShots);
    }
}

void Host::Iterate(int& switchTestStage, int& switchTestShots) {
    EngineModule& engine = Active();
    const int result = engine.mRunFrame();
    mFramesSinceSwitch++;
    mTotalFrames++;
    ExitIfDisplayLost();
    mRecorder.Frame(mTotalFrames, EngineKindName(engine.Kind()));

    if (result == TvFrameResultExited) {
        LogLine("%s exited after %llu frames", engine.mDisplayName.c_str(),
                static_cast<unsigned long long>(mTotalFrames));
        Exit(kExitNormal);
    }
    if (result == TvFrameResultFatal) {
        LogLine("ERROR: %s reported an unrecoverable error", engine.mDisplayName.c_str());
        Exit(kExitEngineFailed);
    }
    if (result == TvFrameResultTransfer && !mTransferPending) {
        LogLine("warning: %s returned TRANSFER without requesting one", engine.mDisplayName.c_str());
    }

    if (mTransferPending) {
        PerformTransfer();
        return;
    }

    // Without --debug-switch the keys are never asked for: nothing could come of them.
    if (mOptions.mDebugSwitch) {
        const bool held = HotkeyHeld();
        if (held && !mHotkeyWasHeld && mEngines.size() >= 2) {
            Switch("Ctrl+F12");
            mHotkeyShotPending = true;
        }
        mHotkeyWasHeld = held;
    }
    if (mHotkeyShotPending && SecondsSince(mLastSwitch) >= kHotkeyShotDelay) {
        TakeScreenshot(Formatted("hotkey_switch_%02d.bmp", mSwitchCount));
        mHotkeyShotPending = false;
    }

    const double sinceStart = SecondsSince(mLoopStart);
    if (sinceStart - mLastRateReport >= kRateReportSeconds) {
        const double elapsed = sinceStart - mLastRateReport;
        LogLine("%s: %.1f frames/s over the last %.1f s", Active().mDisplayName.c_str(),
                static_cast<double>(mTotalFrames - mFramesAtRateReport) / elapsed, elapsed);
        mLastRateReport = sinceStart;
        mFramesAtRateReport = mTotalFrames;
    }

    if (mOptions.mTransferTest > 0) {
        TransferTestStep(sinceStart);
        return;
    }

    // A switch test needs two engines; with fewer it never runs, and then
    // --quit-after ends the run as it does without a test.
    const bool switchTestRuns = mOptions.mSwitchTest > 0 && mEngines.size() >= 2;
    if (mOptions.mQuitAfter > 0 && !switchTestRuns && sinceStart >= mOptions.mQuitAfter) {
        TakeScreenshot("quit.bmp");
        Exit(kExitNormal);
    }
    if (switchTestRuns) {
        SwitchTestStep(switchTestStage, switchTestShots, sinceStart);
    }
}

void Host::ExitIfDisplayLost() {
    // A broken display connection (the server ended, the client was killed)
    // ends the run as a termination request does; nothing on the way out
    // touches the display.
    if (Platform::DisplayConnectionLost()) {
        LogLine("ERROR: the connection to the X server broke; ending the run");
        Exit(kExitDisplayLost);
    }
    if (Platform::DisplayWindowGone()) {
        LogLine("ERROR: the game's window was destroyed by another X client; ending the run");
        Exit(kExitDisplayLost);
    }
}

void Host::SwitchTestStep(int& stage, int& timedShots, double sinceStart) {
    const double sinceSwitch = SecondsSince(mLastSwitch);
    switch (stage) {
    case 0:
        if (sinceSwitch >= kFirstEngineSeconds) {
            TakeScreenshot("01_first_title.bmp");
            Switch("test");
            stage = 1;
        }
        break;
    case 1:
        if (sinceSwitch >= kSecondEngineSeconds) {
            TakeScreenshot("02_second_title.bmp");
            Switch("test");
            stage = 2;
        } else if (sinceSwitch >= kSecondShotStep * (timedShots + 1)) {
            TakeScreenshot(Formatted("02_second_%02ds.bmp", kSecondShotStep * (timedShots + 1)));
            timedShots++;
        }
        break;
    case 2:
        if (sinceSwitch >= kFirstAgainSeconds) {
            TakeScreenshot("03_first_again.bmp");
            stage = 3;
        }
        break;
    default:
        if (mSwitchCount < mOptions.mSwitchTest) {
            if (sinceSwitch >= mOptions.mSwitchSeconds && mFramesSinceSwitch >= kFramesBetweenTestSwitches) {
                Switch("test");
            }
        } else if (sinceSwitch >= kPassSeconds) {
            TakeScreenshot("04_after_switches.bmp");
            EndSelfTest("SWITCH", Formatted("%d switches, %llu frames, %.1f s", mSwitchCount,
                                            static_cast<unsigned long long>(mTotalFrames), sinceStart));
        }
        break;
    }
}

void Host::TransferTestStep(double sinceStart) {
    if (mTransferCount > 0) {
        const double sinceTransfer = SecondsSince(mLastTransfer);
        while (mTransferShots < static_cast<int>(std::size(kTransferShotDelays)) &&
               sinceTransfer >= kTransferShotDelays[mTransferShots]) {
            TakeScreenshot(Formatted("host_transfer_%d_%s_%02ds.bmp", mTransferCount, EngineKindName(Active().Kind()),
                                     kTransferShotDelays[mTransferShots]));
            mTransferShots++;
        }
        if (mTransferCount >= mOptions.mTransferTest && sinceTransfer >= mOptions.mSettle) {
            TakeScreenshot(Formatted("host_transfer_%d_%s_final.bmp", mTransferCount, EngineKindName(Active().Kind())));
            EndSelfTest("TRANSFER", Formatted("%d transfers, %llu frames, %.1f s", mTransferCount,
                                              static_cast<unsigned long long>(mTotalFrames), sinceStart));
        }
    }
    if (mOptions.mQuitAfter > 0 && sinceStart >= mOptions.mQuitAfter) {
        TakeScreenshot("host_transfer_timeout.bmp");
        if (mTransferCount >= mOptions.mTransferTest) {
            // Enough transfers, but the run never settled after the last.
            LogLine("TRANSFER TEST FAILED: %d of %d transfers after %.1f s; the last came %.1f s before the end, "
                    "short of the %.1f s it must settle",
                    mTransferCount, mOptions.mTransferTest, sinceStart, SecondsSince(mLastTransfer), mOptions.mSettle);
        } else {
            LogLine("TRANSFER TEST FAILED: %d of %d transfers after %.1f s", mTransferCount, mOptions.mTransferTest,
                    sinceStart);
        }
        mSelfTestVerdict = true;
        Exit(kExitTransferTimeout);
    }
}

void Host::EndSelfTest(const char* test, const std::string& summary) {
    mSelfTestVerdict = true;
    if (mFailedCommits > 0) {
        LogLine("%s TEST FAILED: %s, but %d shared-save writes failed", test, summary.c_str(), mFailedCommits);
        Exit(kExitFileNotSaved);
    }
    LogLine("%s TEST PASSED: %s", test, summary.c_str());
    Exit(kExitNormal);
}

void Host::Switch(const char* reason) {
    if (mEngines.size() < 2) {
        return;
    }
    const Clock::time_point start = Now();
    const size_t next = (mActive + 1) % mEngines.size();
    EngineModule& nextEngine = mEngines[next]->mModule;
    Active().mSuspend();
    mRelay.SetActiveEngine(nextEngine.Kind());
    nextEngine.mResume(nullptr);

    mSwitchCount++;
    mActive = next;
    mFramesSinceSwitch = 0;
    mLastSwitch = Now();
    UpdateWindowTitle();
    LogLine("switch %d (%s): now %s, took %.1f ms", mSwitchCount, reason ? reason : "", nextEngine.mDisplayName.c_str(),
            Milliseconds(mLastSwitch - start));
}
