#pragma once

#include <sys/resource.h>

// How many files the process may hold open: the stand-in for the C runtime's
// _setmaxstdio and _getmaxstdio, whose limit of 512 streams a Windows program
// raises at start for the same reason.
namespace Platform {

// Raises the soft limit on open descriptors to the hard limit, so that many
// archives open at once do not take the last descriptors the program needs
// for its own files. The limit found is kept for the programs this process
// starts (StartingDescriptorLimit). Call once, first thing in main.
void RaiseDescriptorLimit();

// The soft limit the process was started with, when RaiseDescriptorLimit
// changed it; RLIM_INFINITY otherwise. A child started with a raised limit
// may loop over every descriptor below it, or meet descriptors past what
// select() takes: ChildProcess gives it this one back.
rlim_t StartingDescriptorLimit();

// How many more descriptors the process may open now: its soft limit less
// the descriptors it holds. -1 when either cannot be read.
long FreeDescriptors();

} // namespace Platform
