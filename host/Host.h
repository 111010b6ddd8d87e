#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EngineModule.h"
#include "HostOptions.h"
#include "Recorder.h"
#include "RelayClient.h"
#include "SharedSaveStore.h"
#include "TvEngineApi.h"
#include "TvTransferRequest.h"

// Exit codes of tolvane.
enum HostExitCode {
    kExitNormal = 0,          // the game exited, --quit-after reached, a self-test passed
    kExitLoadFailed = 2,      // an engine failed to load or does not match the runtime
    kExitInitFailed = 3,      // an engine failed to initialise
    kExitEngineFailed = 4,    // the active engine reported an unrecoverable error
    kExitTransferTimeout = 5, // a self-test did not run its course: timed out, or the run ended before its verdict
    kExitFileNotSaved = 6,    // the run ended, but the last save of a user's file failed (or a self-test's shared save)
    kExitDisplayLost = 7,     // the connection to the X server broke
    kExitFolderInUse = 8,     // another run uses the program folder
    kExitRecordingFailed = 9, // the run ended as it should, but its recording (video or frame list) failed
    kExitBadArguments = 10,   // the command line is wrong (an option lacks its value); nothing ran
};

// The root of the host: built once from the options and never destroyed, as
// the process always ends through Exit.
class Host {
public:
    using Clock = std::chrono::steady_clock;
    // How the process ends; tests put a function here that throws instead.
    using TerminateFunction = void (*)(int exitCode);
    // The one clock the host reads; tests hand in one of their own.
    using ClockFunction = std::function<Clock::time_point()>;
    // Whether Ctrl+F12 is held with one of our windows in the foreground.
    using HotkeyProbe = std::function<bool()>;

    explicit Host(const HostOptions& options);
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads and initialises the engines, then runs frames of the active one
    // until a path calls Exit.
    [[noreturn]] void Run(int argc, char** argv);
    // The part of Run after the engines are initialised: the window title,
    // recording, then one iteration after another.
    [[noreturn]] void RunLoop();

    // Gives the encoder, if any, the end of its input, shuts every loaded
    // engine down, stops the relay client, then waits for the encoder and
    // ends its job, closes the log and ends the process with the code;
    // nothing else runs. A run that would end with 0 ends with
    // kExitFileNotSaved when the last save of a user's file failed (an
    // engine's settings, the GUI layout, a shared save slot; each named in a
    // line), else with
    // kExitRecordingFailed when its recording failed; any other code stays.
    [[noreturn]] void Exit(int exitCode);

    // Loads the engines the options name, in order, and checks each against
    // the runtime. On failure the engines loaded before stay in the list.
    bool LoadEngines();
    // Fills the services table, starts the relay client and initialises the
    // engines in load order; the first one is active afterwards.
    bool InitEngines(int argc, char** argv);
    // Appends an engine to the engine list (load order).
    void AddEngine(std::unique_ptr<EngineSlot> slot);

    // Switches to the next engine in load order without a transfer request.
    void Switch(const char* reason);
    // Makes the request the pending one (normalised, in a record of the
    // host's own), unless one is pending already. `request` is non-null.
    void RequestTransfer(const TvTransferRequest* request);
    // Carries out the pending request, or sends it back to the active engine
    // when its target is not loaded or is the active engine.
    void PerformTransfer();
    // One step of the transfer self-test, with the seconds since loop start.
    void TransferTestStep(double sinceStart);
    // Writes the game window as a BMP file into the screenshot folder, if any.
    void TakeScreenshot(const std::string& name);
    void UpdateWindowTitle();

    // Bodies of the other host-services callbacks.
    TvSharedSave* GetSharedSave(int slot);
    void CommitSharedSave(int slot);
    void* GetEngineContext(TvEngineKind kind);
    int ExtractRom(TvEngineKind kind, const char* source, const char* destination, uint64_t value, void* pointer);

