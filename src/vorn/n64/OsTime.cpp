#include "vorn/n64/Os.h"

#include "platform/crash/ExceptionFilter.h"

#include <chrono>

OSTime __osCurrentTime = 0;

namespace {

int64_t Count() {
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // The console's count runs at half the 93.75 MHz CPU clock: 3/64 of a tick per nanosecond.
    return ns * 3 / 64;
}

} // namespace

extern "C" {

// Any call may be a game thread's first into the runtime: each prepares the
// thread for crash reports (its stack overflow included).

uint32_t osGetCount(void) {
    Platform::PrepareThreadForCrashes();
    return static_cast<uint32_t>(Count());
}

OSTime osGetTime(void) {
    Platform::PrepareThreadForCrashes();
    return static_cast<OSTime>(Count()) - __osCurrentTime;
}

void osSetTime(OSTime time) {
    Platform::PrepareThreadForCrashes();
    __osCurrentTime = static_cast<OSTime>(Count()) - time;
}

} // extern "C"
