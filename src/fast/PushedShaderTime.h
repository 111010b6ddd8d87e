#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace Fast {

// The time the builds of pushed shaders' programs take, across every
// program and template: each build may take some 20 s (the trial's 10 s,
// then the game's own build), and a list holds the game's frames for every
// one it makes. One template drawn under 16 combiners makes 16 programs:
// 10 KB of dense matrix lines, a trial of 3 to 5 s each and the build after
// it, held the frames 98 s, and 32 of them 190 s. Past the time allowed, a
// pushed shader's further programs are built from the default templates.
// The time is the clock's, unlike the frame meter's fixed weights: what a
// build costs this machine's driver is what holds its frames. kelv's one
// pushed program builds in some 0.6 s, trial included.
class PushedShaderTime {
public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    // The builds may take 20 s from the start, and a further second for
    // every 20 s the game runs: a port whose content pushes dozens of
    // shaders builds them all, and a list cannot hold the frames past
    // some 40 s at once (a build that starts under the bound ends) and a
    // twentieth of the time after that.
    static constexpr Clock::duration kFirst = std::chrono::seconds(20);
    static constexpr int kRunningPerBuilding = 20;

    // Counts from `now()`'s time on.
    explicit PushedShaderTime(Now now = &Clock::now);

    // The one every interpreter of the process shares, counting from the
    // first call on: two engines' lists hold the same frames.
    static PushedShaderTime& Process();

    // Why a further pushed shader's program may not be built now, in one
    // clause naming the time taken and the time allowed; empty when it may.
    std::string Refusal() const;

    // Runs `build`, adding the time it takes (however it ends).
    template <typename Build> decltype(auto) Count(Build&& build) {
        const Timing timing(*this);
        return build();
    }

    // The time counted so far.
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

    Now mNow;
    Clock::time_point mStart;
    mutable std::mutex mMutex;
    Clock::duration mSpent{};
};

} // namespace Fast
