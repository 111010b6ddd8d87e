/*
 * Copies one entry of the unsaved files list, cut to fit the buffer, and returns the total; a
 * negative index or null path just asks for the count.
 */
#include "vorn/bridge/UnsavedFilesBridge.h"

#include <cstdio>

#include "vorn/utils/UnsavedFiles.h"

#include "platform/crash/ExceptionFilter.h"

extern "C" int UnsavedUserFile(int index, char* path, size_t size) {
    Platform::PrepareThreadForCrashes();
    const auto unsaved = Vorn::UnsavedFiles::List();
    if (path != nullptr && size > 0 && index >= 0 && static_cast<size_t>(index) < unsaved.size()) {
        std::snprintf(path, size, "%s", unsaved[static_cast<size_t>(index)].c_str());
    }
    return static_cast<int>(unsaved.size());
}
