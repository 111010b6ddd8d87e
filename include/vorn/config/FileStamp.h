#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"

namespace Vorn {

// What stood at a user's file (the settings, the GUI layout) when the program
// last read or wrote it. A different file found there at a save was put there
// by someone else during the run (a hand edit, an editor's save by rename),
// and is kept before the save replaces it. The inode's change time is part
// of it: a program may write in place and set the size and modification time
// back (cp -p, rsync --inplace -t), but nothing sets the change time back.
// The program's own changes to the file move it too, so the stamp is taken
// again after each of them (a save's commit).
struct QNZ_API FileStamp {
    bool present = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;

    // The regular file at `path` now (a link's target); not present when no
    // regular file stands there.
    static FileStamp Of(const std::string& path);

    // Called just before a save replaces the file at `path`, last seen as
    // `seen`. A regular file standing there that is not the one seen is
    // given a set-aside name (Platform::LinkAside, copying at most
    // `maxCopyBytes` where there are no hard links), named in one warning
    // that starts with `what` ("Config"). False, with one error line, when it
    // could not be kept: the save must then not replace it.
    static bool KeepIfChanged(const std::string& path, const FileStamp& seen, uint64_t maxCopyBytes,
                              const std::string& what);
};

} // namespace Vorn
