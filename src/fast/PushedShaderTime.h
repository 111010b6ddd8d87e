#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace Fast {

// The time the builds of pushed shaders' programs take, across every
// program and template: each build may take some 20 s (the trial's 10 s,
// then the game's own build), and a list holds the game's frames for every
// one it makes, and for each variant the driver compiles at a program's
// first draw in a new state. One template drawn under 16 combiners makes 16
// programs: 10 KB of dense matrix lines, a trial of 3 to 5 s each and the
// build after it, held the frames 98 s, and 32 of them 190 s. Past the time allowed, a
// pushed shader's further programs are built from the default templates.
// The time is the clock's, unlike the frame meter's fixed weights: what a
// build costs this machine's driver is what holds its frames. kelv's one
// pushed program builds in some 0.6 s, trial included.
class PushedShaderTime {
public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    // The builds may take 20 s at once, and regain a second for every 20 s
    // the game runs, up to those 20 s: a port whose content pushes dozens of
    // shaders builds them all, and a list cannot hold the frames past some
    // 40 s at once (a build that starts under the bound ends) nor more than
    // a twentieth of the time after that. Time left unused does not bank
    // past 20 s: an hour of another engine's play would otherwise let one
    // list hold the frames for minutes.
    static constexpr Clock::duration kAtOnce = std::chrono::seconds(20);
    static constexpr int kRunningPerBuilding = 20;

    // Starts with the whole kAtOnce left, regained from `now()`'s time on.
    explicit PushedShaderTime(Now now = &Clock::now);

    // The one every interpreter of the process shares: two engines' lists
    // hold the same frames.
    static PushedShaderTime& Process();

    // Why a further pushed shader's program may not be built now, in one
    // clause naming the time taken and how far it overran; empty when it may.
    std::string Refusal();

    // Runs `build`, adding the time it takes (however it ends).
    template <typename Build> decltype(auto) Count(Build&& build) {
        const Timing timing(*this);
        return build();
    }

    // The time counted so far, in all.
    Clock::duration Spent() const;

private:
    class Timing {
    public:
        explicit Timing(PushedShaderTime& time) : mTime(time), mStart(time.mNow()) {}
        ~Timing() { mTime.Add(mTime.mNow() - mStart); }
        Timing(const Timing&) = delete;
        Timing& operator=(const Timing&) = delete;

    private:
        PushedShaderTime& mTime;
        Clock::time_point mStart;
    };

    void Add(Clock::duration spent);
    // Brings the time left up to `now`; mMutex held.
    void Regain(Clock::time_point now);

    Now mNow;
    mutable std::mutex mMutex;
    // What the builds may still take (below zero once a build overran it),
    // as of mRegained.
    Clock::duration mLeft = kAtOnce;
    Clock::time_point mRegained;
    Clock::duration mSpent{};
};

} // namespace Fast
