#pragma once

#include "vorn/Export.h"

namespace Vorn {

// Receives files dropped on the window. The context makes it empty; the
// window backends and the engine's handlers fill and read it.
class QNZ_API FileDropMgr {
public:
    FileDropMgr();
    ~FileDropMgr();
    FileDropMgr(const FileDropMgr&) = delete;
    FileDropMgr& operator=(const FileDropMgr&) = delete;

    bool FileDropped() const;
    char* GetDroppedFile() const;

private:
    char* mPath = nullptr;
    bool mFileDropped = false;
};

} // namespace Vorn
