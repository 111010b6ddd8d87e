#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Replacing a file as a whole (the temporary file, FlushFileBuffers and
// MoveFileEx with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), so that a
// crash or a full disk leaves either the old or the new file whole, and
// opening files that must be regular ones. Paths are UTF-8 with "/".
namespace Platform {

// The file that a write to `path` lands on: `path` itself, or the final target
// of the symbolic links starting there (which need not exist yet). False, with
// the reason in `error`, for a loop of links.
bool ResolveFinalTarget(const std::string& path, std::string& target, std::string& error);

// What names one file on its disk: tells whether the file standing at a name
// is still the one that was read there.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file; false when it cannot be read.
bool IdentifyFile(int fd, FileIdentity& identity);

// The mark of the temporary files this program writes beside a file:
// "<name>.~qnz~" and six letters or digits that no other writer has. No person
// names a file so, and only names of this form are ever removed as the
// leftovers of an interrupted save.
std::string TemporaryNameFor(const std::string& name);
// Whether `entry` is a temporary name TemporaryNameFor(`name`) can give.
bool IsTemporaryNameOf(const std::string& entry, const std::string& name);
// Removes the leftovers of interrupted writes of `path` beside it (of the
// marked form only, by the rule ReplacingFile::Open clears them by) and
// returns their paths: for files written otherwise than through a
// ReplacingFile, such as the crash dump.
std::vector<std::string> ClearLeftoversBeside(const std::string& path);

// A leftover of an interrupted write that held data, and where it went.
struct KeptLeftover {
    std::string leftover;
    // The copy that holds it now (SetAsideCopy::Text), or empty when it could
    // not be set aside: it then stays where it was, and `error` says why.
    std::string copy;
    std::string error;
};

// One replacement of a file. Open resolves the name to its final target (so a
// save behind a symbolic link stays behind it); OpenInside keeps to one folder
// instead. Either creates a temporary file of its own beside the target,
// exclusively (never through a link), under TemporaryNameFor, so writers in
// several processes never write into or remove each other's files: between
// them the last whole commit wins. The writer holds a lock on its temporary
// file until it is done. A temporary file of that form that no writer holds
// and that nobody has written for a minute (or that is dated more than a
// minute ahead) is the leftover of an interrupted save: Open removes it (a
// regular file only, never through a link) and Cleared() names it. Older
// forms of temporary names are left alone: a person may have chosen them.
// Commit flushes the data to the disk and renames the temporary file onto the
// target. Until Commit succeeds the target is untouched, and the destructor
// removes the temporary file.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False, with the reason in `error`, when the temporary file cannot be
    // made. TemporaryPath() names it in either case (with "XXXXXX" for the
    // characters of a name that was not made).
    bool Open(const std::string& path, std::string& error);

    // Open for the file `relative` below `folder`, whose resolved place must
    // stay inside the folder: missing folders on the way are made, a symbolic
    // link on the way (the file's own name included) is followed only while
    // it leads to a place inside, and anything else is refused before a byte
    // is written. A relative path naming ".." or starting at a root is
    // refused too.
    bool OpenInside(const std::string& folder, const std::string& relative, std::string& error);

    // Open for a file of the program's own naming that nothing outside should
    // receive: a symbolic link at `path` is not followed, and the commit
    // replaces the link itself, leaving what it leads to untouched.
    bool OpenReplacingLink(const std::string& path, std::string& error);

    // For a file whose partial writes are worth keeping (a recording): from
    // the next Open on, a leftover that holds data is set aside as a copy of
    // the target (SetAside.h) rather than removed, and KeptLeftovers() names
    // it; an empty one is removed as ever.
    void KeepWrittenLeftovers() { mKeepsWrittenLeftovers = true; }

    // Gives the new file `mode` in place of the one it took at Open (the
    // replaced file's, or else the umask's).
    bool SetMode(mode_t mode, std::string& error);

    // Appends bytes. False, with the reason in `error`, on a write error such
    // as a full disk.
    bool Write(const void* data, size_t size, std::string& error);

    // Flushes the data to the disk; the temporary file stays held until the
    // rename. False, with the reason in `error`, when the data may not be
    // whole.
    bool Finish(std::string& error);

