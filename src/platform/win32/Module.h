#pragma once

#include <string>

// Loading a plug-in module by file name and finding its exports
// (LoadLibrary, GetLastError, GetProcAddress).
namespace Platform {

using ModuleHandle = void*;

struct ModuleError {
    int mNumber = 0;   // the platform's error number at the failure
    std::string mText; // the loader's own explanation
};

// Loads the module with every import bound at once and its symbols kept to
// itself, so two plug-ins exporting the same names never see each other's.
// A bare file name is looked for in the program's folder first. Modules are
// never unloaded. On failure returns null and fills `error` when given.
ModuleHandle LoadModule(const std::string& fileName, ModuleError* error);

// The address of an export of this very module; null when the module itself
// does not define it, even if one of its dependencies does.
void* FindExport(ModuleHandle module, const char* name);

} // namespace Platform
