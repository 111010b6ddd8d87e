#include "fast/PushedShaderTime.h"

#include <fmt/format.h>

namespace Fast {

namespace {

double Seconds(PushedShaderTime::Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

} // namespace

PushedShaderTime::PushedShaderTime(Now now) : mNow(now), mStart(now()) {}

PushedShaderTime& PushedShaderTime::Process() {
    static PushedShaderTime time;
    return time;
}

std::string PushedShaderTime::Refusal() const {
    const Clock::duration allowed = kFirst + (mNow() - mStart) / kRunningPerBuilding;
    const Clock::duration spent = Spent();
    if (spent < allowed) {
        return {};
    }
    return fmt::format("pushed shaders' programs have taken {:.1f} s to build, and may take {:.1f} s by now ({:g} s, "
                       "then 1 s for every {} s the game runs): building more would hold the game's frames",
                       Seconds(spent), Seconds(allowed), Seconds(kFirst), kRunningPerBuilding);
}

PushedShaderTime::Clock::duration PushedShaderTime::Spent() const {
    const std::lock_guard lock(mMutex);
    return mSpent;
}

void PushedShaderTime::Add(Clock::duration spent) {
    const std::lock_guard lock(mMutex);
    mSpent += spent;
}

} // namespace Fast
