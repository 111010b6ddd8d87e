/*
 * Reads a regular file into memory up to a fixed limit. The size from fstat is only a first guess;
 * reading goes on to the file's end or one byte past the limit. A file too large keeps its first
 * mLimit bytes and an error text, while a failure keeps no text.
 */
#include "vorn/utils/BoundedFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/win32/FileReplace.h"

namespace Vorn {

BoundedFileReader::BoundedFileReader(size_t limit, std::string what) : mLimit(limit), mWhat(std::move(what)) {}

BoundedFileReader::Result BoundedFileReader::Read(const std::string& path) {
    mText.clear();
    mFileSize = 0;
    mError.clear();
    const int fd = Platform::OpenRegularFile(path, O_RDONLY, 0, mError);
    if (fd < 0) {
        return Result::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        mFileSize = static_cast<uint64_t>(info.st_size);
    }
    // Room for what may be kept, and one byte more to see that the file goes
    // on past it (it may have grown since fstat).
    const size_t room = mLimit + 1;
    // With a limit of 100, a 40-byte file gets 41 bytes, so its end is found without growing.
    mText.resize(static_cast<size_t>(std::min<uint64_t>(mFileSize, mLimit) + 1));
    size_t got = 0;
    while (got < room) {
        if (got == mText.size()) {
            // Reached when the reported size was too small, as with files that report 0: 1 byte,
            // then 64 KiB, then doubling, capped at room.
            mText.resize(std::min(room, std::max<size_t>(mText.size() * 2, 64 * 1024)));
        }
        const ssize_t n = ::read(fd, mText.data() + got, mText.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Taken before close, which may change errno.
            mError = std::strerror(errno);
            ::close(fd);
            mText.clear();
            return Result::Failed;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    mFileSize = std::max<uint64_t>(mFileSize, got);
    // A file of exactly mLimit bytes still passes.
    if (got > mLimit) {
        mText.resize(mLimit);
        mError = "it holds " + std::to_string(mFileSize) + " bytes, more than the " + std::to_string(mLimit) + " " +
                 mWhat + " may hold";
        return Result::TooLarge;
    }
    mText.resize(got);
    return Result::Read;
}

} // namespace Vorn
