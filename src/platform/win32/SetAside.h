#pragma once

#include <cstdint>
#include <string>

// Setting a user's file aside instead of losing it (MoveFileEx without
// MOVEFILE_REPLACE_EXISTING, CreateHardLink): a settings file, GUI layout,
// EEPROM image, settings backup or shared save that would not be read keeps
// its bytes under a name of its own before anything takes its place. Paths
// are UTF-8 with "/".
namespace Platform {

// Copies kept of one file: a fault that recurs at every start sets one file
// aside again and again, and must not fill the folder.
constexpr int kMaxSetAsideCopies = 8;
// The most copy names looked at: a name that holds a folder is no copy, and
// the names go on past the eighth while folders hold some.
constexpr int kMaxSetAsideNames = 64;

// Where a file was set aside.
struct SetAsideCopy {
    // "<file>.bad", or "<file>.bad-2" to "<file>.bad-8" when the earlier
    // names are taken (past "-8" while folders hold some of them).
    std::string path;
    // All eight names were taken: the newest copy was replaced, so that the
    // earliest ones, likeliest to hold what the user had before the fault
    // began, stay.
    bool replacedNewest = false;

    // The copy's name for a log line, saying when it replaced the newest.
    std::string Text() const;
};

// The name of copy `number` (1 to kMaxSetAsideCopies) of `path`.
std::string SetAsideName(const std::string& path, int number);

// Moves the file at `path` (the entry itself, a link as a link) to the first
// free copy name; `path` is then free. A copy never replaces another: each
// name is taken only while nothing stands there (renameat2 with
// RENAME_NOREPLACE, or a hard link), so two processes setting one file aside
// at once take two names. False, with the reason in `error`, when the file
// stays where it was.
bool MoveAside(const std::string& path, SetAsideCopy& copy, std::string& error);

// MoveAside for the entry `name` of the open folder `folder`, which
// `folderPath` names for the copy's path.
bool MoveAsideAt(int folder, const std::string& folderPath, const std::string& name, SetAsideCopy& copy,
                 std::string& error);

// MoveAsideAt for the entry `from` of the open folder, kept as a copy of the
// file `name` of that folder: a file written under another name for it (a
// staged file that never took the name) keeps its bytes beside it, under the
// copy names and their bound like any copy of `name`.
bool MoveAsideAsAt(int folder, const std::string& folderPath, const std::string& from, const std::string& name,
                   SetAsideCopy& copy, std::string& error);

// Gives the file at `path` (the final target when it is a symbolic link) a
// second name, the first free copy name, and leaves it in place: nothing is
// copied, so a file of any size is kept at no cost. Where the file system has
// no hard links, a file of at most `maxCopyBytes` is copied instead. False,
// with the reason in `error`, when no copy was made.
bool LinkAside(const std::string& path, uint64_t maxCopyBytes, SetAsideCopy& copy, std::string& error);

// Renames the entry `from` of the open folder `folder` (AT_FDCWD: the working
// folder) to `to` only while nothing stands at `to`; errno is EEXIST when
// something does. File systems without RENAME_NOREPLACE get a hard link and
// an unlink, and those without hard links a test just before the rename.
bool RenameNoReplace(int folder, const char* from, const char* to);

// Renames `from` to `to` only while nothing stands at `to` (MoveFileEx
// without MOVEFILE_REPLACE_EXISTING). False, with the reason in `error`, when
// nothing moved; `taken` then says whether something stood at `to`.
bool MoveNoReplace(const std::string& from, const std::string& to, bool& taken, std::string& error);

} // namespace Platform
