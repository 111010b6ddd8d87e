#include "Host.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "HostLog.h"
#include "platform/win32/Process.h"
#include "platform/x11/X11ConnectionWatch.h"
#include "vorn/bridge/CrashHandlerBridge.h"
#include "vorn/bridge/UnsavedFilesBridge.h"
#include "vorn/AbiId.h"

namespace {

// A plug-in built against another runtime: the line names the file and the fix.
void LogMismatch(const std::string& key, const std::string& path, const std::string& reason) {
    LogLine("ERROR: %s does not match this host: %s: %s; rebuild it against this runtime", key.c_str(), path.c_str(),
            reason.c_str());
}

} // namespace

Host::Host(const HostOptions& options) : mOptions(options) {}

void Host::AddEngine(std::unique_ptr<EngineSlot> slot) {
    mEngines.push_back(std::move(slot));
}

bool Host::LoadEngines() {
    const char* runtimeAbiId = QNZ_GetAbiId();
    LogLine("libquenzel.dll ABI %s", runtimeAbiId);

    const size_t count = mOptions.mOnly.empty() ? 2 : 1;
    for (size_t i = 0; i < count; i++) {
        // The second engine is the other one than the module loaded first,
        // however the options named it ("./kelv" is kelv).
        std::string key = !mOptions.mOnly.empty() ? mOptions.mOnly : mOptions.mEngine;
        if (i > 0) {
            const bool firstIsKelv =
                key == "kelv" ||
                Platform::FindLoadedModule(std::string("kelv") + kEngineModuleSuffix) == mEngines[0]->mModule.mModule;
            key = firstIsKelv ? "dorr" : "kelv";
        }
        auto slot = std::make_unique<EngineSlot>();
        slot->mKey = key;
        slot->mFileName = key + kEngineModuleSuffix;
        EngineModule& module = slot->mModule;
        // A porter meets a mismatch after updating the runtime: the file to rebuild is named.
        const std::string path = ProgramFolder() + "/" + slot->mFileName;
        if (!module.Load(slot->mFileName)) {
            if (module.mStale) {
                LogMismatch(key, path, module.mError);
            } else {
                LogLine("ERROR: cannot load %s: %s", key.c_str(), module.mError.c_str());
            }
            return false;
        }
        // One module has one set of globals: initialised in two slots it
        // would run as two engines over the same state.
        for (const auto& loaded : mEngines) {
            if (loaded->mModule.mModule == module.mModule) {
                LogLine("ERROR: %s and %s are one module (%s); an engine can run in one slot only",
                        loaded->mKey.c_str(), key.c_str(), loaded->mFileName.c_str());
                return false;
            }
        }
        if (!module.CheckAbi(runtimeAbiId)) {
            LogMismatch(key, path, module.mError);
            return false;
        }
        // Transfers, the relay and the services table name engines by kind: two of one
        // kind (a copy of one plug-in under the other's name) would run one game twice,
        // both on its settings and saves.
        for (const auto& loaded : mEngines) {
            if (loaded->mModule.Kind() == module.Kind()) {
                LogLine("ERROR: %s and %s are both the %s engine (%s, %s); each kind can run in one slot only",
                        loaded->mKey.c_str(), key.c_str(), EngineKindName(module.Kind()), loaded->mFileName.c_str(),
                        slot->mFileName.c_str());
                return false;
            }
        }
        LogLine("loaded %s (%s), built against libquenzel %s", key.c_str(), module.mDisplayName.c_str(),
                module.mAbi->runtime_abi_id);
        AddEngine(std::move(slot));
    }
    return true;
}

bool Host::InitEngines(int argc, char** argv) {
    FillServices();

    std::vector<TvEngineKind> kinds;
    for (const auto& slot : mEngines) {
        kinds.push_back(slot->mModule.Kind());
    }
    mRelay.Start(kinds, [](const char* text) { LogLine("%s", text ? text : ""); });
    mServices.relay = mRelay.Api();

    for (size_t i = 0; i < mEngines.size(); i++) {
        EngineModule& first = mEngines[0]->mModule;
        EngineModule& engine = mEngines[i]->mModule;
        if (i > 0) {
            first.mSuspend();
            mServices.first_context = first.mGetContext();
        }
        ExitIfDisplayLost();
        LogLine("initializing %s", engine.mDisplayName.c_str());
        const Clock::time_point start = Now();
        if (engine.mInit(&mServices, argc, argv) != 0) {
            ExitIfDisplayLost();
            LogLine("ERROR: %s failed to initialize", engine.mDisplayName.c_str());
            return false;
        }
        LogLine("%s initialized in %.2f s", engine.mDisplayName.c_str(), SecondsSince(start));
        if (i > 0) {
            engine.mSuspend();
            first.mResume(nullptr);
        }
    }

    mActive = 0;
    if (!mEngines.empty()) {
        mRelay.SetActiveEngine(Active().Kind());
    }
    return true;
}

