/*
 * Fills and empties pipes for tests without waiting on either end.
 */
#include "support/Pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

void FillPipe(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string block = std::string(4095, 'x') + "\n";
    // The descriptor is non-blocking here, so a write to a full pipe fails and ends the loop
    // instead of hanging the test.
    while (write(fd, block.data(), block.size()) > 0) {
    }
    fcntl(fd, F_SETFL, flags);
}

std::string DrainPipe(int fd) {
    std::string text;
    char buffer[4096];
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}
