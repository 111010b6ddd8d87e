#include "vorn/n64/Os.h"

#include "platform/crash/ExceptionFilter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

struct DmaRegion {
    uintptr_t start;
    uintptr_t end;
};

// Regions are registered and cleared on the engine's thread while its audio
// thread may be clamping a request: after a clear, a new registration reuses a
// slot a reader may still be looking at, so readers take the lock as well.
struct DmaRegionTable {
    std::mutex mutex;
    DmaRegion regions[kAudioDmaMaxRegions] = {};
    int32_t count = 0;
};
DmaRegionTable sDmaRegions;

} // namespace

extern "C" {

// Any call may be a game thread's first into the runtime: each prepares the
// thread for crash reports (its stack overflow included).

void AudioDma_Register(const void* start, size_t size) {
    Platform::PrepareThreadForCrashes();
    std::lock_guard lock(sDmaRegions.mutex);
    if (sDmaRegions.count >= kAudioDmaMaxRegions) {
        return;
    }
    const auto begin = reinterpret_cast<uintptr_t>(start);
    sDmaRegions.regions[sDmaRegions.count++] = {begin, begin + size};
}

void AudioDma_Clear(void) {
    Platform::PrepareThreadForCrashes();
    std::lock_guard lock(sDmaRegions.mutex);
    sDmaRegions.count = 0;
}

size_t AudioDma_Clamp(const void* p, size_t length) {
    Platform::PrepareThreadForCrashes();
    const auto address = reinterpret_cast<uintptr_t>(p);
    std::lock_guard lock(sDmaRegions.mutex);
    for (int32_t i = 0; i < sDmaRegions.count; i++) {
        const DmaRegion& region = sDmaRegions.regions[i];
        if (region.start <= address && address < region.end) {
            return std::min<size_t>(length, region.end - address);
        }
    }
    return length;
}

int32_t osPiStartDma(OSIoMesg* /*mb*/, int32_t /*priority*/, int32_t /*direction*/, uintptr_t devAddr, void* vAddr,
                     size_t nbytes, OSMesgQueue* /*mq*/) {
    Platform::PrepareThreadForCrashes();
    if (nbytes == 0) {
        return 0;
    }
    const auto* source = reinterpret_cast<const void*>(devAddr);
    if (source == nullptr || vAddr == nullptr) {
        return -1;
    }
    const size_t n = AudioDma_Clamp(source, nbytes);
    if (n < nbytes) {
        // Beyond the end of an audio region lies unrelated memory: the game reads zeros.
        std::memset(vAddr, 0, nbytes);
    }
    std::memcpy(vAddr, source, n);
    return 0;
}

} // extern "C"
