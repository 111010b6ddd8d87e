#pragma once

// Stand-in for the performance counter and the waitable timer. The counter
// runs on the stand-in clock (StandInClock.h): CLOCK_MONOTONIC by default, or
// a virtual clock tests move, at a frequency tests may set (10 MHz unless
// told otherwise). A timer wait sleeps until the due time with
// clock_nanosleep, or on the virtual clock moves the clock there.
//
// Stands in for: LARGE_INTEGER, QueryPerformanceCounter,
// QueryPerformanceFrequency, CreateWaitableTimerExW, CreateWaitableTimerA,
// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS, SetWaitableTimer,
// WaitForSingleObject, INFINITE, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_FAILED,
// YieldProcessor.

#include "platform/win32window/WindowTypes.h"

namespace Platform {

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
constexpr DWORD CREATE_WAITABLE_TIMER_MANUAL_RESET = 0x1;
constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION = 0x2;
constexpr DWORD TIMER_ALL_ACCESS = 0x1F0003;
// Null, with ERROR_INVALID_PARAMETER, when tests made high-resolution timers
// unavailable and the flag is asked for.
HANDLE CreateWaitableTimerExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access);
HANDLE CreateWaitableTimerA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, LPCSTR name);
using PTIMERAPCROUTINE = void (*)(LPVOID, DWORD, DWORD);
// A negative due time is relative, in 100-ns units; a positive one absolute
// (not used here: FALSE). Periodic timers are not offered.
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE completion,
                      LPVOID argument, BOOL resume);

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// Waits on a stand-in waitable object (a timer, a swap chain's latency
// object); WAIT_FAILED for any other handle.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// The processor's pause hint inside spin loops.
void YieldProcessor();

} // namespace Platform
