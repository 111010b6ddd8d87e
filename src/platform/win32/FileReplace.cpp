#include "platform/win32/FileReplace.h"

#include <dirent.h>
#include <limits.h>
#include <sys/random.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/win32/SetAside.h"

namespace Platform {

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;
// A writer locks its temporary file at once after making it; the age only
// covers that instant, and a minute covers it on any loaded machine. A file
// that no writer holds is a leftover whatever its age.
constexpr time_t kLeftoverSeconds = 60;

// Whether a file last written at `written` is past the instant its writer may
// still be taking its lock. A time further ahead of the clock than that (the
// clock was set back after a crash, or the file was copied with its times)
// is no write in progress either, or such leftovers would stay for ever; one
// less far ahead is left for now.
bool OldEnoughToClear(time_t written, time_t now) {
    const time_t age = now - written;
    return age >= kLeftoverSeconds || age < -kLeftoverSeconds;
}
// The mark of a temporary name, and the number of characters after it.
constexpr std::string_view kTemporaryMark = ".~qnz~";
constexpr size_t kUniqueLength = 6;
constexpr std::string_view kUniqueAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string SystemError() {
    return std::strerror(errno);
}

// The process's file mode mask, read without changing it (umask would, for a
// moment, for every thread). The usual mask when it cannot be read.
mode_t CurrentUmask() {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) {
        return 022;
    }
    unsigned mask = 022;
    char line[256];
    while (std::fgets(line, sizeof(line), status) != nullptr) {
        if (std::sscanf(line, "Umask: %o", &mask) == 1) {
            break;
        }
    }
    std::fclose(status);
    return static_cast<mode_t>(mask);
}

std::filesystem::path FolderOf(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Clears the entry `name` of the open folder when it is a leftover temporary
// file: a regular file (never a link), untouched for kLeftoverSeconds (or
// dated further ahead than that), that no writer holds locked. The file is
// checked under its own lock, and taken only while the name still leads to
// it. With `keepAs`, a leftover that holds data is set aside as a copy of
// the file `keepAs` instead of removed (`kept` says how that went); only an
// empty one is removed. True when it was removed.
bool ClearIfLeftover(int folder, const std::string& folderPath, const char* name, time_t now, const std::string* keepAs,
                     std::vector<KeptLeftover>& kept) {
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat opened;
    struct stat named;
    const bool leftover = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                          OldEnoughToClear(opened.st_mtime, now) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                          ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
                          named.st_ino == opened.st_ino;
    bool removed = false;
    if (leftover && keepAs != nullptr && opened.st_size > 0) {
        KeptLeftover entry;
        entry.leftover = Joined(folderPath, name);
        SetAsideCopy copy;
        if (MoveAsideAsAt(folder, folderPath, name, *keepAs, copy, entry.error)) {
            entry.copy = copy.Text();
            ::fsync(folder);
        }
        kept.push_back(std::move(entry));
    } else if (leftover) {
        removed = ::unlinkat(folder, name, 0) == 0;
    }
    ::close(fd);
    return removed;
}

// Clears what interrupted saves of `name` left beside it in the open folder:
// temporary files of this program's own form, and nothing else. `cleared`
// receives the paths (under `folderPath`) of those removed; with `keepAs`,
// those that hold data are set aside instead, into `kept`.
void ClearLeftovers(int folder, const std::string& folderPath, const std::string& name,
                    std::vector<std::string>& cleared, const std::string* keepAs = nullptr,
                    std::vector<KeptLeftover>* kept = nullptr) {
    const int listing = ::dup(folder);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return;
    }
    // The copy shares its position with the folder's own descriptor.
    ::rewinddir(entries);
    const time_t now = std::time(nullptr);
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(entries)) {
        if (IsTemporaryNameOf(entry->d_name, name)) {
            found.emplace_back(entry->d_name);
        }
    }
    ::closedir(entries);
    std::vector<KeptLeftover> none;
    for (const std::string& leftover : found) {
        if (ClearIfLeftover(folder, folderPath, leftover.c_str(), now, keepAs, kept != nullptr ? *kept : none)) {
            cleared.push_back(Joined(folderPath, leftover));
        }
    }
}

