#include "platform/win32/LockHolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>

namespace Platform {

namespace {

// Whether process `pid` has a descriptor open on the file or folder with
// this device and inode, by its /proc/PID/fd links. One whose descriptors
// cannot be read (another user's process) is not taken to have one.
bool HasOpen(pid_t pid, dev_t device, ino_t inode) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/fd", int(pid));
    DIR* folder = opendir(path);
    if (folder == nullptr)
        return false;
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(folder);
        if (entry == nullptr)
            break;
        struct stat target {};
        found = entry->d_name[0] != '.' && fstatat(dirfd(folder), entry->d_name, &target, 0) == 0 &&
                target.st_dev == device && target.st_ino == inode;
    }
    closedir(folder);
    return found;
}

} // namespace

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
    // The list names the process that took the lock, and keeps naming it
    // when the lock lives on in a child it forked (after it closed the folder
    // or ended), or when its id has been reused by another program. Only a
    // process that has the file or folder open may hold it; an ended one, a
    // zombie included, has nothing open.
    if (holder > 0 && !HasOpen(holder, status.st_dev, status.st_ino))
        return 0;
    return holder;
}

} // namespace Platform
