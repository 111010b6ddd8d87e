#include "platform/win32/Descriptors.h"

#include <dirent.h>

#include <atomic>

namespace Platform {

namespace {
std::atomic<rlim_t> sStartingLimit{RLIM_INFINITY};
} // namespace

void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) {
        return;
    }
    const rlim_t starting = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0) {
        sStartingLimit = starting;
    }
}

rlim_t StartingDescriptorLimit() {
    return sStartingLimit;
}

long FreeDescriptors() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return -1;
    }
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return -1;
    }
    // The listing's own descriptor is one of the entries, and is free again
    // once it is closed; "." and ".." are not descriptors.
    long open = -1;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.') {
            open++;
        }
    }
    closedir(folder);
    if (limit.rlim_cur == RLIM_INFINITY) {
        return 1L << 30;
    }
    return static_cast<long>(limit.rlim_cur) - open;
}

} // namespace Platform
