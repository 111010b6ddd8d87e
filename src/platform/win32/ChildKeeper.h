#pragma once

// The keeper of a child's job: a small process that ChildProcess forks
// between this program and the child it starts. The keeper is the subreaper
// of all the child starts, so whatever the child leaves behind (a worker in a
// session of its own, a daemon whose parent ended) stays its descendant and
// is reaped there, never by this program, which stays nobody's subreaper. It
// ends every descendant when told to, and when this program ends, however it
// ends (PR_SET_PDEATHSIG, and the end of its socket).
//
// The keeper is forked, not started as a program: between the fork and its
// own end it calls only what is safe in the child of a process with threads
// (system calls, no allocation, no locks), on what Start prepared before.

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>

namespace Platform::ChildKeeper {

// One message on the socket between this program and the keeper, in either
// direction.
struct Message {
    int32_t mKind = 0;
    int32_t mValue = 0;
};

enum MessageKind : int32_t {
    // Keeper to program.
    kStarted = 1,     // the child runs; value: its process id
    kStartFailed = 2, // the child could not start; value: the errno
    kChildEnded = 3,  // the child ended (and was reaped); value: its wait status
    kJobEnded = 4,    // every descendant has ended; value: how many besides the child were running
    // Program to keeper: end the job, with the value as the grace in milliseconds
    // between SIGTERM and SIGKILL; the keeper answers kJobEnded and ends.
    kEndJob = 5,
};

// What the keeper needs, all of it made before the fork.
struct Plan {
    // Null-terminated lists: the places to try for the program, in order (the
    // PATH search done beforehand), its arguments and its environment.
    char* const* mPaths = nullptr;
    char* const* mArguments = nullptr;
    char* const* mEnvironment = nullptr;
    // The read end of the child's input pipe; the keeper's end of the socket.
    int mInput = -1;
    int mSocket = -1;
    // The program the keeper belongs to.
    pid_t mOwner = 0;
    // The soft descriptor limit the program gets: the one this process
    // started with, before it raised its own (RLIM_INFINITY: leave it).
    rlim_t mDescriptorLimit = RLIM_INFINITY;
};

// The keeper's whole life, in the forked process; never returns.
[[noreturn]] void Run(const Plan& plan);

} // namespace Platform::ChildKeeper
