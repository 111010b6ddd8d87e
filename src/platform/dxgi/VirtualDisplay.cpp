/*
 * Simulates the vertical blanks one swap chain presents to. Present schedules each frame on a
 * coming blank, and ShowDue later retires the frames whose time has passed, updating the
 * statistics and raising the semaphore. Nothing runs between calls, so Present, Statistics and
 * WaitLatency call ShowDue first to catch up with the clock.
 */
#include "platform/dxgi/VirtualDisplay.h"

#include <algorithm>

#include "platform/dxgi/DxgiBooks.h"
#include "platform/win32window/StandInClock.h"

namespace Platform::DxgiBooks {

UINT VirtualDisplay::Present(UINT syncInterval, UINT flags) {
    const int64_t now = StandInClock::NowNs();
    ShowDue(now);
    // The present queue holds at most the latency's frames: a present past
    // that waits for the display.
    while (mQueue.size() >= std::max<UINT>(1, mLatency)) {
        WaitForOldest();
    }
    // Read again because waiting for room may have moved the clock.
    const int64_t at = StandInClock::NowNs();
    const uint64_t next = static_cast<uint64_t>(at / mPeriodNs) + 1;
    // With a period of 16,666,667 ns, a present at 20,000,000 ns gives next = 2. If blank 2 was
    // the last one scheduled, interval 1 yields 3, while interval 0 shares blank 2.
    const uint64_t vblank = std::max(next, mLastScheduled + syncInterval);
    mLastScheduled = vblank;
    mQueue.push_back({++mPresentCount, vblank});
    State().presents.push_back({syncInterval, flags, mPresentCount, at});
    return mPresentCount;
}

std::optional<DXGI_FRAME_STATISTICS> VirtualDisplay::Statistics() {
    ShowDue(StandInClock::NowNs());
    return mStatistics;
}

void VirtualDisplay::SetLatency(UINT latency) {
    if (latency > mLatency) {
        mSemaphore += static_cast<int>(latency - mLatency);
    }
    mLatency = latency;
    State().latestSemaphore = mSemaphore;
}

DWORD VirtualDisplay::WaitLatency(DWORD milliseconds) {
    ShowDue(StandInClock::NowNs());
    while (mSemaphore == 0) {
        if (mQueue.empty()) {
            // Nothing queued will ever raise it.
            State().stuckWaits++;
            if (milliseconds != INFINITE) {
                StandInClock::WaitUntilNs(StandInClock::NowNs() + int64_t{milliseconds} * 1'000'000);
            }
            return WAIT_TIMEOUT;
        }
        // Shows at least one frame, which raises the semaphore and ends the loop.
        WaitForOldest();
    }
    --mSemaphore;
    State().latencyWaits++;
    State().latestSemaphore = mSemaphore;
    return WAIT_OBJECT_0;
}

void VirtualDisplay::ShowDue(int64_t nowNs) {
    // Scheduled blanks never go down, so the first frame not yet due ends the search.
    while (!mQueue.empty() && TimeOf(mQueue.front().vblank) <= nowNs) {
        const Frame frame = mQueue.front();
        mQueue.pop_front();
        DXGI_FRAME_STATISTICS statistics{};
        statistics.PresentCount = frame.presentCount;
        statistics.PresentRefreshCount = static_cast<UINT>(frame.vblank);
        statistics.SyncRefreshCount = static_cast<UINT>(frame.vblank);
        statistics.SyncQPCTime.QuadPart = StandInClock::NsToTicks(TimeOf(frame.vblank));
        mStatistics = statistics;
        ++mSemaphore;
        State().latestSemaphore = mSemaphore;
        State().shown.push_back({frame.presentCount, frame.vblank});
    }
}

void VirtualDisplay::WaitForOldest() {
    StandInClock::WaitUntilNs(TimeOf(mQueue.front().vblank));
    // Taking the later time retires the front frame even if the clock reads short of its blank.
    // The queue must not be empty.
    ShowDue(std::max(StandInClock::NowNs(), TimeOf(mQueue.front().vblank)));
}

} // namespace Platform::DxgiBooks
