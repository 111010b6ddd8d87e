#include "SharedSaveStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineModule.h"
#include "HostLog.h"

namespace {

constexpr const char* kSaveFolder = "Save";

// Every version a file may hold, with the size of the record it was written from (and the
// value of its `size` field). Later versions only appended fields.
struct SaveVersion {
    uint32_t version;
    uint32_t size;
};
constexpr SaveVersion kSaveVersions[] = {
    {1, 180}, {2, 65724}, {3, 66240}, {4, 66248}, {kSharedSaveVersion, kSharedSaveSize},
};

std::unique_ptr<TvSharedSave> FreshRecord(int slot) {
    auto record = std::make_unique<TvSharedSave>();
    std::memcpy(record->magic, kSharedSaveMagic, sizeof(record->magic));
    record->version = kSharedSaveVersion;
    record->size = kSharedSaveSize;
    record->slot = slot;
    return record;
}

bool IsKnownSave(const TvSharedSave& header, size_t length) {
    if (std::memcmp(header.magic, kSharedSaveMagic, sizeof(header.magic)) != 0) {
        return false;
    }
    for (const SaveVersion& known : kSaveVersions) {
        if (length == known.size && header.size == known.size && header.version == known.version) {
            return true;
        }
    }
    return false;
}

// Reads up to `capacity` bytes; a read error ends the data where it happened (a folder in
// place of the file reads as empty).
size_t ReadUpTo(int fd, void* buffer, size_t capacity) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t total = 0;
    while (total < capacity) {
        ssize_t got = read(fd, bytes + total, capacity - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    return total;
}

bool WriteAll(int fd, const void* data, size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length > 0) {
        ssize_t put = write(fd, bytes, length);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes += put;
        length -= static_cast<size_t>(put);
    }
    return true;
}

// The rename itself is made durable too; a failure here no longer endangers either file.
void SyncFolder(const char* folder) {
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

std::string SharedSaveStore::FilePath(int slot) {
    // Computed in 64 bits: the largest slot still has a number.
    return std::string(kSaveFolder) + "/tolvane_shared_" + std::to_string(static_cast<long long>(slot) + 1) + ".bin";
}

TvSharedSave* SharedSaveStore::Get(int slot) {
    if (auto found = mRecords.find(slot); found != mRecords.end()) {
        return found->second.get();
    }

    std::unique_ptr<TvSharedSave> record = FreshRecord(slot);
    if (slot >= 0) {
        int fd = open(FilePath(slot).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            auto buffer = std::make_unique<TvSharedSave>();
            size_t length = ReadUpTo(fd, buffer.get(), sizeof(TvSharedSave));
            close(fd);
            if (IsKnownSave(*buffer, length)) {
                record = std::move(buffer);
                record->version = kSharedSaveVersion;
                record->size = kSharedSaveSize;
                record->slot = slot;
                LogLine("shared save %d loaded (generation %u, last written by %s)", slot, record->generation,
                        EngineKindName(record->last_writer));
            } else {
                LogLine("warning: shared save %d on disk is not version %u (%zu bytes); starting a new one", slot,
                        kSharedSaveVersion, length);
            }
        }
    }

    TvSharedSave* stored = record.get();
    mRecords.emplace(slot, std::move(record));
    return stored;
}

void SharedSaveStore::Commit(int slot) {
    if (slot < 0) {
        return;
    }
    const TvSharedSave* record = Get(slot);

    mkdir(kSaveFolder, 0777);
    const std::string path = FilePath(slot);
    const std::string temporary = path + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        LogLine("ERROR: cannot write %s", temporary.c_str());
        return;
    }

    // The data must be on the disk before the rename makes it the slot's file: otherwise a
    // crash soon after could leave an empty file where the old save was.
    bool written = WriteAll(fd, record, sizeof(TvSharedSave));
    written = fsync(fd) == 0 && written;
    written = close(fd) == 0 && written;
    if (written && rename(temporary.c_str(), path.c_str()) == 0) {
        SyncFolder(kSaveFolder);
        LogLine("shared save %d written (generation %u, by %s)", slot, record->generation,
                EngineKindName(record->last_writer));
    } else {
        LogLine("ERROR: cannot write %s", path.c_str());
    }
}
