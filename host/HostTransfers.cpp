#include "Host.h"

#include <vector>

#include "HostLog.h"
#include "TransferRequest.h"

// Transfers between engines. A request is copied into a record of the host's
// own before anything is written, and the target engine reads yet another
// copy, so no request made inside an engine call can change a record that an
// engine is reading or one that is waiting.

void Host::RequestTransfer(const TvTransferRequest* request) {
    const TvTransferRequest copy = NormalizeTransferRequest(request);
    if (mTransferPending) {
        LogLine("warning: transfer %s -> %s ignored: one is already pending", EngineKindName(copy.from),
                EngineKindName(copy.to));
        return;
    }
    mPendingTransfer = copy;
    mTransferPending = true;

    const TvTransferRequest& pending = mPendingTransfer;
    if (pending.flags & kTransferFlagUnifiedSeed) {
        LogLine("transfer carries the unified seed %u (%s)", pending.unified_seed,
                pending.seed_file_name[0] ? pending.seed_file_name : "no seed file");
    }
    LogLine("transfer requested: %s -> %s, entrance 0x%X, flags 0x%X, file slot %d (\"%s\"), age %d, form %d",
            EngineKindName(pending.from), EngineKindName(pending.to), pending.entrance, pending.flags,
            pending.file_slot, pending.file_name, pending.age, pending.form);
}

void Host::PerformTransfer() {
    mTransferPending = false;
    // From here on a new request may arrive (during Suspend or Resume) and
    // replace the pending record; this one is carried out from its own copy.
    const TvTransferRequest request = mPendingTransfer;

    std::vector<TvEngineKind> kinds;
    for (const auto& slot : mEngines) {
        kinds.push_back(slot->mModule.Kind());
    }
    const int target = TransferTargetIndex(kinds, request.to);
    if (target < 0 || static_cast<size_t>(target) == mActive) {
        LogLine("ERROR: transfer to %s impossible (not loaded, or already active)", EngineKindName(request.to));
        const TvTransferRequest bounced = BounceTransferRequest(request);
        EngineModule& active = Active();
        active.mSuspend();
        active.mResume(&bounced);
        return;
    }

    const TvTransferRequest delivered = DeliverTransferRequest(request, mSaves.Get(request.file_slot));
    EngineModule& targetEngine = mEngines[target]->mModule;
    const Clock::time_point start = Now();
    Active().mSuspend();
    mRelay.SetActiveEngine(targetEngine.Kind());
    targetEngine.mResume(&delivered);

    mTransferCount++;
    mSwitchCount++;
    mActive = static_cast<size_t>(target);
    mFramesSinceSwitch = 0;
    const Clock::time_point now = Now();
    mLastTransfer = now;
    mLastSwitch = now;
    mTransferShots = 0;
    UpdateWindowTitle();
    LogLine("transfer %d: now %s (entrance 0x%X), took %.1f ms", mTransferCount, targetEngine.mDisplayName.c_str(),
            request.entrance, std::chrono::duration<double, std::milli>(now - start).count());
}
