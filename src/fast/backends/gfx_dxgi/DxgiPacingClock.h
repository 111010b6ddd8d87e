#pragma once

#include <cstdint>

// The DXGI backend's pacing clock: the performance counter's value and
// frequency when the window started (process-wide, as one window exists).
namespace Fast::DxgiPacingClock {

// Takes the counter's value and frequency as the clock's start.
void Start();
int64_t Now();
int64_t StartTicks();
int64_t Frequency();
// Counter ticks in another unit (per second), split so nothing overflows.
int64_t TicksTo(int64_t ticks, int64_t unitsPerSecond);

} // namespace Fast::DxgiPacingClock
