#pragma once

// One run at a time in a program folder: two runs at once would each write
// the settings and the shared save from their own copy in memory, and the
// later write would take back the other's newer one. A run takes an
// exclusive lock on the program folder itself before it reads or writes
// anything there but the host log, and holds it until it ends. The lock
// needs no file: no name a user plants in the folder (a link, a folder, a
// FIFO, a file of another user's) can turn it off or be written through, a
// folder the run may not write to is locked all the same, and a lock file
// an older run left there is never read, written or deleted.

#include <string>

struct FolderLock {
    // A descriptor of the locked folder, or -1. Close-on-exec, and the
    // encoder's keeper, forked without an exec, closes it first thing: only
    // this process holds the lock, and its end frees the folder.
    int mDescriptor = -1;
    // Another process holds the lock; its id when the kernel's list of locks
    // names it, else 0.
    bool mHeldByAnother = false;
    long mHolder = 0;
    // Why the folder could not be opened or locked, when the lock was
    // neither taken nor held by another.
    std::string mError;
};

// Takes the lock on the folder at `folder` without waiting.
FolderLock TakeFolderLock(const std::string& folder);

// At start, in the program folder (the working folder): takes the lock and
// keeps it for the life of the process. When another process holds it, one
// line says so and the process ends with kExitFolderInUse, having touched
// nothing in the folder but the host log. A folder that cannot be opened or
// locked at all gets a warning saying why, and the run goes on.
void LockProgramFolderOrExit();
