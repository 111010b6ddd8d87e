#pragma once

// The display a swap chain presents to (private to this folder): the queue of
// presented frames, the statistics of the last one shown and the latency
// semaphore. See DxgiStandIn.h for the model.

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/dxgi/Dxgi.h"

namespace Platform::DxgiBooks {

class VirtualDisplay {
public:
    VirtualDisplay(int64_t periodNs, UINT latency)
        : mPeriodNs(periodNs), mLatency(latency), mSemaphore(static_cast<int>(latency)) {}

    // Queues a frame; returns its present count.
    UINT Present(UINT syncInterval, UINT flags);
    UINT LastPresentCount() const { return mPresentCount; }
    // The last shown frame's statistics, if any frame was shown.
    std::optional<DXGI_FRAME_STATISTICS> Statistics();
    // A higher latency raises the latency object by the difference; a lower
    // one takes nothing back: the caller drains what was queued under the
    // old one.
    void SetLatency(UINT latency);
    UINT Latency() const { return mLatency; }
    // One wait on the latency object.
    DWORD WaitLatency(DWORD milliseconds);

private:
    struct Frame {
        UINT presentCount;
        uint64_t vblank;
    };
    // Shows every queued frame whose blank has come by `nowNs`.
    void ShowDue(int64_t nowNs);
    int64_t TimeOf(uint64_t vblank) const { return static_cast<int64_t>(vblank) * mPeriodNs; }
    // Shows the oldest queued frame, waiting for its blank.
    void WaitForOldest();

    int64_t mPeriodNs;
    std::deque<Frame> mQueue;
    uint64_t mLastScheduled = 0;
    UINT mPresentCount = 0;
    std::optional<DXGI_FRAME_STATISTICS> mStatistics;
    UINT mLatency;
    int mSemaphore;
};

} // namespace Platform::DxgiBooks
