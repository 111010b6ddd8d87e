#pragma once

#include <memory>
#include <string>

#include "TvEngineApi.h"
#include "platform/win32/Module.h"

// The file of an engine plug-in is its key followed by this ("kelv.so").
inline constexpr const char* kEngineModuleSuffix = ".so";

// The text of an engine kind in log lines and file names: "kelv", "dorr" or "none".
const char* EngineKindName(TvEngineKind kind);

// One loaded engine plug-in: its module, its description and its entry points.
class EngineModule {
public:
    // Loads the plug-in by file name, resolves its exports and reads its
    // description. On failure mError says why.
    bool Load(const std::string& fileName);

    // Checks the description against this host and against the runtime's
    // build identifier. On failure mError says why.
    bool CheckAbi(const char* runtimeAbiId);

    TvEngineKind Kind() const { return mAbi ? mAbi->kind : 0; }

    Platform::ModuleHandle mModule = nullptr;
    const TvEngineAbi* mAbi = nullptr;
    std::string mDisplayName;
    std::string mError;
    // The load failed the way a plug-in built against another runtime does: it
    // needs a runtime symbol this one lacks, or its description is shorter than
    // any this host reads.
    bool mStale = false;
    TvEngine_GetAbiFn mGetAbi = nullptr;
    TvEngine_InitFn mInit = nullptr;
    TvEngine_RunFrameFn mRunFrame = nullptr;
    TvEngine_SuspendFn mSuspend = nullptr;
    TvEngine_ResumeFn mResume = nullptr;
    TvEngine_ShutdownFn mShutdown = nullptr;
    TvEngine_GetContextFn mGetContext = nullptr;
    TvEngine_ExtractRomFn mExtractRom = nullptr; // optional
};

// One engine of the host's engine list.
struct EngineSlot {
    std::string mKey;      // "kelv", "dorr", or what the options named
    std::string mFileName; // key + kEngineModuleSuffix
    EngineModule mModule;
};
