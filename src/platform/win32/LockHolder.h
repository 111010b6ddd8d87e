#pragma once

// Who holds a lock on a file or folder, from the kernel's list of every lock
// (/proc/locks): a process turned away can name the one in its way, and a
// process can tell its own lock from another's.

#include <sys/types.h>

namespace Platform {

// The id of the process that took the `flock` now held on the file or folder
// open at `fd` (through any descriptor of it, this one or another), or 0 when
// none is listed, the list cannot be read, or the one listed does not have
// the file or folder open (it has ended, a zombie included, closed it and
// left the lock to a child, or its id now names another program), or its
// open files cannot be read.
pid_t FlockHolder(int fd);

} // namespace Platform
