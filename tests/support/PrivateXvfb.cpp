#include "support/PrivateXvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

pid_t StartPrivateXvfb(std::string& display, const char* screen, const char* fbdir) {
    display.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // -noreset: a server resets when its last client leaves, and drops any
    // client still in its connection handshake then, so a test that closes
    // one window and opens the next could find the display "not available".
    const char* argv[] = {"Xvfb",    "-displayfd", "3",    "-nolisten", "tcp",   "-noreset",
                          "-screen", "0",          screen, nullptr,     nullptr, nullptr};
    if (fbdir != nullptr) {
        argv[9] = "-fbdir";
        argv[10] = fbdir;
    }
    pid_t server = -1;
    const int result = posix_spawnp(&server, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (result != 0) {
        close(fds[0]);
        return -1;
    }
    // the server writes its display number once it accepts connections
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) {
        display = ":" + number;
    }
    return server;
}

void StopPrivateXvfb(pid_t server) {
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
}
