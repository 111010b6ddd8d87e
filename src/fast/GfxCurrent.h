#pragma once

#include <cstddef>
#include <memory>

#include "vorn/fast/Interpreter.h"

namespace Fast {

// The current interpreter while Run executes its commands, held by Run for
// the whole frame; null outside a frame (and after GfxSetInstance within one).
extern Interpreter* gFrameInterpreter;

// The interpreter a command handler acts on. Within a frame it is the one Run
// holds, a plain pointer; outside a frame (a list stepped on its own) the
// current reference is locked for this use.
class CurrentInterpreter {
public:
    CurrentInterpreter() : mRaw(gFrameInterpreter) {
        if (mRaw == nullptr) {
            mHeld = GfxGetInstance();
            mRaw = mHeld.get();
        }
    }
    Interpreter* operator->() const { return mRaw; }
    Interpreter& operator*() const { return *mRaw; }
    explicit operator bool() const { return mRaw != nullptr; }
    bool operator==(std::nullptr_t) const { return mRaw == nullptr; }

private:
    Interpreter* mRaw;
    std::shared_ptr<Interpreter> mHeld;
};

inline CurrentInterpreter GfxCurrent() {
    return {};
}

} // namespace Fast
