#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/WindowsTypes.h"

// Modules: loading a plug-in by file name and finding its exports
// (LoadLibrary, GetLastError, GetProcAddress), the module that holds an
// address (GetModuleHandleExA) and a module's file (GetModuleFileNameA, also
// the one way the program's own path is found). Modules are the ELF objects
// the dynamic loader has mapped; a module's handle is its load base.
namespace Platform {

using ModuleHandle = void*;

struct ModuleError {
    int mNumber = 0;   // the platform's error number at the failure
    std::string mText; // the loader's own explanation
};

// Loads the module with every import bound at once and its symbols kept to
// itself, so two plug-ins exporting the same names never see each other's.
// A bare file name is looked for in the program's folder first. Modules are
// never unloaded. An ELF file whose header or mapped segments reach past its
// end (a plug-in cut short) is refused before the loader maps it, with
// ENOEXEC and the reason. On failure returns null and fills `error` when
// given.
ModuleHandle LoadModule(const std::string& fileName, ModuleError* error);

// The module a file name names when it is loaded already (searched as
// LoadModule searches), else null; nothing is loaded and the reference count
// is not touched.
ModuleHandle FindLoadedModule(const std::string& fileName);

// The address of an export of this very module; null when the module itself
// does not define it, even if one of its dependencies does.
void* FindExport(ModuleHandle module, const char* name);

constexpr uint32_t GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr uint32_t GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// With FROM_ADDRESS: the module (its load base) whose mapping holds address.
// The reference count is never touched. False, with *module null, for an
// address no module maps.
bool GetModuleHandleExA(uint32_t flags, const void* address, HMODULE* module);

// The module's file path (null: the running program, from /proc/self/exe),
// NUL-terminated. Returns the characters copied without the NUL; a path that
// does not fit is cut, and the result is then size. 0 when the module is
// unknown or the path cannot be read. For the running program it only reads
// a link into the caller's buffer, so a signal handler may call it.
uint32_t GetModuleFileNameA(HMODULE module, char* buffer, uint32_t size);

} // namespace Platform