    const HostOptions& Options() const { return mOptions; }
    const TvHostServices& Services() const { return mServices; }
    const std::vector<std::unique_ptr<EngineSlot>>& Engines() const { return mEngines; }
    size_t ActiveIndex() const { return mActive; }
    void SetTerminate(TerminateFunction terminate) { mTerminate = terminate; }
    void SetClock(ClockFunction clock) { mClock = std::move(clock); }
    void SetHotkeyProbe(HotkeyProbe probe) { mHotkeyProbe = std::move(probe); }

    int SwitchCount() const { return mSwitchCount; }
    int TransferCount() const { return mTransferCount; }
    uint64_t TotalFrames() const { return mTotalFrames; }
    // Shared-save commits whose record did not reach its file.
    int FailedCommits() const { return mFailedCommits; }

private:
    // Step one of InitEngines: the table's fields and callbacks; first_context
    // and relay are set later.
    void FillServices();
    // The first engine in load order whose description names the kind.
    EngineSlot* FirstEngineOfKind(TvEngineKind kind);
    EngineModule& Active() { return mEngines[mActive]->mModule; }
    Clock::time_point Now() const;
    double SecondsSince(Clock::time_point start) const;
    // One pass of the loop; the switch-test state lives in RunLoop.
    void Iterate(int& switchTestStage, int& switchTestShots);
    void SwitchTestStep(int& stage, int& timedShots, double sinceStart);
    // Ends a self-test that ran its course: it passes (exit 0) only when every
    // shared-save commit reached its file.
    [[noreturn]] void EndSelfTest(const char* test, const std::string& summary);
    // Ends the run (exit kExitDisplayLost, one line) when the connection to
    // the X server broke or the game's window was destroyed: after each
    // frame, and around each engine's start, whose failure on a broken
    // connection is the connection's.
    void ExitIfDisplayLost();
    // Names in a line each user's file whose last save failed; true when any did.
    bool NoteUnsavedFiles();
    // Ctrl+F12 held now, with our window in the foreground.
    bool HotkeyHeld();

    HostOptions mOptions;
    Recorder mRecorder;
    std::vector<std::unique_ptr<EngineSlot>> mEngines;
    size_t mActive = 0;
    // Embedded so its address stays valid for the process's life.
    TvHostServices mServices{};

    // Run state.
    int mSwitchCount = 0;
    uint64_t mTotalFrames = 0;
    uint64_t mFramesSinceSwitch = 0;
    Clock::time_point mLoopStart{};
    Clock::time_point mLastSwitch{};
    double mLastRateReport = 0; // seconds since loop start
    uint64_t mFramesAtRateReport = 0;
    bool mHotkeyWasHeld = false;
    bool mHotkeyShotPending = false;
    // The run loop began; a self-test's PASSED or FAILED line was said.
    bool mLoopStarted = false;
    bool mSelfTestVerdict = false;

    // At most one request waits for the end of the frame. Its record is the
    // host's own: the target engine reads a separate copy in its Resume, so a
    // request made meanwhile never changes what it is reading.
    bool mTransferPending = false;
    TvTransferRequest mPendingTransfer{};
    int mTransferCount = 0;
    Clock::time_point mLastTransfer{};
    int mTransferShots = 0; // timed screenshots since the last transfer

    SharedSaveStore mSaves;
    int mFailedCommits = 0;
    // Slots whose last commit did not reach its file.
    std::set<int> mUnsavedSlots;

    // Its first member is the TvRelayApi table handed to the engines.
    RelayClient mRelay;
    TerminateFunction mTerminate = nullptr;
    ClockFunction mClock;
    HotkeyProbe mHotkeyProbe;
};

// The argument list every engine's TvEngine_Init receives: the program's own
// first argument and a null pointer (count 1). Built on the first call and
// kept for the process's life.
char** EngineArguments(const char* programArgument);

// The folder of the running program file.
std::string ProgramFolder();

// The line naming the stop request the run took, if it took one
// ("the run was asked to stop by SIGTERM").
void SayStopRequest();
