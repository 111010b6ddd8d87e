/*
 * Keeps a balance of build time: Add charges it, running time refills it, and Refusal gives a
 * reason once it is used up. Both bring the refill up to date first, under the mutex.
 */
#include "fast/PushedShaderTime.h"

#include <algorithm>

#include <fmt/format.h>

namespace Fast {

namespace {

double Seconds(PushedShaderTime::Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

} // namespace

PushedShaderTime::PushedShaderTime(Now now) : mNow(now), mRegained(now()) {}

PushedShaderTime& PushedShaderTime::Process() {
    static PushedShaderTime time;
    return time;
}

void PushedShaderTime::Regain(Clock::time_point now) {
    if (now > mRegained) {
        // From -3 s, 100 s of running regain 5 s and leave 2 s.
        mLeft = std::min(kAtOnce, mLeft + (now - mRegained) / kRunningPerBuilding);
        mRegained = now;
    }
}

std::string PushedShaderTime::Refusal() {
    const std::lock_guard lock(mMutex);
    Regain(mNow());
    // Exactly zero left already refuses.
    if (mLeft > Clock::duration::zero()) {
        return {};
    }
    return fmt::format("pushed shaders' programs have taken {:.1f} s to build, {:.1f} s more than they may take by "
                       "now ({:g} s at once, and 1 s more for every {} s the game runs): building more would hold "
                       "the game's frames",
                       Seconds(mSpent), Seconds(-mLeft), Seconds(kAtOnce), kRunningPerBuilding);
}

PushedShaderTime::Clock::duration PushedShaderTime::Spent() const {
    const std::lock_guard lock(mMutex);
    return mSpent;
}

void PushedShaderTime::Add(Clock::duration spent) {
    const std::lock_guard lock(mMutex);
    Regain(mNow());
    // Charged after the refill: the other way round, a long idle gap before the build would refill
    // what it took, up to the cap.
    mLeft -= spent;
    mSpent += spent;
}

} // namespace Fast
