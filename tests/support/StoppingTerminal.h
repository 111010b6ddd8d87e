#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

// A child that leads a session of its own whose controlling terminal is a
// new pseudo-terminal set to stop writers from its background (`stty
// tostop`), with the terminal as its standard output: what a background run
// under a shell's job control meets.
struct StoppingTerminalRun {
    // The child's wait status, or -1 when the terminal could not be made.
    int status = -1;
    // What the terminal received (a line ends in "\r\n" there).
    std::string shown;
};

// Runs `body(terminal)` in that child and exits with what it returns (30
// when the terminal cannot be set up); waits for it and reads the terminal.
template <typename Body> StoppingTerminalRun RunUnderStoppingTerminal(Body body) {
    StoppingTerminalRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return run;
    }
    const std::string slaveName = ptsname(master);
    const pid_t leader = fork();
    if (leader == 0) {
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        termios modes{};
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || tcgetattr(slave, &modes) != 0 ||
            dup2(slave, STDOUT_FILENO) < 0)
            _exit(30);
        modes.c_lflag |= TOSTOP;
        tcsetattr(slave, TCSANOW, &modes);
        _exit(body(slave));
    }
    if (leader > 0 && waitpid(leader, &run.status, 0) == leader) {
        char shown[64] = {};
        const ssize_t got = read(master, shown, sizeof shown - 1);
        run.shown.assign(shown, got > 0 ? size_t(got) : 0);
    }
    close(master);
    return run;
}
