#pragma once

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

// In a forked child, before it starts the crash helper: moves into the run's
// folder (exit 120 when it cannot), sends standard error to stderr.txt there,
// and switches off ASan's own fatal-signal handlers, which would take the
// signals before the runtime's.
inline void EnterCrashRunFolder(const char* folder) {
    if (chdir(folder) != 0) {
        _exit(120);
    }
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    setenv("ASAN_OPTIONS",
           "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
           "allow_user_segv_handler=1:detect_stack_use_after_return=0:detect_leaks=0",
           1);
}
