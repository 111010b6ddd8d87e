/*
 * Keeps a file's bytes under a spare name, either by moving the entry or by giving the file a
 * second name. The move and link functions meet in TakeCopyName, which tries the copy names in
 * order through RenameNoReplace and relies on errno being EEXIST for a taken one. LinkAside first
 * makes a temporary entry, a hard link or else a byte copy, and then moves that entry the same
 * way. Copy names are taken relative to an open folder descriptor, so the work stays in one folder
 * even if its path is renamed meanwhile.
 */
#include "platform/win32/SetAside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/win32/FileReplace.h"

namespace Platform {

namespace {

std::string LastErrorText() {
    return std::strerror(errno);
}

// The folder part of a path as written ("" for a bare name), so that a copy's
// name reads like the file's own.
std::string FolderPathOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

int OpenFolder(const std::string& folderPath) {
    // A bare file name has an empty folder part, which open would refuse, so "." stands in for it.
    return ::open(folderPath.empty() ? "." : folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string NameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string InFolder(const std::string& folder, const std::string& name) {
    // "saves" and "a.bad" give "saves/a.bad"; "/" gives "/a.bad" without a doubled slash, and ""
    // leaves the bare name.
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Moves the entry `from` of the folder to the first free copy name of
// `name`, or past the last copy onto the newest one. A name that holds a
// folder is no copy: it is passed over and not counted, so that nothing a
// person put there is replaced and no save waits on it.
bool TakeCopyName(int folder, const std::string& folderPath, const std::string& from, const std::string& name,
                  SetAsideCopy& copy, std::string& error) {
    // `copies` counts the taken names that are not folders, while `newest` holds the highest such
    // number. If only ".bad-3" is a folder and the other names are taken, the loop ends after
    // ".bad-9" with copies 8 and newest 9.
    int copies = 0;
    int newest = 0;
    for (int number = 1; number <= kMaxSetAsideNames && copies < kMaxSetAsideCopies; number++) {
        const std::string copyName = SetAsideName(name, number);
        if (RenameNoReplace(folder, from.c_str(), copyName.c_str())) {
            copy.path = InFolder(folderPath, copyName);
            copy.replacedNewest = false;
            return true;
        }
        // Only a taken name is a reason to try the next one; any other error ends the search with
        // the entry still under its old name.
        if (errno != EEXIST) {
            error = InFolder(folderPath, copyName) + ": " + LastErrorText();
            return false;
        }
        struct stat status;
        // The link itself is examined, so a symbolic link to a folder counts as a copy: a rename
        // can replace the link without touching the folder.
        if (::fstatat(folder, copyName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode)) {
            continue;
        }
        copies++;
        newest = number;
    }
    // No copy was counted, so the loop ran through all the names and found a folder at each.
    if (newest == 0) {
        error = "every name for a copy, " + SetAsideName(name, 1) + " to " + SetAsideName(name, kMaxSetAsideNames) +
                ", is a folder";
        return false;
    }
    const std::string newestName = SetAsideName(name, newest);
    // A plain rename replaces the newest copy in one step, so that name is never empty in between.
    if (::renameat(folder, from.c_str(), folder, newestName.c_str()) != 0) {
        error = InFolder(folderPath, newestName) + ": " + LastErrorText();
        return false;
    }
    // rename(2) does nothing when both names lead to one file (the newest
    // copy holds that file already): the name it leaves is dropped.
    struct stat left;
    struct stat kept;
    // After an ordinary rename `from` is gone, the first check fails and nothing is removed. Inode
    // numbers are unique only within one device, so both must match before the name is dropped.
    // This arises when LinkAside runs again on an unchanged file whose newest copy is already a
    // link to it.
    if (::fstatat(folder, from.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstatat(folder, newestName.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0 && left.st_dev == kept.st_dev &&
        left.st_ino == kept.st_ino) {
        ::unlinkat(folder, from.c_str(), 0);
    }
    copy.path = InFolder(folderPath, newestName);
    copy.replacedNewest = true;
    return true;
}

// Copies the regular file `source` into a new file of the folder, made
// exclusively under a temporary name; `made` names it.
bool CopyToTemporary(const std::string& source, uint64_t maxBytes, int folder, const std::string& name,
                     std::string& made, std::string& error) {
    const int in = OpenRegularFile(source, O_RDONLY, 0, error);
    if (in < 0) {
        return false;
    }
    struct stat status;
    // The size is taken from the open descriptor, so it belongs to the very file that is read
    // below.
    if (::fstat(in, &status) != 0 || static_cast<uint64_t>(status.st_size) > maxBytes) {
        error = "the file system keeps no second name and the file is too large to copy";
        ::close(in);
        return false;
    }
    int out = -1;
    for (int attempt = 0; attempt < 100 && out < 0; attempt++) {
        made = TemporaryNameFor(name);
        // O_EXCL refuses a name that exists, so no other file is written into; only that clash is
        // tried again. The file starts with owner access only, and the source's mode is requested
        // once it is open.
        out = ::openat(folder, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST) {
            break;
        }
    }
    if (out < 0) {
        error = LastErrorText();
        ::close(in);
        return false;
    }
    ::fchmod(out, status.st_mode & 07777);
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Zero bytes means the end of the file, a good end; a negative result is a read error.
            ok = got == 0;
            break;
        }
        // A write may take only part of the buffer: if 40000 of 65536 bytes go out, the next round
        // writes the other 25536 from offset 40000.
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
        if (!ok) {
            break;
        }
    }
    // The bytes are synced before the caller gives the file its copy name, so a copy name is not
    // handed to data the disk has refused.
    if (!ok || ::fsync(out) != 0) {
        error = LastErrorText();
        ok = false;
    }
    ::close(out);
    ::close(in);
    if (!ok) {
        ::unlinkat(folder, made.c_str(), 0);
    }
    return ok;
}

} // namespace

bool RenameNoReplace(int folder, const char* from, const char* to) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    // These errors mean that the flag or the call is not supported, so another way is tried.
    // Anything else, EEXIST included, goes back to the caller with errno untouched.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return false;
    }
    // linkat fails with EEXIST when the name is taken, so testing and taking are one step here
    // too. For a moment the file has both names.
    if (::linkat(folder, from, folder, to, 0) == 0) {
        ::unlinkat(folder, from, 0);
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    struct stat status;
    if (::fstatat(folder, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        // fstatat succeeded and set no error, so EEXIST is set by hand: callers tell a taken name
        // by errno alone.
        errno = EEXIST;
        return false;
    }
    return ::renameat(folder, from, folder, to) == 0;
}

std::string SetAsideCopy::Text() const {
    if (!replacedNewest) {
        return path;
    }
    return path + " (replacing the newest of the " + std::to_string(kMaxSetAsideCopies) +
           " copies kept; the earlier ones stay)";
}

std::string SetAsideName(const std::string& path, int number) {
    // For "a.cfg", number 1 gives "a.cfg.bad" and number 3 gives "a.cfg.bad-3".
    return number <= 1 ? path + ".bad" : path + ".bad-" + std::to_string(number);
}

bool MoveNoReplace(const std::string& from, const std::string& to, bool& taken, std::string& error) {
    taken = false;
    if (RenameNoReplace(AT_FDCWD, from.c_str(), to.c_str())) {
        return true;
    }
    taken = errno == EEXIST;
    error = LastErrorText();
    return false;
}

// Unlike MoveAside, this does not sync the folder; a caller that needs the new name to survive a
// power cut must do so through its own descriptor.
bool MoveAsideAt(int folder, const std::string& folderPath, const std::string& name, SetAsideCopy& copy,
                 std::string& error) {
    return TakeCopyName(folder, folderPath, name, name, copy, error);
}

bool MoveAsideAsAt(int folder, const std::string& folderPath, const std::string& from, const std::string& name,
                   SetAsideCopy& copy, std::string& error) {
    return TakeCopyName(folder, folderPath, from, name, copy, error);
}

bool MoveAside(const std::string& path, SetAsideCopy& copy, std::string& error) {
    const std::string folderPath = FolderPathOf(path);
    const int folder = OpenFolder(folderPath);
    if (folder < 0) {
        error = folderPath + ": " + LastErrorText();
        return false;
    }
    // The folder is synced only after a move, to put the new name on disk; a failed sync does not
    // change the result.
    const bool moved = TakeCopyName(folder, folderPath, NameOf(path), NameOf(path), copy, error);
    if (moved) {
        ::fsync(folder);
    }
    ::close(folder);
    return moved;
}

bool LinkAside(const std::string& path, uint64_t maxCopyBytes, SetAsideCopy& copy, std::string& error) {
    std::string target;
    // The link is made from the resolved target, since linkat without flags would link the
    // symbolic link itself. The copy's folder and name still come from `path` as given.
    if (!ResolveFinalTarget(path, target, error)) {
        return false;
    }
    const std::string folderPath = FolderPathOf(path);
    const std::string name = NameOf(path);
    const int folder = OpenFolder(folderPath);
    if (folder < 0) {
        error = folderPath + ": " + LastErrorText();
        return false;
    }
    // The second name is made under a temporary name first, then moved to a
    // copy name as MoveAside moves a file: one rule takes the names.
    std::string made = TemporaryNameFor(name);
    bool ok = false;
    if (::linkat(AT_FDCWD, target.c_str(), folder, made.c_str(), 0) == 0) {
        ok = true;
    } else if (errno == EPERM || errno == EXDEV || errno == ENOTSUP || errno == EMLINK) {
        // EXDEV comes when a symbolic link leads to another file system, EMLINK when the file can
        // take no more links. CopyToTemporary puts the name it used in `made`, replacing the one
        // tried above.
        ok = CopyToTemporary(target, maxCopyBytes, folder, name, made, error);
    } else {
        error = LastErrorText();
    }
    if (ok) {
        // If no copy name can be taken, the temporary entry is removed, so a failure leaves no
        // stray file behind.
        ok = TakeCopyName(folder, folderPath, made, name, copy, error);
        if (!ok) {
            ::unlinkat(folder, made.c_str(), 0);
        } else {
            ::fsync(folder);
        }
    }
    ::close(folder);
    return ok;
}

} // namespace Platform