bool WriteAll(int fd, const void* data, size_t size, std::string& error) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            error = put < 0 ? SystemError() : "nothing was written";
            return false;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// The path the kernel gives an open file or folder; empty when unknown.
std::string PathOfOpen(int fd) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof(buffer));
    return length > 0 && static_cast<size_t>(length) < sizeof(buffer) ? std::string(buffer, length) : std::string();
}

bool IsWithin(const std::string& place, const std::string& root) {
    return place == root || (place.size() > root.size() && place.compare(0, root.size(), root) == 0 &&
                             (root.back() == '/' || place[root.size()] == '/'));
}

// The parts of a relative path; false for one that starts at a root or
// names "..". Empty parts and "." are dropped.
bool SplitRelative(const std::string& relative, std::vector<std::string>& parts) {
    if (relative.empty() || relative.front() == '/' || relative.front() == '\\') {
        return false;
    }
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string part = relative.substr(start, end - start);
        if (part == "..") {
            return false;
        }
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return !parts.empty();
}

} // namespace

std::vector<std::string> ClearLeftoversBeside(const std::string& path) {
    const std::filesystem::path named(path);
    const std::string folderPath = named.has_parent_path() ? named.parent_path().string() : ".";
    std::vector<std::string> cleared;
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return cleared;
    }
    ClearLeftovers(folder, folderPath, named.filename().string(), cleared);
    ::close(folder);
    return cleared;
}

std::string TemporaryNameFor(const std::string& name) {
    std::string result = name;
    result += kTemporaryMark;
    unsigned char random[kUniqueLength];
    if (::getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
        // Only uniqueness matters here: a clock and the process make do.
        const uint64_t seed = static_cast<uint64_t>(std::time(nullptr)) * 2654435761u ^ ::getpid() ^
                              static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&result));
        for (size_t i = 0; i < kUniqueLength; i++) {
            random[i] = static_cast<unsigned char>(seed >> (8 * i));
        }
    }
    for (const unsigned char byte : random) {
        result += kUniqueAlphabet[byte % kUniqueAlphabet.size()];
    }
    return result;
}

