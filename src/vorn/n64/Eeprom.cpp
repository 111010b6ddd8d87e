#include "vorn/n64/Os.h"

#include "platform/crash/ExceptionFilter.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <spdlog/spdlog.h>

#include "platform/win32/FileReplace.h"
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

bool ReadImage(EepromImage& image) {
    std::string error;
    const int fd = Platform::OpenRegularFile(EepromPath(), O_RDONLY, 0, error);
    if (fd < 0) {
        return false;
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
    return total == image.size();
}

// The image goes to a side file first and then replaces the save, so a failed or
// interrupted write leaves the previous save whole; a save that is a symbolic
// link keeps receiving the writes at its target.
bool WriteImage(const EepromImage& image) {
    std::string error;
    if (!Platform::ReplaceFileContents(EepromPath(), image.data(), image.size(), error)) {
        SPDLOG_ERROR("Failed to write the EEPROM image to {}: {}", EepromPath(), error);
        return false;
    }
    return true;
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
    if (!ReadImage(image)) {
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
    EepromImage image{};
    if (!(address == 0 && length == kEepromSize) && !ReadImage(image)) {
        // No save yet (or a short one): the written blocks go into a zeroed image.
        image.fill(0);
    }
    if (length > 0) {
        std::memcpy(image.data() + address * kEepromBlockSize, buffer, length);
    }
    return WriteImage(image) ? 0 : -1;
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
