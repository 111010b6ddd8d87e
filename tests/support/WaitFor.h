#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

// How long a test waits for what another thread or process will make true.
// The deadline only stops a hung test: under the sanitizers on a loaded
// machine a window, a file or a packet can take many seconds to come.
inline constexpr std::chrono::seconds kGenerousWait{60};

// The longest pause between two polls of a wait.
inline constexpr std::chrono::milliseconds kLongestPoll{50};

// Polls `condition` until it holds; false when it still does not after
// `deadline` (its last answer is taken at the deadline, so a condition that
// turns true during the final sleep still counts). The pause between polls
// starts at `poll` and grows with the time already waited, to a twentieth of
// it and at most kLongestPoll (a longer `poll` is kept): a condition that
// comes true at once is seen at once, while one that takes seconds (a
// sanitized program starting) is not read, nor a program run to read it, a
// thousand times a second, which on a two-core machine takes the time the
// awaited program needs.
template <typename Condition>
bool WaitFor(Condition&& condition, std::chrono::duration<double> deadline = kGenerousWait,
             std::chrono::duration<double> poll = std::chrono::milliseconds(1)) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(deadline);
    while (!condition()) {
        const auto now = Clock::now();
        if (now >= end) {
            return condition();
        }
        const std::chrono::duration<double> waited = now - start;
        std::this_thread::sleep_for(std::max(poll, std::min<std::chrono::duration<double>>(kLongestPoll, waited / 20)));
    }
    return true;
}
