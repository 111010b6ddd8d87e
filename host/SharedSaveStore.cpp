#include "SharedSaveStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineModule.h"
#include "HostLog.h"
#include "platform/win32/FileReplace.h"
#include "platform/win32/SetAside.h"

namespace {

constexpr const char* kSaveFolder = "Save";
// A file another program put at a save's place is kept under a second name; where the file
// system has no hard links it is copied, up to this size (a save is some 64 KiB).
constexpr uint64_t kMaxKeptCopyBytes = uint64_t{16} << 20;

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

// A save is a record of one known version, whole: a file of another size (cut short, or
// with more after the record) is not read, so that the next commit keeps it aside.
bool IsKnownSave(const TvSharedSave& header, uint64_t fileSize, size_t length) {
    if (std::memcmp(header.magic, kSharedSaveMagic, sizeof(header.magic)) != 0 || length != fileSize) {
        return false;
    }
    for (const SaveVersion& known : kSaveVersions) {
        if (fileSize == known.size && header.size == known.size && header.version == known.version) {
            return true;
        }
    }
    return false;
}

// Reads up to `capacity` bytes; a read error ends the data where it happened.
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

} // namespace

bool SharedSaveStore::KeepIfChanged(int slot, const std::string& path) {
    const Vorn::FileStamp now = Vorn::FileStamp::Of(path);
    if (!now.present || now == mSeen[slot]) {
        return true;
    }
    Platform::SetAsideCopy copy;
    std::string error;
    // Another writer may replace the file while it is being kept (its own
    // commit, or its own copy taking a name): the file then standing there
    // is kept instead, and a file gone since has nothing to keep.
    bool kept = false;
    for (int tries = 0; tries < 8 && !kept; ++tries) {
        kept = Platform::LinkAside(path, kMaxKeptCopyBytes, copy, error);
        if (!kept && !Vorn::FileStamp::Of(path).present) {
            return true;
        }
    }
    if (!kept) {
        LogLine("ERROR: shared save %d: %s was changed by another program during the run and cannot be kept (%s); "
                "not saving over it",
                slot, path.c_str(), error.c_str());
        return false;
    }
    LogLine("warning: shared save %d: %s was changed by another program during the run; that version is kept as %s",
            slot, path.c_str(), copy.Text().c_str());
    // Kept once: a commit that fails after this does not keep it again.
    mSeen[slot] = Vorn::FileStamp::Of(path);
    return true;
}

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
        // A folder, FIFO or device in the save's place reads as an empty file:
        // it is never read from or waited on.
        const std::string path = FilePath(slot);
        // Taken before the read: a file replaced meanwhile counts as changed.
        mSeen[slot] = Vorn::FileStamp::Of(path);
        std::string error;
        auto buffer = std::make_unique<TvSharedSave>();
        uint64_t fileSize = 0;
        size_t length = 0;
        Platform::FileIdentity identity;
        bool present = false;
        bool regular = false;
        if (int fd = Platform::OpenRegularFile(path, O_RDONLY, 0, error); fd >= 0) {
            struct stat status;
            regular = fstat(fd, &status) == 0 && Platform::IdentifyFile(fd, identity);
            fileSize = regular ? static_cast<uint64_t>(status.st_size) : 0;
            length = ReadUpTo(fd, buffer.get(), sizeof(TvSharedSave));
            close(fd);
            present = true;
        } else {
            struct stat status;
            present = stat(path.c_str(), &status) == 0;
        }
        if (present && regular && IsKnownSave(*buffer, fileSize, length)) {
            record = std::move(buffer);
            record->version = kSharedSaveVersion;
            record->size = kSharedSaveSize;
            record->slot = slot;
            LogLine("shared save %d loaded (generation %u, last written by %s)", slot, record->generation,
                    EngineKindName(record->last_writer));
        } else if (present) {
            LogLine("warning: shared save %d on disk is not version %u (%llu bytes); starting a new one", slot,
                    kSharedSaveVersion, static_cast<unsigned long long>(fileSize));
            if (regular) {
                mUnreadable[slot] = identity;
            }
        }
    }

    TvSharedSave* stored = record.get();
    mRecords.emplace(slot, std::move(record));
    return stored;
}

bool SharedSaveStore::Commit(int slot) {
    if (slot < 0) {
        return true;
    }
    const TvSharedSave* record = Get(slot);

    mkdir(kSaveFolder, 0777);
    // The record goes to a new temporary file of this writer's own beside the save (never
    // through a link or FIFO), reaches the disk, and then replaces the save; a save that is
    // a symbolic link is replaced at its target.
    const std::string path = FilePath(slot);
    Platform::ReplacingFile file;
    std::string error;
    const bool opened = file.Open(path, error);
    for (const std::string& leftover : file.Cleared()) {
        LogLine("shared save %d: removed %s, left by a write that was cut short", slot, leftover.c_str());
    }
    if (!opened || !file.Write(record, sizeof(TvSharedSave), error) || !file.Finish(error)) {
        LogLine("ERROR: cannot write %s (%s)", path.c_str(), error.c_str());
        return false;
    }
    if (!KeepIfChanged(slot, path)) {
        return false;
    }
    bool written = false;
    if (const auto unreadable = mUnreadable.find(slot); unreadable != mUnreadable.end()) {
        // What a newer version or a damaged copy held may still be wanted: it moves aside
        // whole, never copied, whatever its size, under a copy name no earlier copy holds.
        std::string kept;
        written = file.CommitSettingAside(unreadable->second, kept, error);
        if (!kept.empty()) {
            LogLine("warning: shared save %d on disk set aside as %s", slot, kept.c_str());
        }
        if (written || !kept.empty()) {
            mUnreadable.erase(unreadable);
        }
    } else {
        written = file.Commit(error);
    }
    if (written) {
        mSeen[slot] = Vorn::FileStamp::Of(path);
        LogLine("shared save %d written (generation %u, by %s)", slot, record->generation,
                EngineKindName(record->last_writer));
    } else {
        LogLine("ERROR: cannot write %s (%s)", path.c_str(), error.c_str());
    }
    return written;
}
