#pragma once

#include <vector>

#include "vorn/Export.h"

namespace Vorn {

// A handler offered a dropped file's path; true when it took the file.
using DropHandler = bool (*)(char* path);

// Receives files dropped on the window. The context makes it empty; the
// window backends hand it each dropped file, and the engine's handlers are
// offered the path in registration order. It holds at most one path, until
// ClearDroppedFile.
class QNZ_API FileDropMgr {
public:
    FileDropMgr();
    ~FileDropMgr();
    FileDropMgr(const FileDropMgr&) = delete;
    FileDropMgr& operator=(const FileDropMgr&) = delete;

    // Adds the handler at the end; false (with a warning naming it) when it
    // is registered already.
    bool RegisterDropHandler(DropHandler handler);
    // Removes the handler; false when it is not registered.
    bool UnregisterDropHandler(DropHandler handler);
    // Holds a copy of the path (a held one is replaced, with a warning), sets
    // the dropped flag and offers the path to the handlers.
    void SetDroppedFile(char* path);
    bool FileDropped() const;
    // The held path, null when none.
    char* GetDroppedFile() const;
    // Frees the held path and clears the flag.
    void ClearDroppedFile();
    // Offers the held path to each handler until one takes it; when none
    // does, warns and shows "Unsupported file dropped, ignoring" on the game
    // overlay. The path stays held either way.
    void CallHandlers();

private:
    std::vector<DropHandler> mRegisteredFunctions;
    char* mPath = nullptr;
    bool mFileDropped = false;
};

// Warns that a function is registered already, naming it by its symbol.
QNZ_API void PrintRegError(void* function);

} // namespace Vorn
