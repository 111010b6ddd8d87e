/*
 * Keeps one process-wide sum that threads may add to and read without a mutex.
 */
#include "fast/TemplateGenerationWork.h"

#include <atomic>
#include <limits>

namespace Fast::TemplateGenerationWork {

namespace {

std::atomic<uint64_t> gTotal{0};

} // namespace

void Add(uint64_t picoseconds) {
    uint64_t total = gTotal.load();
    uint64_t next;
    do {
        // Tests the room left, since the sum itself could wrap. A failed exchange reloads total,
        // so next is worked out again.
        next = picoseconds > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max()
                                                                          : total + picoseconds;
    } while (!gTotal.compare_exchange_weak(total, next));
}

uint64_t Total() {
    return gTotal.load();
}

} // namespace Fast::TemplateGenerationWork
