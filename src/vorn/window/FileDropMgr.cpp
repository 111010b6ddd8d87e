#include "vorn/window/FileDropMgr.h"

#include <cstdlib>

namespace Vorn {

FileDropMgr::FileDropMgr() = default;

FileDropMgr::~FileDropMgr() {
    free(mPath);
}

bool FileDropMgr::FileDropped() const {
    return mFileDropped;
}

char* FileDropMgr::GetDroppedFile() const {
    return mPath;
}

} // namespace Vorn
