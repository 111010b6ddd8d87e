#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "EngineModule.h"
#include "HostOptions.h"
#include "Recorder.h"
#include "RelayClient.h"
#include "TvEngineApi.h"

// Exit codes of tolvane.
enum HostExitCode {
    kExitNormal = 0,        // the game exited, --quit-after reached, a self-test passed
    kExitLoadFailed = 2,    // an engine failed to load or does not match the runtime
    kExitInitFailed = 3,    // an engine failed to initialise
    kExitEngineFailed = 4,  // the active engine reported an unrecoverable error
    kExitTransferTimeout = 5, // the transfer self-test timed out
};

// The root of the host: built once from the options and never destroyed, as
// the process always ends through Exit.
class Host {
public:
    using Clock = std::chrono::steady_clock;
    // How the process ends; tests put a function here that throws instead.
    using TerminateFunction = void (*)(int exitCode);

    explicit Host(const HostOptions& options);
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads and initialises the engines, then runs frames of the active one
    // until a path calls Exit.
    [[noreturn]] void Run(int argc, char** argv);

    // Shuts every loaded engine down, stops the relay client, closes the log
    // and ends the process with the code; nothing else runs.
    [[noreturn]] void Exit(int exitCode);

    // Loads the engines the options name, in order, and checks each against
    // the runtime. On failure the engines loaded before stay in the list.
    bool LoadEngines();
    // Fills the services table, starts the relay client and initialises the
    // engines in load order; the first one is active afterwards.
    bool InitEngines(int argc, char** argv);
    // Appends an engine to the engine list (load order).
    void AddEngine(std::unique_ptr<EngineSlot> slot);

    // Bodies of the host-services callbacks.
    void RequestTransfer(const TvTransferRequest* request);
    TvSharedSave* GetSharedSave(int slot);
    void CommitSharedSave(int slot);
    void* GetEngineContext(TvEngineKind kind);
    int ExtractRom(TvEngineKind kind, const char* source, const char* destination, uint64_t value, void* pointer);

    const HostOptions& Options() const { return mOptions; }
    const TvHostServices& Services() const { return mServices; }
    const std::vector<std::unique_ptr<EngineSlot>>& Engines() const { return mEngines; }
    size_t ActiveIndex() const { return mActive; }
    void SetTerminate(TerminateFunction terminate) { mTerminate = terminate; }

private:
    // Step one of InitEngines: the table's fields and callbacks; first_context
    // and relay are set later.
    void FillServices();
    // The first engine in load order whose description names the kind.
    EngineSlot* FirstEngineOfKind(TvEngineKind kind);
    EngineModule& Active() { return mEngines[mActive]->mModule; }
    double SecondsSince(Clock::time_point start) const;

    HostOptions mOptions;
    Recorder mRecorder;
    std::vector<std::unique_ptr<EngineSlot>> mEngines;
    size_t mActive = 0;
    // Embedded so its address stays valid for the process's life.
    TvHostServices mServices{};

    // Run state.
    uint64_t mTotalFrames = 0;
    uint64_t mFramesSinceSwitch = 0;
    Clock::time_point mLoopStart{};
    Clock::time_point mLastSwitch{};

    // Its first member is the TvRelayApi table handed to the engines.
    RelayClient mRelay;
    TerminateFunction mTerminate = nullptr;
};

// The argument list every engine's TvEngine_Init receives: the program's own
// first argument and a null pointer (count 1). Built on the first call and
// kept for the process's life.
char** EngineArguments(const char* programArgument);

// The folder of the running program file.
std::string ProgramFolder();
