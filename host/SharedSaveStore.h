#pragma once

#include <map>
#include <memory>
#include <string>

#include "TvSharedSave.h"
#include "platform/win32/FileReplace.h"
#include "vorn/config/FileStamp.h"

// The shared save records, one per save slot, each loaded from its file the first time it is
// asked for and written back when an engine commits it. Files live in the folder "Save" of
// the working folder. Main thread only.
class SharedSaveStore {
public:
    // The slot's record, never null. It is made on first use: a fresh record, or the one in
    // the slot's file when that file holds any known version (older versions are upgraded).
    // A negative slot gets a fresh record and never touches a file. The record keeps its
    // address until the process ends, so engines may hold on to it.
    TvSharedSave* Get(int slot);

    // Writes the slot's record to its file through a temporary file of its own and a
    // rename, so the file on disk is always either the old one or the new one, whole, and
    // another process committing the same slot never spoils this one's commit (the last
    // whole commit wins). A negative slot writes nothing; a slot never asked for is loaded
    // first. A file that could not be read (of any size but its version's, of a newer
    // version) is set aside under a numbered "<file>.bad" name that no earlier copy holds
    // as the new file takes its place, once; when it cannot be, the file is not replaced.
    // A file that another program put at the save's place since this run read or wrote it
    // (a restored backup, an editor's save) is given a numbered "<file>.bad" name first,
    // with one line naming it, and is not replaced when it cannot be kept.
    // False when the record did not reach its file (the line says why); a negative slot
    // counts as written.
    bool Commit(int slot);

    // "Save/tolvane_shared_<slot + 1>.bin", relative to the working folder.
    static std::string FilePath(int slot);

private:
    // Gives the file at `path` a set-aside name when it is not the one this run last read
    // or wrote there; false, with one line, when it could not be kept.
    bool KeepIfChanged(int slot, const std::string& path);

    std::map<int, std::unique_ptr<TvSharedSave>> mRecords;
    // Slots whose file on disk is a file that was not read, with that file; it is kept
    // by the next commit, unless another writer has replaced it meanwhile.
    std::map<int, Platform::FileIdentity> mUnreadable;
    // What stood at each slot's file when this run last read or wrote it.
    std::map<int, Vorn::FileStamp> mSeen;
};
