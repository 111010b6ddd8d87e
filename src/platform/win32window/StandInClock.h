#pragma once

// The clock under the performance counter, the waitable timer and the DXGI
// stand-in's virtual display, and the waitable objects WaitForSingleObject
// knows. For the stand-ins of this folder and of dxgi/ only.

#include <cstdint>

#include "platform/win32window/WindowTypes.h"

namespace Platform::StandInClock {

// Nanoseconds since the clock's start. On the virtual clock every read also
// moves it on by one microsecond, so that a loop spinning on the counter ends.
int64_t NowNs();
// Waits until the clock reads `ns`: sleeps on the real clock, moves the
// virtual one (never back).
void WaitUntilNs(int64_t ns);
bool IsVirtual();
// Counter ticks per second, and ns in ticks (rounded down).
int64_t Frequency();
int64_t NsToTicks(int64_t ns);

// An object WaitForSingleObject waits on. Creating one registers it; the
// registry owns it until the stand-in is reset.
class Waitable {
public:
    virtual ~Waitable() = default;
    virtual DWORD Wait(DWORD milliseconds) = 0;
};
// Registers the object (the registry owns it) and returns its handle.
HANDLE Register(Waitable* object);
// The object behind the handle; null for anything else.
Waitable* Find(HANDLE handle);

} // namespace Platform::StandInClock
