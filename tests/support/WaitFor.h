#pragma once

#include <chrono>
#include <thread>

// How long a test waits for what another thread or process will make true.
// The deadline only stops a hung test: under the sanitizers on a loaded
// machine a window, a file or a packet can take many seconds to come.
inline constexpr std::chrono::seconds kGenerousWait{60};

// Polls `condition` until it holds; false when it still does not after
// `deadline` (its last answer is taken at the deadline, so a condition that
// turns true during the final sleep still counts).
template <typename Condition>
bool WaitFor(Condition&& condition, std::chrono::duration<double> deadline = kGenerousWait,
             std::chrono::duration<double> poll = std::chrono::milliseconds(1)) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return condition();
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}
