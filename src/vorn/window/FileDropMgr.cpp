/*
 * Keeps the path of one dropped file and offers it to the registered handlers, in the order they
 * were registered, until one returns true. SetDroppedFile copies the path and runs the handlers
 * before it returns; path and flag then stay until the next drop or ClearDroppedFile.
 */
#include "vorn/window/FileDropMgr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <spdlog/spdlog.h>

#include "platform/windows/WindowsSdk.h"
#include "vorn/ActiveContext.h"
#include "vorn/window/gui/GameOverlay.h"
#include "vorn/window/gui/Gui.h"

namespace Vorn {

namespace {

constexpr uint32_t kSymbolNameRoom = 2000;

} // namespace

void PrintRegError(void* function) {
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_NO_IMAGE_SEARCH | SYMOPT_IGNORE_IMAGEDIR |
                  SYMOPT_DEBUG);
    HANDLE process = GetCurrentProcess();
    SymInitialize(process, "debug;./", true);
    alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + kSymbolNameRoom];
    std::memset(buffer, 0, sizeof(buffer));
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    // SymFromAddr writes the name into the bytes after the struct, hence the larger buffer; this
    // tells it how much room there is.
    symbol->MaxNameLen = kSymbolNameRoom;
    uint64_t displacement = 0;
    // A function without a symbol (a static one in a stripped module) is named "?".
    const bool found = SymFromAddr(process, reinterpret_cast<uintptr_t>(function), &displacement, symbol);
    SPDLOG_WARN("Trying to register {}. Already registered.", found ? symbol->Name : "?");
    SymCleanup(process);
}

FileDropMgr::FileDropMgr() = default;

FileDropMgr::~FileDropMgr() {
    free(mPath);
}

bool FileDropMgr::RegisterDropHandler(DropHandler handler) {
    // A handler is in the list once at most, so one drop does not call it twice and a single erase
    // unregisters it.
    if (std::find(mRegisteredFunctions.begin(), mRegisteredFunctions.end(), handler) != mRegisteredFunctions.end()) {
        PrintRegError(reinterpret_cast<void*>(handler));
        return false;
    }
    mRegisteredFunctions.push_back(handler);
    return true;
}

bool FileDropMgr::UnregisterDropHandler(DropHandler handler) {
    const auto it = std::find(mRegisteredFunctions.begin(), mRegisteredFunctions.end(), handler);
    if (it == mRegisteredFunctions.end()) {
        return false;
    }
    mRegisteredFunctions.erase(it);
    return true;
}

void FileDropMgr::SetDroppedFile(char* path) {
    if (mPath != nullptr) {
        SPDLOG_WARN("Overwriting dropped file: {} with {}", mPath, path != nullptr ? path : "");
        free(mPath);
    }
    // strdup allocates with malloc, which is why the path is released with free. A null path is
    // stored as an empty string.
    mPath = strdup(path != nullptr ? path : "");
    mFileDropped = true;
    CallHandlers();
}

bool FileDropMgr::FileDropped() const {
    return mFileDropped;
}

char* FileDropMgr::GetDroppedFile() const {
    return mPath;
}

void FileDropMgr::ClearDroppedFile() {
    free(mPath);
    mPath = nullptr;
    mFileDropped = false;
}

void FileDropMgr::CallHandlers() {
    // A handler may unregister itself while it runs.
    const std::vector<DropHandler> handlers = mRegisteredFunctions;
    for (const DropHandler handler : handlers) {
        if (handler(mPath)) {
            return;
        }
    }
    // A handler that cleared the drop and still returned false leaves mPath null here.
    SPDLOG_WARN("Dropped file {} not handled by any registered.", mPath != nullptr ? mPath : "");
    const auto gui = ActiveGui();
    if (const auto overlay = gui ? gui->GetGameOverlay() : nullptr) {
        overlay->TextDrawNotification(30.0f, true, "Unsupported file dropped, ignoring");
    }
}

} // namespace Vorn
