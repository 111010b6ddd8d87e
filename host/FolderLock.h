#pragma once

// One run at a time in a program folder: two runs at once would each write
// the settings and the shared save from their own copy in memory, and the
// later write would take back the other's newer one. A run takes an
// exclusive lock on a file of its own in the folder before it reads or
// writes anything there but the host log, and holds it until it ends.

#include <string>

// The lock file, in the program folder. Never deleted: a run that removed it
// could let a third run lock a new file while the second holds the old one.
inline constexpr const char* kFolderLockName = "tolvane.lock";

struct FolderLock {
    // The locked file's descriptor (close-on-exec, so the encoder and any
    // other child never hold it), or -1.
    int mDescriptor = -1;
    // Another process holds the lock; its id when it wrote one, else 0.
    bool mHeldByAnother = false;
    long mHolder = 0;
    // Why the lock could not be taken at all (no room for the file, a folder
    // that refuses locks), when it was neither taken nor held by another.
    std::string mError;
};

// Takes the lock on `path` without waiting and writes this process's id into
// the file, so that a run turned away can name the one holding it.
FolderLock TakeFolderLock(const std::string& path);

// At start, in the program folder (the working folder): takes the lock and
// keeps it for the life of the process. When another run holds it, one line
// says so and the process ends with kExitFolderInUse, having touched
// nothing in the folder but the host log. A lock that cannot be taken at all
// (a read-only folder, say) gets a warning, and the run goes on.
void LockProgramFolderOrExit();