bool IsTemporaryNameOf(const std::string& entry, const std::string& name) {
    if (entry.size() != name.size() + kTemporaryMark.size() + kUniqueLength ||
        entry.compare(0, name.size(), name) != 0 ||
        entry.compare(name.size(), kTemporaryMark.size(), kTemporaryMark) != 0) {
        return false;
    }
    for (size_t i = name.size() + kTemporaryMark.size(); i < entry.size(); i++) {
        if (kUniqueAlphabet.find(entry[i]) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool ResolveFinalTarget(const std::string& path, std::string& target, std::string& error) {
    std::filesystem::path current(path);
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat status;
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            target = current.string();
            return true;
        }
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(current, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    error = std::strerror(ELOOP);
    return false;
}

bool IdentifyFile(int fd, FileIdentity& identity) {
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    identity = {status.st_dev, status.st_ino};
    return true;
}

ReplacingFile::~ReplacingFile() {
    Discard();
}

void ReplacingFile::Discard() {
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
    if (mCreated) {
        ::unlinkat(mFolder, mTemporaryName.c_str(), 0);
        mCreated = false;
    }
    if (mFolder >= 0) {
        ::close(mFolder);
        mFolder = -1;
    }
}

bool ReplacingFile::Fail(std::string& error, std::string reason) {
    mError = std::move(reason);
    error = mError;
    return false;
}

bool ReplacingFile::Open(const std::string& path, std::string& error) {
    Discard();
    mFinished = false;
    mReplacesLink = false;
    mCleared.clear();
    mKeptLeftovers.clear();
    mTarget = path;
    mTemporary = path + std::string(kTemporaryMark) + "XXXXXX";
    std::string reason;
    if (!ResolveFinalTarget(path, mTarget, reason)) {
        return Fail(error, reason);
    }
    mTemporary = mTarget + std::string(kTemporaryMark) + "XXXXXX";
    mFolder = ::open(FolderOf(mTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mFolder < 0) {
        return Fail(error, SystemError());
    }
    mName = std::filesystem::path(mTarget).filename().string();
    if (mName.empty()) {
        return Fail(error, std::strerror(EISDIR));
    }
    return Create(error);
}

bool ReplacingFile::OpenReplacingLink(const std::string& path, std::string& error) {
    Discard();
    mFinished = false;
    mReplacesLink = true;
    mCleared.clear();
    mKeptLeftovers.clear();
    mTarget = path;
    mTemporary = path + std::string(kTemporaryMark) + "XXXXXX";
    mFolder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mFolder < 0) {
        return Fail(error, SystemError());
    }
    mName = std::filesystem::path(path).filename().string();
    if (mName.empty()) {
        return Fail(error, std::strerror(EISDIR));
    }
    return Create(error);
}

bool ReplacingFile::OpenInside(const std::string& folder, const std::string& relative, std::string& error) {
    Discard();
    mFinished = false;
    mReplacesLink = false;
    mCleared.clear();
    mKeptLeftovers.clear();
    mTarget = Joined(folder, relative);
    mTemporary = mTarget + std::string(kTemporaryMark) + "XXXXXX";
    std::vector<std::string> parts;
    if (!SplitRelative(relative, parts)) {
        return Fail(error, "the path leaves the folder");
    }
    std::error_code ec;
    std::filesystem::create_directories(folder.empty() ? "." : folder, ec);
    mFolder = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string root = mFolder >= 0 ? PathOfOpen(mFolder) : std::string();
    if (root.empty()) {
        return Fail(error, mFolder < 0 ? SystemError() : "the folder's place cannot be read");
    }
    // Each folder on the way is entered without following a link; a link is
    // followed only to a place inside, which the kernel names once it is open.
    std::string place = root;
    const auto Enter = [&](const std::string& part) {
        int next = ::openat(mFolder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && ::mkdirat(mFolder, part.c_str(), 0777) == 0) {
            next = ::openat(mFolder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        struct stat status;
        if (next < 0 && ::fstatat(mFolder, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode)) {
            next = ::openat(mFolder, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (next < 0) {
            return Fail(error, "cannot enter " + Joined(place, part) + ": " + SystemError());
        }
        const std::string reached = PathOfOpen(next);
        if (reached.empty() || !IsWithin(reached, root)) {
            ::close(next);
            return Fail(error, Joined(place, part) + " leads out of the folder");
        }
        ::close(mFolder);
        mFolder = next;
        place = reached;
        return true;
    };
    for (size_t i = 0; i + 1 < parts.size(); i++) {
        if (!Enter(parts[i])) {
            return false;
        }
    }
    // The file's own name may be a link: its final target is where the file
    // is, which must be inside too. Only the folder holding it is entered;
    // the commit renames onto the name there, which never follows a link.
    mName = parts.back();
    std::string target;
    std::string reason;
    if (!ResolveFinalTarget(Joined(place, mName), target, reason)) {
        return Fail(error, reason);
    }
    if (target != Joined(place, mName)) {
        const std::string holder = FolderOf(target).string();
        const int next = ::open(holder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string reached = next >= 0 ? PathOfOpen(next) : std::string();
        if (reached.empty() || !IsWithin(reached, root)) {
            if (next >= 0) {
                ::close(next);
            }
            return Fail(error, Joined(place, mName) + " leads out of the folder");
        }
        ::close(mFolder);
        mFolder = next;
        place = reached;
        mName = std::filesystem::path(target).filename().string();
    }
    mTarget = Joined(place, mName);
    mTemporary = mTarget + std::string(kTemporaryMark) + "XXXXXX";
    return Create(error);
}

bool ReplacingFile::Create(std::string& error) {
    const std::string folderPath = std::filesystem::path(mTarget).parent_path().string();
    ClearLeftovers(mFolder, folderPath, mName, mCleared, mKeepsWrittenLeftovers ? &mName : nullptr, &mKeptLeftovers);

    // A save keeps the permissions it was given.
    mode_t mode = 0666 & ~CurrentUmask();
    struct stat status;
    if (::fstatat(mFolder, mName.c_str(), &status, mReplacesLink ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
        S_ISREG(status.st_mode)) {
        mode = status.st_mode & 07777;
    }
    // Made exclusively: a name that anything (a link included) holds is
    // never opened, and another is tried.
    for (int attempt = 0; attempt < 100 && mFd < 0; attempt++) {
        mTemporaryName = TemporaryNameFor(mName);
        mFd = ::openat(mFolder, mTemporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (mFd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (mFd < 0) {
        return Fail(error, SystemError());
    }
    mTemporary = Joined(folderPath, mTemporaryName);
    mCreated = true;
    // Marks the file as in progress for every other writer: a file system
    // without locks leaves it unmarked, and such a file is then never taken
    // for a leftover.
    ::flock(mFd, LOCK_EX | LOCK_NB);
    ::fchmod(mFd, mode);
    return true;
}

bool ReplacingFile::SetMode(mode_t mode, std::string& error) {
    if (mFd < 0) {
        return Fail(error, "the file is not open");
    }
    return ::fchmod(mFd, mode) == 0 || Fail(error, SystemError());
}

bool ReplacingFile::Write(const void* data, size_t size, std::string& error) {
    if (mFd < 0) {
        return Fail(error, "the file is not open");
    }
    std::string reason;
    return WriteAll(mFd, data, size, reason) || Fail(error, reason);
}

bool ReplacingFile::Finish(std::string& error) {
    if (mFinished) {
        return true;
    }
    if (mFd < 0) {
        return Fail(error, "the file is not open");
    }
    // The data must be on the disk before the rename makes it the file:
    // otherwise a crash soon after could leave an empty file in its place.
    // The file stays open, and so held, until the rename.
    if (::fsync(mFd) != 0) {
        const std::string reason = SystemError();
        ::close(mFd);
        mFd = -1;
        return Fail(error, reason);
    }
    mFinished = true;
    return true;
}

bool ReplacingFile::Rename(std::string& error) {
    struct stat status;
    if (::fstatat(mFolder, mName.c_str(), &status, mReplacesLink ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
        !S_ISREG(status.st_mode) && !(mReplacesLink && S_ISLNK(status.st_mode))) {
        return Fail(error, S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    if (::renameat(mFolder, mTemporaryName.c_str(), mFolder, mName.c_str()) != 0) {
        return Fail(error, SystemError());
    }
    return TookItsName();
}

bool ReplacingFile::TookItsName() {
    mCreated = false;
    ::close(mFd);
    mFd = -1;
    ::fsync(mFolder);
    return true;
}

bool ReplacingFile::Commit(std::string& error) {
    return Finish(error) && Rename(error);
}

bool ReplacingFile::CommitAsNew(const std::string& name, bool& taken, std::string& error) {
    taken = false;
    if (!Finish(error)) {
        return false;
    }
    if (!mCreated) {
        return Fail(error, "the file is not open");
    }
    if (!RenameNoReplace(mFolder, mTemporaryName.c_str(), name.c_str())) {
        taken = errno == EEXIST;
        return Fail(error, SystemError());
    }
    return TookItsName();
}

bool ReplacingFile::CommitSettingAside(const FileIdentity& old, std::string& kept, std::string& error) {
    kept.clear();
    if (!Finish(error)) {
        return false;
    }
    struct stat status;
    if (::fstatat(mFolder, mName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
        !(FileIdentity{status.st_dev, status.st_ino} == old)) {
        return Rename(error);
    }
    SetAsideCopy copy;
    std::string reason;
    if (!MoveAsideAt(mFolder, std::filesystem::path(mTarget).parent_path().string(), mName, copy, reason)) {
        return Fail(error, "cannot set the old file aside: " + reason);
    }
    kept = copy.Text();
    if (!Rename(error)) {
        // Put back only where nothing has taken the name meanwhile.
        const std::string copyName = std::filesystem::path(copy.path).filename().string();
        if (::renameat2(mFolder, copyName.c_str(), mFolder, mName.c_str(), RENAME_NOREPLACE) == 0) {
            kept.clear();
        }
        return false;
    }
    return true;
}

bool ReplacingFile::SetAside(std::string& kept, std::string& error) {
    kept.clear();
    if (!mCreated) {
        return Fail(error, "the file is not open");
    }
    // What reached the file (through this descriptor or another writer's)
    // goes to the disk before it takes the copy's name.
    if (mFd >= 0) {
        ::fsync(mFd);
    }
    SetAsideCopy copy;
    std::string reason;
    const bool moved = MoveAsideAsAt(mFolder, std::filesystem::path(mTarget).parent_path().string(), mTemporaryName,
                                     mName, copy, reason);
    // Moved or not, the file is no longer this writer's to remove.
    mCreated = false;
    if (!moved) {
        return Fail(error, reason);
    }
    kept = copy.Text();
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
    ::fsync(mFolder);
    return true;
}

bool ReplaceFileContents(const std::string& path, const void* data, size_t size, std::string& error,
                         std::vector<std::string>* cleared) {
    ReplacingFile file;
    const bool opened = file.Open(path, error);
    if (cleared != nullptr) {
        *cleared = file.Cleared();
    }
    return opened && file.Write(data, size, error) && file.Commit(error);
}

bool CopyFileReplacing(const std::string& from, const std::string& to, std::string& error,
                       std::vector<std::string>* cleared) {
    const int source = OpenRegularFile(from, O_RDONLY, 0, error);
    if (source < 0) {
        return false;
    }
    ReplacingFile file;
    bool ok = file.Open(to, error);
    if (cleared != nullptr) {
        *cleared = file.Cleared();
    }
    // A copy is never open to more people than its source: a backup of a
    // file only its owner may read stays so, whatever the copy it replaces.
    struct stat status;
    if (ok && ::fstat(source, &status) == 0) {
        ok = file.SetMode(status.st_mode & 07777 & ~CurrentUmask(), error);
    }
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t got = ::read(source, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = SystemError();
            ok = false;
        } else if (got == 0) {
            break;
        } else {
            ok = file.Write(buffer, static_cast<size_t>(got), error);
        }
    }
    ::close(source);
    return ok && file.Commit(error);
}

int OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string& error) {
    const bool truncate = (flags & O_TRUNC) != 0;
    const int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        // A FIFO that nobody reads refuses a writer with ENXIO: say what it is.
        struct stat status;
        error = errno == ENXIO && ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) ? "not a regular file"
                                                                                                 : SystemError();
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        return -1;
    }
    if ((truncate && ::ftruncate(fd, 0) != 0) || ::fcntl(fd, F_SETFL, flags & ~(O_TRUNC | O_CREAT | O_EXCL)) != 0) {
        error = SystemError();
        ::close(fd);
        return -1;
    }
    return fd;
}

FILE* OpenRegularFileForWriting(const std::string& path, std::string& error) {
    const int fd = OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, error);
    if (fd < 0) {
        return nullptr;
    }
    FILE* stream = ::fdopen(fd, "w");
    if (stream == nullptr) {
        error = SystemError();
        ::close(fd);
    }
    return stream;
}

} // namespace Platform
