/*
 * Gives engines a C-style table of functions through which they reach the host. FillServices puts
 * the Host's own address in the table beside the callbacks; a callback that needs the Host gets
 * that pointer as its first argument, casts it back and forwards to a Host method. Those methods
 * then work on the saves or on the first loaded engine of the requested kind. Logging and the
 * shared pointer slots need no Host, so they ignore that argument.
 */
#include "Host.h"

#include "HostLog.h"

// The host-services callbacks. They run on the main thread, inside a call of
// the host into an engine, and take no lock.

namespace {

// Four pointer slots the engines share; the host itself never reads them.
void* gSharedPointers[4] = {};

Host* HostOf(void* host) {
    return static_cast<Host*>(host);
}

void RequestTransferCallback(void* host, const TvTransferRequest* request) {
    if (host && request) {
        HostOf(host)->RequestTransfer(request);
    }
}

void LogCallback(void*, int level, const char* text) {
    const char* prefix = level >= 2 ? "ERROR: " : level == 1 ? "warning: " : "";
    // The text goes in as an argument, not as the format, so a percent sign in an engine's message
    // prints as it is.
    LogLine("%s%s", prefix, text ? text : "");
}

TvSharedSave* GetSharedSaveCallback(void* host, int slot) {
    return host ? HostOf(host)->GetSharedSave(slot) : nullptr;
}

void CommitSharedSaveCallback(void* host, int slot) {
    if (host) {
        HostOf(host)->CommitSharedSave(slot);
    }
}

void* GetEngineContextCallback(void* host, TvEngineKind kind) {
    return host ? HostOf(host)->GetEngineContext(kind) : nullptr;
}

int ExtractRomCallback(void* host, TvEngineKind kind, const char* source, const char* destination, uint64_t value,
                       void* pointer) {
    return host ? HostOf(host)->ExtractRom(kind, source, destination, value, pointer) : -1;
}

void SetSharedPointerCallback(void*, int index, void* value) {
    // The cast lets one comparison reject both ends: -1 becomes a huge unsigned value and fails
    // just as 4 does.
    if (static_cast<unsigned>(index) <= 3) {
        gSharedPointers[index] = value;
    }
}

void* GetSharedPointerCallback(void*, int index) {
    return static_cast<unsigned>(index) <= 3 ? gSharedPointers[index] : nullptr;
}

} // namespace

void Host::FillServices() {
    mServices.size = sizeof(TvHostServices);
    mServices.version = TV_HOST_SERVICES_VERSION;
    mServices.muted = mOptions.mMuted ? 1 : 0;
    // The table holds a raw pointer to this Host, so the Host must stay at this address while
    // engines can still call back.
    mServices.host = this;
    mServices.request_transfer = RequestTransferCallback;
    mServices.log = LogCallback;
    mServices.get_shared_save = GetSharedSaveCallback;
    mServices.commit_shared_save = CommitSharedSaveCallback;
    mServices.get_engine_context = GetEngineContextCallback;
    mServices.extract_rom = ExtractRomCallback;
    mServices.set_shared_pointer = SetSharedPointerCallback;
    mServices.get_shared_pointer = GetSharedPointerCallback;
}

EngineSlot* Host::FirstEngineOfKind(TvEngineKind kind) {
    for (const auto& slot : mEngines) {
        if (slot->mModule.Kind() == kind) {
            return slot.get();
        }
    }
    return nullptr;
}

TvSharedSave* Host::GetSharedSave(int slot) {
    return mSaves.Get(slot);
}

void Host::CommitSharedSave(int slot) {
    // The engine learns nothing of a failure through the callback; the count
    // keeps a self-test from passing over it, and a slot whose last commit
    // failed keeps the run from ending with 0.
    if (!mSaves.Commit(slot)) {
        // The count is not lowered by a later success: if slot 2 fails and then commits, the count
        // stays at 1 while the set no longer holds 2.
        mFailedCommits++;
        mUnsavedSlots.insert(slot);
    } else {
        mUnsavedSlots.erase(slot);
    }
}

void* Host::GetEngineContext(TvEngineKind kind) {
    EngineSlot* slot = FirstEngineOfKind(kind);
    return slot ? slot->mModule.mGetContext() : nullptr;
}

int Host::ExtractRom(TvEngineKind kind, const char* source, const char* destination, uint64_t value, void* pointer) {
    EngineSlot* slot = FirstEngineOfKind(kind);
    if (!slot) {
        return -1;
    }
    EngineModule& engine = slot->mModule;
    // A null source only asks whether this engine can extract: 0 means yes, -1 no, and nothing is
    // run or logged.
    if (!source) {
        return engine.mExtractRom ? 0 : -1;
    }
    const char* kindName = EngineKindName(kind);
    LogLine("extracting %s with %s's extractor into %s", source, kindName, destination ? destination : "(null)");
    const int result = engine.mExtractRom ? engine.mExtractRom(source, destination, value, pointer) : -1;
    LogLine("%s extraction %s (%d)", kindName, result == 0 ? "done" : "FAILED", result);
    return result;
}
