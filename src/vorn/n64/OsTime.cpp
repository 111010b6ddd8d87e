#include "vorn/n64/Os.h"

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

uint32_t osGetCount(void) {
    return static_cast<uint32_t>(Count());
}

OSTime osGetTime(void) {
    return static_cast<OSTime>(Count()) - __osCurrentTime;
}

void osSetTime(OSTime time) {
    __osCurrentTime = static_cast<OSTime>(Count()) - time;
}

} // extern "C"
