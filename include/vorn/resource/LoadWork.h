#pragma once

#include <cstdint>

#include "vorn/Export.h"

namespace Vorn {

// The work of resource loads, counted where it is done: the bytes read from
// the archives and the XML elements and attributes parsed. Each thread keeps
// its own count. A load that runs on a worker while its caller waits is
// handed back to the caller's count, so a thread's count holds every load it
// did or waited for, whichever thread ran it: a frame charges what its loads
// cost to itself.
struct QNZ_API LoadWork {
    uint64_t Bytes = 0;
    uint64_t XmlElements = 0;
    uint64_t XmlAttributes = 0;

    LoadWork& operator+=(const LoadWork& other);
    // The work counted between `earlier` and this count of the same thread.
    LoadWork Since(const LoadWork& earlier) const;
};

// The calling thread's count, never decreasing.
QNZ_API LoadWork ThreadLoadWork();
// Adds `work` to the calling thread's count.
QNZ_API void CountLoadWork(const LoadWork& work);

} // namespace Vorn
