#include "platform/win32/LockHolder.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Platform {

pid_t FlockHolder(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return 0;
    FILE* list = std::fopen("/proc/locks", "re");
    if (list == nullptr)
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 4861 fe:00:5325502 0 EOF": the device's
    // major and minor numbers in hex, the inode in decimal. A process waiting
    // for the lock has a line of its own, "1: -> FLOCK ...", which is no
    // holder's.
    pid_t holder = 0;
    char line[256];
    while (holder == 0 && std::fgets(line, sizeof line, list) != nullptr) {
        char kind[16] = {};
        int pid = 0;
        unsigned deviceMajor = 0;
        unsigned deviceMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%llu", kind, &pid, &deviceMajor, &deviceMinor, &inode) == 5 &&
            std::strcmp(kind, "FLOCK") == 0 && deviceMajor == major(status.st_dev) &&
            deviceMinor == minor(status.st_dev) && inode == status.st_ino && pid > 0) {
            holder = pid_t(pid);
        }
    }
    std::fclose(list);
    // The list names the process that took the lock. A child it forked
    // shares the lock and may hold it after that process has ended: a pid
    // that is gone names no holder (and may be reused by another program).
    if (holder > 0 && kill(holder, 0) != 0 && errno == ESRCH)
        return 0;
    // An ended process its parent has not yet waited for is still listed,
    // and holds nothing.
    char statPath[64];
    std::snprintf(statPath, sizeof statPath, "/proc/%d/stat", int(holder));
    if (FILE* stat = holder > 0 ? std::fopen(statPath, "re") : nullptr; stat != nullptr) {
        char state = 0;
        // "PID (NAME) STATE ...": the name may hold spaces and parentheses,
        // so the state follows the last ')'.
        char text[512] = {};
        const size_t got = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        if (const char* close = std::strrchr(text, ')'); close != nullptr && close + 2 < text + got)
            state = close[2];
        if (state == 'Z')
            return 0;
    }
    return holder;
}

} // namespace Platform
