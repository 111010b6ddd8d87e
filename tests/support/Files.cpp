/*
 * Reads and writes whole files for the tests, and can change a file's bytes while its size and
 * modification time stay the same. EditInPlaceKeepingTimes notes the old times, rewrites a probe
 * file until the clock has moved, and only then writes the target and puts the times back. It
 * throws when the size differs, the wait runs out or the write fails.
 */
#include "support/Files.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

std::string ReadFileBytes(const std::filesystem::path& path) {
    // A FIFO a test planted is never read: that would wait for a writer.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return {};
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void EditInPlaceKeepingTimes(const std::filesystem::path& path, const std::string& bytes) {
    struct stat before {};
    // pwrite does not shorten a file, so fewer bytes would leave old ones at its end.
    if (::stat(path.c_str(), &before) != 0 || before.st_size != static_cast<off_t>(bytes.size())) {
        throw std::runtime_error("no file of the edit's size at " + path.string());
    }
    // File times come from a coarse clock: a probe file's change time shows
    // when it has moved on.
    const std::filesystem::path probe = path.string() + ".clock-probe";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        // Each write renews the probe's change time; it lies beside the target so that both take
        // their times from the same file system.
        WriteFileBytes(probe, "x");
        struct stat now {};
        ::stat(probe.c_str(), &now);
        if (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the file system's clock did not move");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::filesystem::remove(probe);
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("could not write " + path.string());
    }
    // Set after the write, which itself renews the modification time.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::futimens(fd, times);
    ::close(fd);
}
