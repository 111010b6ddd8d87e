#pragma once

#include <memory>

#include "Host.h"

// An engine slot whose exports are the static functions of `Engine` (a test's
// fake engine: Name, Init, RunFrame, Suspend, Resume, Shutdown, GetContext),
// with no ROM extractor. Each Engine has one ABI record of its own.
template <class Engine> std::unique_ptr<EngineSlot> MakeFakeEngineSlot(TvEngineKind kind) {
    static TvEngineAbi abi;
    abi = TvEngineAbi{sizeof(TvEngineAbi), 2, kind, 0, nullptr, nullptr};
    auto slot = std::make_unique<EngineSlot>();
    slot->mKey = Engine::Name();
    EngineModule& m = slot->mModule;
    m.mAbi = &abi;
    m.mDisplayName = Engine::Name() + " display";
    m.mInit = Engine::Init;
    m.mRunFrame = Engine::RunFrame;
    m.mSuspend = Engine::Suspend;
    m.mResume = Engine::Resume;
    m.mShutdown = Engine::Shutdown;
    m.mGetContext = Engine::GetContext;
    return slot;
}
