#include "vorn/n64/Os.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct DmaRegion {
    uintptr_t start;
    uintptr_t end;
};

// Regions are registered on the engine's thread while its audio thread may be
// reading them: a region is complete before the count that publishes it.
struct DmaRegionTable {
    std::mutex writeMutex;
    DmaRegion regions[kAudioDmaMaxRegions] = {};
    std::atomic<int32_t> count = 0;
};
DmaRegionTable sDmaRegions;

} // namespace

extern "C" {

void AudioDma_Register(const void* start, size_t size) {
    std::lock_guard lock(sDmaRegions.writeMutex);
    const int32_t count = sDmaRegions.count.load(std::memory_order_relaxed);
    if (count >= kAudioDmaMaxRegions) {
        return;
    }
    const auto begin = reinterpret_cast<uintptr_t>(start);
    sDmaRegions.regions[count] = { begin, begin + size };
    sDmaRegions.count.store(count + 1, std::memory_order_release);
}

void AudioDma_Clear(void) {
    std::lock_guard lock(sDmaRegions.writeMutex);
    sDmaRegions.count.store(0, std::memory_order_release);
}

size_t AudioDma_Clamp(const void* p, size_t length) {
    const auto address = reinterpret_cast<uintptr_t>(p);
    const int32_t count = sDmaRegions.count.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; i++) {
        const DmaRegion& region = sDmaRegions.regions[i];
        if (region.start <= address && address < region.end) {
            return std::min<size_t>(length, region.end - address);
        }
    }
    return length;
}

int32_t osPiStartDma(OSIoMesg* /*mb*/, int32_t /*priority*/, int32_t /*direction*/, uintptr_t devAddr, void* vAddr,
                     size_t nbytes, OSMesgQueue* /*mq*/) {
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
