#include "platform/win32/StandardStreams.h"

#include <atomic>
#include <cerrno>
#include <climits>

#include <poll.h>
#include <sched.h>
#include <unistd.h>

namespace Platform {
namespace {

// Tries to take the stream's lock before writing without it: the holder may
// be the very thread a signal handler interrupted.
constexpr int kLockTries = 1000;

struct Stream {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::atomic<uint64_t> dropped{0};
    // The last write stopped inside a line: the count starts a line of its own.
    std::atomic<bool> midLine{false};
    char note[256] = {};
    std::atomic<bool> noted{false};
};

Stream gStreams[2];

Stream* StreamOf(int fd) {
    return fd == STDOUT_FILENO ? &gStreams[0] : fd == STDERR_FILENO ? &gStreams[1] : nullptr;
}

// Whether the stream takes text now.
bool Writable(int fd) {
    pollfd want{fd, POLLOUT, 0};
    for (;;) {
        const int ready = ::poll(&want, 1, 0);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready == 1 && (want.revents & POLLOUT) != 0 && (want.revents & (POLLERR | POLLNVAL)) == 0;
    }
}

// Writes as much of the text as the stream takes now; returns the bytes written.
size_t WriteNow(int fd, const char* text, size_t length) {
    size_t done = 0;
    while (done < length) {
        if (!Writable(fd)) {
            break;
        }
        // A pipe with room for any of it has room for PIPE_BUF bytes.
        const size_t piece = length - done < PIPE_BUF ? length - done : PIPE_BUF;
        const ssize_t put = ::write(fd, text + done, piece);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        done += static_cast<size_t>(put);
    }
    return done;
}

size_t PutText(char* line, size_t at, size_t end, const char* text) {
    while (*text != '\0' && at < end) {
        line[at++] = *text++;
    }
    return at;
}

// "\n" when a line was cut, then "<count> lines not shown here; see <note>\n".
size_t CountLine(const Stream& stream, uint64_t count, char* line, size_t size) {
    size_t at = 0;
    const size_t end = size - 1;
    if (stream.midLine.load()) {
        line[at++] = '\n';
    }
    char digits[24];
    size_t length = 0;
    do {
        digits[length++] = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count != 0);
    while (length > 0 && at < end) {
        line[at++] = digits[--length];
    }
    at = PutText(line, at, end, " lines not shown here; see ");
    at = PutText(line, at, end, stream.noted.load() ? stream.note : "the log files");
    line[at++] = '\n';
    return at;
}

uint64_t LinesIn(const char* text, size_t length) {
    uint64_t lines = 0;
    for (size_t i = 0; i < length; i++) {
        lines += text[i] == '\n' ? 1 : 0;
    }
    return lines == 0 ? 1 : lines;
}

} // namespace

bool WriteStandardStream(int fd, const char* text, size_t length) {
    Stream* stream = StreamOf(fd);
    if (stream == nullptr) {
        return WriteNow(fd, text, length) == length;
    }
    bool locked = false;
    for (int i = 0; i < kLockTries && !locked; i++) {
        locked = !stream->busy.test_and_set(std::memory_order_acquire);
        if (!locked) {
            sched_yield();
        }
    }
    bool written = true;
    if (const uint64_t dropped = stream->dropped.load(); dropped > 0) {
        char line[512];
        const size_t size = CountLine(*stream, dropped, line, sizeof line);
        const size_t put = WriteNow(fd, line, size);
        if (put == size) {
            stream->dropped.fetch_sub(dropped);
            stream->midLine.store(false);
        } else {
            written = false;
            stream->midLine.store(stream->midLine.load() || put > 0);
        }
    }
    if (written) {
        const size_t put = WriteNow(fd, text, length);
        written = put == length;
        if (!written) {
            if (put > 0) {
                stream->midLine.store(text[put - 1] != '\n');
            }
            stream->dropped.fetch_add(LinesIn(text + put, length - put));
        }
    } else {
        stream->dropped.fetch_add(LinesIn(text, length));
    }
    if (locked) {
        stream->busy.clear(std::memory_order_release);
    }
    return written;
}

void SetStandardStreamNote(int fd, const char* where) {
    Stream* stream = StreamOf(fd);
    if (stream == nullptr || where == nullptr || stream->noted.load()) {
        return;
    }
    size_t at = 0;
    while (where[at] != '\0' && at < sizeof stream->note - 1) {
        stream->note[at] = where[at];
        at++;
    }
    stream->note[at] = '\0';
    stream->noted.store(true);
}

uint64_t StandardStreamLinesDropped(int fd) {
    const Stream* stream = StreamOf(fd);
    return stream == nullptr ? 0 : stream->dropped.load();
}

} // namespace Platform
