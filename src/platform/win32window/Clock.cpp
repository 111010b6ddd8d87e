/*
 * Provides Windows-style counters and waitable timers on one clock that is either real, counted
 * from its start, or virtual, moved only by the program. All state sits in the ClockBooks that
 * Clock() returns. Counter reads and timer due times go through NowNs, and timer waits end in
 * WaitUntilNs, so both follow the chosen mode. The Win32WindowStandIn functions set that mode and
 * read back what the timers were asked to do.
 */
#include <ctime>
#include <immintrin.h>
#include <map>
#include <memory>
#include <vector>

#include "platform/win32window/StandInClock.h"
#include "platform/win32window/Timing.h"
#include "platform/win32window/Win32WindowStandIn.h"
#include "platform/win32window/Window.h"

namespace Platform {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

// `virtualNs` counts only in virtual mode and `realStart` only in real mode. `dueTimes` holds
// requested delays in units of 100 ns, and `waitables` owns the objects behind the handles.
struct ClockBooks {
    bool isVirtual = false;
    int64_t virtualNs = 0;
    int64_t frequency = 10'000'000;
    int64_t realStart = 0;
    bool highResolution = true;
    int timerWaits = 0;
    std::vector<int64_t> dueTimes;
    std::map<HANDLE, std::unique_ptr<StandInClock::Waitable>> waitables;
};

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// The books are made on first use, which is also when real time starts from zero unless ResetClock
// sets a new start.
ClockBooks& Clock() {
    static ClockBooks books = [] {
        ClockBooks initial;
        initial.realStart = MonotonicNs();
        return initial;
    }();
    return books;
}

// A timer: a due time on the stand-in clock, or none while not set.
class WaitableTimer : public StandInClock::Waitable {
public:
    void Set(int64_t dueNs) { mDueNs = dueNs; }
    DWORD Wait(DWORD milliseconds) override {
        Clock().timerWaits++;
        if (mDueNs < 0) {
            // Never set: it never fires.
            if (milliseconds != INFINITE) {
                // Widened to 64 bits before multiplying: in 32 bits the product would overflow
                // from 4295 ms on.
                StandInClock::WaitUntilNs(StandInClock::NowNs() + int64_t{milliseconds} * 1'000'000);
            }
            return WAIT_TIMEOUT;
        }
        StandInClock::WaitUntilNs(mDueNs);
        // Each Set serves one wait; after that the timer counts as never set.
        mDueNs = -1;
        return WAIT_OBJECT_0;
    }

private:
    int64_t mDueNs = -1;
};

} // namespace

namespace StandInClock {

int64_t NowNs() {
    ClockBooks& clock = Clock();
    if (clock.isVirtual) {
        // Each reading moves virtual time on by 1000 ns, so a loop that polls the clock until some
        // moment still ends.
        clock.virtualNs += 1000;
        return clock.virtualNs;
    }
    return MonotonicNs() - clock.realStart;
}

void WaitUntilNs(int64_t ns) {
    ClockBooks& clock = Clock();
    if (clock.isVirtual) {
        // Virtual waits return at once by jumping to the due time; a moment already past leaves
        // the clock where it is, never turning it back.
        clock.virtualNs = std::max(clock.virtualNs, ns);
        return;
    }
    // Callers count from the clock's start, so `realStart` is added back to get the system's
    // monotonic time. An absolute deadline keeps interrupted sleeps from adding up.
    const int64_t absolute = ns + clock.realStart;
    const timespec due{static_cast<time_t>(absolute / kNsPerSecond), static_cast<long>(absolute % kNsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
        // Interrupted by a signal: sleep on to the same moment.
    }
}

bool IsVirtual() {
    return Clock().isVirtual;
}

int64_t Frequency() {
    return Clock().frequency;
}

int64_t NsToTicks(int64_t ns) {
    const int64_t frequency = Clock().frequency;
    // At 10,000,000 ticks a second, 1,000,000 ns gives 10,000 ticks. The product needs 128 bits,
    // as 64 would overflow after about 922 seconds at that rate.
    return static_cast<int64_t>(static_cast<__int128>(ns) * frequency / kNsPerSecond);
}

// Takes ownership: the handle is the object's address and stays valid until ResetClock destroys
// the object. Register an object only once.
HANDLE Register(Waitable* object) {
    HANDLE handle = object;
    Clock().waitables[handle].reset(object);
    return handle;
}

Waitable* Find(HANDLE handle) {
    auto& waitables = Clock().waitables;
    const auto found = waitables.find(handle);
    return found == waitables.end() ? nullptr : found->second.get();
}

} // namespace StandInClock

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    count->QuadPart = StandInClock::NsToTicks(StandInClock::NowNs());
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    frequency->QuadPart = Clock().frequency;
    return TRUE;
}

HANDLE CreateWaitableTimerExW(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD flags, DWORD) {
    if ((flags & CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) != 0 && !Clock().highResolution) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return StandInClock::Register(new WaitableTimer());
}

HANDLE CreateWaitableTimerA(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR) {
    return StandInClock::Register(new WaitableTimer());
}

BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE, LPVOID, BOOL) {
    auto* object = dynamic_cast<WaitableTimer*>(StandInClock::Find(timer));
    // Only relative one-shot times are taken: zero or negative, with no period.
    if (object == nullptr || dueTime == nullptr || dueTime->QuadPart > 0 || period != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Clock().dueTimes.push_back(-dueTime->QuadPart);
    // The due time is in units of 100 ns, so -5000 means 500,000 ns from now.
    object->Set(StandInClock::NowNs() + -dueTime->QuadPart * 100);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    StandInClock::Waitable* object = StandInClock::Find(handle);
    return object == nullptr ? WAIT_FAILED : object->Wait(milliseconds);
}

void YieldProcessor() {
    _mm_pause();
}

namespace Win32WindowStandIn {

void ResetClock() {
    ClockBooks& clock = Clock();
    // Replacing the books destroys every registered object, so older handles are no longer found,
    // and brings back real time and the default settings.
    clock = ClockBooks();
    clock.realStart = MonotonicNs();
}

void UseVirtualClock(bool useVirtual, int64_t startNs) {
    Clock().isVirtual = useVirtual;
    // The first reading in virtual mode is `startNs` plus 1000, because NowNs steps before it
    // returns.
    Clock().virtualNs = startNs;
}

void AdvanceClock(int64_t ns) {
    // Has no effect on readings while the clock is real.
    Clock().virtualNs += ns;
}

void SetCounterFrequency(int64_t ticksPerSecond) {
    // Ticks are worked out from the whole time since the start, so counts read before a change
    // cannot be compared with later ones.
    Clock().frequency = ticksPerSecond;
}

void SetHighResolutionTimers(bool available) {
    Clock().highResolution = available;
}

int TimerWaits() {
    return Clock().timerWaits;
}

std::vector<int64_t> TimerDueTimes() {
    return Clock().dueTimes;
}

} // namespace Win32WindowStandIn
} // namespace Platform
