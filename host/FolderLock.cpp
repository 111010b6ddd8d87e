#include "FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "Host.h"
#include "HostLog.h"
#include "platform/win32/LockHolder.h"
#include "platform/win32/Process.h"

namespace {

// Programs on the runtime also lock the folder that holds their EEPROM save,
// for the moment of each write: a holder is taken for another run only once
// it has held the folder this long.
constexpr int kMomentaryHolderMs = 2000;
constexpr int kRetryMs = 50;

// The command name of process `pid` (its comm), empty when it cannot be read.
std::string CommandName(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

} // namespace

FolderLock TakeFolderLock(const std::string& folder) {
    FolderLock lock;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        lock.mError = std::strerror(errno);
        return lock;
    }
    int locked;
    while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        if (errno == EWOULDBLOCK) {
            lock.mHeldByAnother = true;
            lock.mHolder = long(Platform::FlockHolder(fd));
        } else {
            lock.mError = std::strerror(errno);
        }
        close(fd);
        return lock;
    }
    lock.mDescriptor = fd;
    return lock;
}

void LockProgramFolderOrExit() {
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    FolderLock lock = TakeFolderLock(".");
    // A stop request ends the wait at once (a held folder still turns the run away).
    for (int waited = 0; lock.mHeldByAnother && waited < kMomentaryHolderMs && Platform::StopSignalTaken() == 0;
         waited += kRetryMs) {
        const timespec pause{0, kRetryMs * 1000000L};
        nanosleep(&pause, nullptr);
        lock = TakeFolderLock(".");
    }
    if (lock.mDescriptor >= 0)
        return; // held open until the process ends
    if (!lock.mHeldByAnother) {
        LogLine("warning: cannot lock %s against a second run at once (%s); going on without it", folder.c_str(),
                lock.mError.c_str());
        return;
    }
    SayStopRequest();
    // The holder is named as what it is: a lock another program took on the
    // folder is no second run of tolvane.
    const std::string holder = lock.mHolder > 0 ? CommandName(lock.mHolder) : std::string();
    if (lock.mHolder > 0 && !holder.empty() && holder != "tolvane") {
        LogLine("another process (%s, process %ld) holds this folder; it must end before this one can run in %s",
                holder.c_str(), lock.mHolder, folder.c_str());
    } else if (lock.mHolder > 0) {
        LogLine("another run of tolvane uses this folder (process %ld); it must end before this one can run in %s",
                lock.mHolder, folder.c_str());
    } else {
        LogLine("another run of tolvane uses this folder; it must end before this one can run in %s", folder.c_str());
    }
    LogLine("exit %d", kExitFolderInUse);
    CloseHostLog();
    Platform::TerminateProcess(kExitFolderInUse);
}
