/*
 * Loads an engine plug-in, looks up its entry points by name and decides whether it fits this
 * host. Load must succeed before CheckAbi, which reads the description that Load stored. Both
 * return false with the reason in mError.
 */
#include "EngineModule.h"

#include <cstring>

namespace {

// Stores the export's address in `function`, or null when the module lacks it. The cast cannot
// check the signature, so the pointer's type must match the export.
template <typename Function> bool Resolve(Platform::ModuleHandle module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(Platform::FindExport(module, name));
    return function != nullptr;
}

} // namespace

const char* EngineKindName(TvEngineKind kind) {
    switch (kind) {
    case TvEngineKindKelv:
        return "kelv";
    case TvEngineKindDorr:
        return "dorr";
    default:
        return "none";
    }
}

bool EngineModule::Load(const std::string& fileName) {
    mDisplayName = fileName;

    Platform::ModuleError error;
    mModule = Platform::LoadModule(fileName, &error);
    if (!mModule) {
        mError = "LoadLibrary failed with error " + std::to_string(error.mNumber);
        if (!error.mText.empty()) {
            mError += " (" + error.mText + ")";
        }
        mStale = error.mText.find("undefined symbol") != std::string::npos;
        return false;
    }

    struct Required {
        const char* mName;
        bool mFound;
    };
    // Every lookup runs while this array is built, so the loop names the first gap in list order:
    // with Init and Resume both missing, it reports TvEngine_Init.
    const Required required[] = {
        {"TvEngine_GetAbi", Resolve(mModule, "TvEngine_GetAbi", mGetAbi)},
        {"TvEngine_Init", Resolve(mModule, "TvEngine_Init", mInit)},
        {"TvEngine_RunFrame", Resolve(mModule, "TvEngine_RunFrame", mRunFrame)},
        {"TvEngine_Suspend", Resolve(mModule, "TvEngine_Suspend", mSuspend)},
        {"TvEngine_Resume", Resolve(mModule, "TvEngine_Resume", mResume)},
        {"TvEngine_Shutdown", Resolve(mModule, "TvEngine_Shutdown", mShutdown)},
        {"TvEngine_GetContext", Resolve(mModule, "TvEngine_GetContext", mGetContext)},
    };
    for (const Required& export_ : required) {
        if (!export_.mFound) {
            mError = std::string("missing export ") + export_.mName;
            return false;
        }
    }
    Resolve(mModule, "TvEngine_ExtractRom", mExtractRom);

    mAbi = mGetAbi();
    // The size is the plug-in's own: in a shorter description, fields this host reads would lie
    // beyond its end. Clearing mAbi makes Kind() return 0.
    if (!mAbi || mAbi->size < sizeof(TvEngineAbi)) {
        mStale = mAbi != nullptr;
        mAbi = nullptr;
        mError = "TvEngine_GetAbi returned no usable description";
        return false;
    }
    if (mAbi->display_name) {
        mDisplayName = mAbi->display_name;
    }
    return true;
}

bool EngineModule::CheckAbi(const char* runtimeAbiId) {
    if (mAbi->api_version != TV_ENGINE_API_VERSION) {
        mError = "engine API version " + std::to_string(mAbi->api_version) + ", host expects " +
                 std::to_string(TV_ENGINE_API_VERSION);
        return false;
    }
    const char* builtAgainst = mAbi->runtime_abi_id;
    // Compared by content, since equal identifiers may sit at different addresses; a null on
    // either side counts as a mismatch.
    if (builtAgainst && runtimeAbiId && std::strcmp(builtAgainst, runtimeAbiId) == 0) {
        return true;
    }
    mError = std::string("built against libquenzel ") + (builtAgainst ? builtAgainst : "?") +
             ", but the loaded libquenzel.dll is " + (runtimeAbiId ? runtimeAbiId : "?");
    return false;
}
