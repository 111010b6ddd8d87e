#include "FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Host.h"
#include "HostLog.h"
#include "platform/win32/Process.h"

namespace {

// The id the holder wrote: digits and a newline, nothing else counts.
long ReadHolder(int fd) {
    char text[32] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    if (got <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && end != text && *end == '\n' ? pid : 0;
}

} // namespace

FolderLock TakeFolderLock(const std::string& path) {
    FolderLock lock;
    // Never through a link: the lock is a file of this folder. A folder the
    // run may not write to still takes a lock on a file already there.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    const bool writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        lock.mError = std::strerror(errno);
        return lock;
    }
    // A FIFO or a device at the name is no lock file of this folder.
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        lock.mError = "not a regular file";
        close(fd);
        return lock;
    }
    int locked;
    while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        if (errno == EWOULDBLOCK) {
            lock.mHeldByAnother = true;
            lock.mHolder = ReadHolder(fd);
        } else {
            lock.mError = std::strerror(errno);
        }
        close(fd);
        return lock;
    }
    // Without the id the lock holds all the same; a run turned away then
    // cannot name this one. A file with another name (a hard link) is
    // someone's file too: it is locked but never written.
    if (writable && status.st_nlink == 1 && ftruncate(fd, 0) == 0) {
        char text[32];
        const int length = std::snprintf(text, sizeof text, "%ld\n", long(getpid()));
        (void)!pwrite(fd, text, size_t(length), 0);
    }
    lock.mDescriptor = fd;
    return lock;
}

void LockProgramFolderOrExit() {
    const FolderLock lock = TakeFolderLock(kFolderLockName);
    if (lock.mDescriptor >= 0)
        return; // held open until the process ends
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    if (!lock.mHeldByAnother) {
        LogLine("warning: cannot lock %s against a second run at once (%s: %s); going on without it", folder.c_str(),
                kFolderLockName, lock.mError.c_str());
        return;
    }
    if (lock.mHolder > 0) {
        LogLine("another run of tolvane uses this folder (process %ld); it must end before this one can run in %s",
                lock.mHolder, folder.c_str());
    } else {
        LogLine("another run of tolvane uses this folder; it must end before this one can run in %s", folder.c_str());
    }
    LogLine("exit %d", kExitFolderInUse);
    CloseHostLog();
    Platform::TerminateProcess(kExitFolderInUse);
}