void Host::Run(int argc, char** argv) {
    // A stop request taken so far ends the run before any engine loads; from
    // here it is SDL's, and one that comes while the engines start reaches
    // it once they have started: the run ends at its first frame.
    if (!Platform::HandStopRequestsToTheEngines()) {
        Exit(kExitNormal);
    }
    if (!mOptions.mShots.empty()) {
        // Made here, so that each screenshot's line tells only of that shot.
        std::error_code error;
        std::filesystem::create_directories(mOptions.mShots, error);
        if (error) {
            LogLine("ERROR: cannot make the screenshot folder %s: %s", mOptions.mShots.c_str(),
                    error.message().c_str());
        }
    }
    if (!LoadEngines()) {
        Exit(kExitLoadFailed);
    }
    if (!InitEngines(argc, argv)) {
        Exit(kExitInitFailed);
    }
    Platform::ReleaseStopRequestsHeldForTheEngines();
    RunLoop();
}

void Host::Exit(int exitCode) {
    SayStopRequest();
    // A self-test that ended before its verdict (a stop request, the game
    // closed, also before the engines started) did not pass: it says how
    // far it came.
    if ((mLoopStarted || Platform::StopSignalTaken() != 0) && !mSelfTestVerdict) {
        bool stopped = false;
        if (mOptions.mTransferTest > 0) {
            LogLine("TRANSFER TEST STOPPED after %d of %d transfers", mTransferCount, mOptions.mTransferTest);
            stopped = true;
        } else if (mOptions.mSwitchTest > 0 && mEngines.size() >= 2) {
            LogLine("SWITCH TEST STOPPED after %d of %d switches", mSwitchCount, mOptions.mSwitchTest);
            stopped = true;
        }
        if (stopped && exitCode == kExitNormal) {
            exitCode = kExitTransferTimeout;
        }
    }
    LogLine("shutting down (exit code %d)", exitCode);
    // What the shutdown writes for the user (the engines' settings and
    // saves, the GUI layout) never waits behind the encoder: it has the end
    // of its input now and finishes its file meanwhile, and only then is
    // waited for and its job ended.
    mRecorder.EndInput();
    for (const auto& slot : mEngines) {
        slot->mModule.mShutdown();
    }
    mRelay.Stop();
    mRecorder.Stop();
    // A crash on another thread meanwhile (an engine's) ends the process by
    // its own signal once its report and the encoder's end are written: the
    // shutdown does not end it first, with a status of its own.
    CrashHandlerWaitOutCrash();
    // A user's file that the run could not keep outweighs a failed recording:
    // a line names each file, and the run does not end as a success.
    const bool unsaved = NoteUnsavedFiles();
    if (exitCode == kExitNormal && unsaved) {
        exitCode = kExitFileNotSaved;
        LogLine("the run ended but a user's file could not be written (lines above): exit code %d", exitCode);
    }
    // A run whose video or frame list is missing or cut did not do what it was asked.
    if (exitCode == kExitNormal && mRecorder.Failed()) {
        exitCode = kExitRecordingFailed;
        LogLine("the recording failed (lines above): exit code %d", exitCode);
    }
    LogLine("exit %d", exitCode);
    CloseHostLog();
    if (mTerminate) {
        mTerminate(exitCode);
    }
    Platform::TerminateProcess(exitCode);
}

bool Host::NoteUnsavedFiles() {
    bool unsaved = false;
    for (const int slot : mUnsavedSlots) {
        LogLine("ERROR: the last write of %s failed (line above)", SharedSaveStore::FilePath(slot).c_str());
        unsaved = true;
    }
    const int settings = UnsavedUserFile(0, nullptr, 0);
    for (int i = 0; i < settings; i++) {
        char path[4096] = {};
        UnsavedUserFile(i, path, sizeof path);
        LogLine("ERROR: the last save of %s failed (the engine's log in logs/ says why)", path);
        unsaved = true;
    }
    return unsaved;
}

Host::Clock::time_point Host::Now() const {
    return mClock ? mClock() : Clock::now();
}

double Host::SecondsSince(Clock::time_point start) const {
    return std::chrono::duration<double>(Now() - start).count();
}

char** EngineArguments(const char* programArgument) {
    static char* arguments[2] = {nullptr, nullptr};
    static bool built = false;
    if (!built) {
        arguments[0] = const_cast<char*>(programArgument);
        built = true;
    }
    return arguments;
}

void SayStopRequest() {
    if (const int sig = Platform::StopSignalTaken(); sig != 0) {
        LogLine("the run was asked to stop by %s", Platform::SignalName(sig).c_str());
    }
}

std::string ProgramFolder() {
    const std::string path = Platform::ProgramPath();
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(0, cut);
}
