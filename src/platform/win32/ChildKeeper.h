#pragma once

// The keeper of a child's job: a small process that ChildProcess forks
// between this program and the child it starts. The keeper makes a process
// namespace of the job's own (a user namespace with it when the process may
// not make one alone), whose first process, the job's init, starts the child
// and reaps whatever the child leaves behind (a worker in a session of its
// own, a daemon whose parent ended); this program stays nobody's subreaper.
// Nothing in the job can name a process outside it, so none can end or stop
// the keeper, and none can leave it: when its init ends, at the job's end or
// when the keeper ends, the kernel kills everything in it. The keeper ends
// the job when told to, and when this program ends, however it ends
// (PR_SET_PDEATHSIG, and the end of its socket); the init dies with the
// keeper (PR_SET_PDEATHSIG again).
//
// Where the system refuses the namespace, the keeper is the subreaper of all
// the child starts instead, and ends the job by looking for its descendants
// in /proc until two looks in a row find none.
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
    // The system refused the job's namespace; value: the errno. Comes before
    // kStarted, and the keeper goes on as the job's subreaper.
    kUncontained = 6,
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
