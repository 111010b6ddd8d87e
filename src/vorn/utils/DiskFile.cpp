#include "vorn/utils/DiskFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/FileReplace.h"
#include "vorn/utils/StringHelper.h"

std::vector<std::string> DiskFile::ReadAllLines(const std::filesystem::path& path) {
    // Opened as a regular file and sized through that same descriptor: the
    // end position of a folder is no size (on ext4 it is the largest offset
    // there is), a pipe would block the open, and the path may name another
    // file by the time it is opened.
    std::string error;
    const int fd = Platform::OpenRegularFile(path.string(), O_RDONLY, 0, error);
    if (fd < 0) {
        return {};
    }
    std::string text;
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        text.resize(static_cast<size_t>(info.st_size));
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        text.resize(got);
    }
    close(fd);
    text.resize(std::strlen(text.c_str()));
    return StringHelper::Split(text, "\n");
}
