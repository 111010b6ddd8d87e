#include "vorn/n64/Os.h"

#include "platform/crash/ExceptionFilter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <spdlog/spdlog.h>

#include "platform/win32/FileReplace.h"
#include "platform/win32/LockHolder.h"
#include "vorn/ActiveContext.h"

namespace {

using EepromImage = std::array<uint8_t, kEepromSize>;

std::string EepromPath() {
    return Vorn::AppPath("default.sav");
}

// Game code computes these from its own save layout: a request that reaches past
// the chip's 512 bytes must not touch memory beyond the image.
bool FitsImage(uint8_t address, const uint8_t* buffer, int32_t length) {
    if (length < 0 || (length > 0 && buffer == nullptr)) {
        return false;
    }
    return static_cast<int64_t>(address) * kEepromBlockSize + length <= kEepromSize;
}

// What stands at the save's name when the image is read.
struct SavedImage {
    bool mRead = false;       // the file holds at least an image's bytes
    bool mWholeImage = false; // the file is a regular one of exactly 512 bytes
    bool mPresent = false;    // a regular file stands there, of any size
    uint64_t mFileSize = 0;
    Platform::FileIdentity mIdentity;
};

// Reads the first 512 bytes of the save into `image`; a longer file reads as
// its first 512 bytes, a shorter one as no image.
SavedImage ReadImage(EepromImage& image) {
    SavedImage saved;
    std::string error;
    const int fd = Platform::OpenRegularFile(EepromPath(), O_RDONLY, 0, error);
    if (fd < 0) {
        return saved;
    }
    struct stat status;
    if (::fstat(fd, &status) == 0 && Platform::IdentifyFile(fd, saved.mIdentity)) {
        saved.mPresent = true;
        saved.mFileSize = static_cast<uint64_t>(status.st_size);
    }
    size_t total = 0;
    while (total < image.size()) {
        const ssize_t got = ::read(fd, image.data() + total, image.size() - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    ::close(fd);
    saved.mRead = total == image.size();
    saved.mWholeImage = saved.mPresent && saved.mFileSize == image.size();
    return saved;
}

// The image goes to a side file first and then replaces the save, so a failed or
// interrupted write leaves the previous save whole; a save that is a symbolic
// link keeps receiving the writes at its target. A file that is not a 512-byte
// image (cut short, or longer: another program's save, say) is never
// overwritten: it is set aside whole, under a numbered "default.sav.bad" name,
// as the image takes its place.
bool WriteImage(const EepromImage& image, const SavedImage& saved) {
    Platform::ReplacingFile file;
    std::string error;
    bool written = file.Open(EepromPath(), error);
    for (const std::string& leftover : file.Cleared()) {
        SPDLOG_WARN("Removed {}, left by an EEPROM write that was cut short", leftover);
    }
    written = written && file.Write(image.data(), image.size(), error);
    std::string kept;
    if (written && saved.mPresent && !saved.mWholeImage) {
        written = file.CommitSettingAside(saved.mIdentity, kept, error);
    } else if (written) {
        written = file.Commit(error);
    }
    if (!kept.empty()) {
        SPDLOG_WARN("The EEPROM save {} held {} bytes, not {}: kept as {}", EepromPath(), saved.mFileSize, kEepromSize,
                    kept);
    }
    if (!written) {
        SPDLOG_ERROR("Failed to write the EEPROM image to {}: {}", EepromPath(), error);
    }
    return written;
}

// A write holds the save's folder for the moment it takes; one held longer
// than this is held by a process stopped or hung, or by another program's
// run that holds its program folder, and the game must not freeze behind it.
constexpr auto kFolderWait = std::chrono::seconds(5);
constexpr auto kFolderPoll = std::chrono::milliseconds(2);

// A write reads the whole image, changes its blocks and writes the image back:
// two writers at once would each put back an image without the other's
// blocks. Threads of this process (both engines share the save) queue on the
// mutex, other processes on a lock of the folder that holds the save's final
// target: the save itself is swapped by every write's rename, the folder
// never is. A folder that cannot be locked (a file system without locks)
// leaves the process's own lock. A folder this process holds locked already
// (tolvane holds its program folder for the whole run, against a second run)
// keeps every other process out as it is: waiting on that lock here would
// wait for ever. Another process's hold is waited on for kFolderWait at
// most; past it the write must not go ahead (Refused).
class ImageWriteLock {
public:
    ImageWriteLock() : mThreads(ThreadMutex()) {
        std::string target;
        std::string error;
        if (!Platform::ResolveFinalTarget(EepromPath(), target, error)) {
            return;
        }
        const std::string folder = std::filesystem::path(target).parent_path().string();
        mFolderPath = folder.empty() ? "." : folder;
        mFolder = ::open(mFolderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (mFolder < 0 || TryLock() || errno != EWOULDBLOCK) {
            return;
        }
        // No other write of this process holds it: the mutex is held.
        if (Platform::FlockHolder(mFolder) == ::getpid()) {
            return;
        }
        const auto end = std::chrono::steady_clock::now() + kFolderWait;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(kFolderPoll);
            if (TryLock() || errno != EWOULDBLOCK) {
                return;
            }
        }
        mRefused = true;
        mHolder = Platform::FlockHolder(mFolder);
    }
    ~ImageWriteLock() {
        if (mFolder >= 0) {
            ::close(mFolder);
        }
    }
    ImageWriteLock(const ImageWriteLock&) = delete;
    ImageWriteLock& operator=(const ImageWriteLock&) = delete;

    // Another process held the folder past kFolderWait.
    bool Refused() const { return mRefused; }
    // That process, 0 when the kernel's list of locks does not name it.
    pid_t Holder() const { return mHolder; }
    const std::string& FolderPath() const { return mFolderPath; }

private:
    bool TryLock() {
        int locked;
        while ((locked = ::flock(mFolder, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        return locked == 0;
    }

    static std::mutex& ThreadMutex() {
        static std::mutex mutex;
        return mutex;
    }

    std::unique_lock<std::mutex> mThreads;
    int mFolder = -1;
    std::string mFolderPath;
    bool mRefused = false;
    pid_t mHolder = 0;
};

void SayRefused(const ImageWriteLock& lock) {
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(kFolderWait).count();
    if (lock.Holder() > 0) {
        SPDLOG_ERROR("The EEPROM save {} was not written: process {} has held its folder {} for more than {} s",
                     EepromPath(), static_cast<long>(lock.Holder()), lock.FolderPath(), seconds);
    } else {
        SPDLOG_ERROR("The EEPROM save {} was not written: another process has held its folder {} for more than {} s",
                     EepromPath(), lock.FolderPath(), seconds);
    }
}

} // namespace

extern "C" {

// Any call may be a game thread's first into the runtime: each prepares the
// thread for crash reports (its stack overflow included).

int32_t osEepromProbe(OSMesgQueue* /*mq*/) {
    Platform::PrepareThreadForCrashes();
    return 1; // a 4-kilobit EEPROM
}

int32_t osEepromLongRead(OSMesgQueue* /*mq*/, uint8_t address, uint8_t* buffer, int32_t length) {
    Platform::PrepareThreadForCrashes();
    if (!FitsImage(address, buffer, length)) {
        SPDLOG_ERROR("EEPROM read of {} bytes at block {} lies outside the chip", length, address);
        return -1;
    }
    EepromImage image;
    if (!ReadImage(image).mRead) {
        return -1;
    }
    if (length > 0) {
        std::memcpy(buffer, image.data() + address * kEepromBlockSize, length);
    }
    return 0;
}

int32_t osEepromLongWrite(OSMesgQueue* /*mq*/, uint8_t address, uint8_t* buffer, int32_t length) {
    Platform::PrepareThreadForCrashes();
    if (!FitsImage(address, buffer, length)) {
        SPDLOG_ERROR("EEPROM write of {} bytes at block {} lies outside the chip", length, address);
        return -1;
    }
    // Read also before a write of the whole image: what stands there now decides
    // whether it must be kept.
    const ImageWriteLock lock;
    if (lock.Refused()) {
        SayRefused(lock);
        return -1;
    }
    EepromImage image{};
    const SavedImage saved = ReadImage(image);
    if (!saved.mRead) {
        // No save yet (or a short one): the written blocks go into a zeroed image.
        image.fill(0);
    }
    if (length > 0) {
        std::memcpy(image.data() + address * kEepromBlockSize, buffer, length);
    }
    return WriteImage(image, saved) ? 0 : -1;
}

int32_t osEepromRead(OSMesgQueue* mq, uint8_t address, uint8_t* buffer) {
    Platform::PrepareThreadForCrashes();
    return osEepromLongRead(mq, address, buffer, kEepromBlockSize);
}

int32_t osEepromWrite(OSMesgQueue* mq, uint8_t address, uint8_t* buffer) {
    Platform::PrepareThreadForCrashes();
    return osEepromLongWrite(mq, address, buffer, kEepromBlockSize);
}

} // extern "C"
