#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vorn/Export.h"

namespace Vorn {

// Reads a file the user keeps beside the program (settings, the GUI layout,
// the controller database) without ever holding more than its limit: the
// read stops one byte past the limit, so a file of gigabytes, sparse or not,
// costs what its limit costs. Only a regular file is opened; a FIFO or a
// device put at the path is refused rather than waited on.
class QNZ_API BoundedFileReader {
public:
    enum class Result {
        Read,     // Text() holds the whole file
        TooLarge, // the file holds more than the limit; Text() holds its first Limit() bytes
        Failed,   // nothing read: missing, not a regular file, or a read error (Error() says which)
    };

    // `what` names the file in Error() ("a settings file").
    explicit BoundedFileReader(size_t limit, std::string what = "it");

    Result Read(const std::string& path);

    size_t Limit() const { return mLimit; }
    const std::string& Text() const { return mText; }
    std::string TakeText() { return std::move(mText); }
    // The file's size as the file system gives it (at least what was read),
    // also when the read stopped at the limit.
    uint64_t FileSize() const { return mFileSize; }
    // Why the last read did not give the whole file, as a clause that fits
    // after the file's name ("it holds 5000000 bytes, more than the 4194304
    // a settings file may hold"); empty after a whole read.
    const std::string& Error() const { return mError; }

private:
    size_t mLimit;
    std::string mWhat;
    std::string mText;
    uint64_t mFileSize = 0;
    std::string mError;
};

} // namespace Vorn