    // Finishes when that is not done yet, then renames the temporary file onto
    // the target and flushes the folder entry. False, with the reason in
    // `error`, when nothing was replaced (the target is then as it was): a
    // write error, or a target that exists and is not a regular file.
    bool Commit(std::string& error);

    // Commit, but when the file standing at the target is still `old` (an
    // unreadable file the caller read there), it is first set aside
    // (SetAside.h: a numbered "<target>.bad" name that replaces no other
    // copy): what it held stays on disk whole, whatever its size, and nothing
    // is copied. `kept` names that copy (SetAsideCopy::Text), or is empty
    // when the target was no longer `old` (a file another writer put there,
    // replaced as Commit does). False, with the reason in `error`, when the
    // new file did not take the target's place; the old file is then at the
    // target again when it can be put back, and otherwise at `kept`.
    bool CommitSettingAside(const FileIdentity& old, std::string& kept, std::string& error);

    // In place of a commit: the temporary file, as written (by this writer or
    // another that wrote at its path), takes the first free copy name of the
    // target (SetAside.h: past the last copy it replaces the newest), and the
    // target stays as it was. `kept` names the copy (SetAsideCopy::Text).
    // False, with the reason in `error`, when the file stays where it was:
    // it is then left there, no longer this writer's (the next Open of the
    // target finds it as a leftover).
    bool SetAside(std::string& kept, std::string& error);

    // Finishes, then gives the new file the name `name` in the target's
    // folder only while nothing (a link included) stands there: nothing is
    // ever replaced. False, with the reason in `error`, when the file took no
    // name; `taken` then says whether something stood at `name`, and the
    // file may be committed under another.
    bool CommitAsNew(const std::string& name, bool& taken, std::string& error);

    const std::string& TemporaryPath() const { return mTemporary; }
    // The file the commit replaces.
    const std::string& TargetPath() const { return mTarget; }
    // The leftovers of interrupted saves that Open removed, by path.
    const std::vector<std::string>& Cleared() const { return mCleared; }
    // The leftovers holding data that Open set aside (KeepWrittenLeftovers).
    const std::vector<KeptLeftover>& KeptLeftovers() const { return mKeptLeftovers; }
    // The reason of the last call that failed (the text it gave in `error`).
    const std::string& LastError() const { return mError; }

private:
    void Discard();
    bool Fail(std::string& error, std::string reason);
    // After the file took a name: no longer this writer's to remove; closed,
    // and the folder synced so the name lasts.
    bool TookItsName();
    bool Rename(std::string& error);
    // Makes the temporary file in mFolder beside mName.
    bool Create(std::string& error);

    std::string mTarget;
    std::string mTemporary;
    std::string mError;
    std::vector<std::string> mCleared;
    std::vector<KeptLeftover> mKeptLeftovers;
    bool mKeepsWrittenLeftovers = false;
    // The folder of the target, held open: every name below is in it.
    int mFolder = -1;
    std::string mName;
    std::string mTemporaryName;
    int mFd = -1;
    bool mCreated = false;
    bool mFinished = false;
    // A link at the target is replaced rather than followed.
    bool mReplacesLink = false;
};

// Writes `size` bytes to `path` through a ReplacingFile. `cleared`, when
// given, receives the leftovers it removed.
bool ReplaceFileContents(const std::string& path, const void* data, size_t size, std::string& error,
                         std::vector<std::string>* cleared = nullptr);

// Copies the regular file `from` over `to` through a ReplacingFile, so a
// failed copy (a full disk, say) leaves the old `to` whole. The copy takes
// the mode of `from` within the umask, never a wider one.
bool CopyFileReplacing(const std::string& from, const std::string& to, std::string& error,
                       std::vector<std::string>* cleared = nullptr);

// Opens a file that must be a regular one, following symbolic links. The open
// never blocks on a FIFO or a device (it is made non-blocking, and anything but
// a regular file is refused before use); O_TRUNC takes effect only after that
// check. `flags` are open(2) flags; close-on-exec is always added. The
// descriptor is in blocking mode, or -1 with the reason in `error`.
int OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string& error);

// OpenRegularFile for writing, truncated or created, as a stdio stream
// (fopen's "w" mode); nullptr with the reason in `error`.
FILE* OpenRegularFileForWriting(const std::string& path, std::string& error);

} // namespace Platform
