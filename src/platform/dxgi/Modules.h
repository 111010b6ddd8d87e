#pragma once

// Stand-in for loading the system's graphics modules by name: "dxgi.dll"
// answers with the DXGI stand-in's exports ("CreateDXGIFactory1",
// "CreateDXGIFactory2"); any other name fails with ERROR_MOD_NOT_FOUND (126),
// as a missing DLL does. Tests may take a module or an export away
// (DxgiStandIn.h).
//
// Stands in for: LoadLibraryW, GetProcAddress, FreeLibrary, FARPROC.

#include "platform/win32window/WindowTypes.h"

namespace Platform {

using FARPROC = int64_t (*)();

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

HMODULE LoadLibraryW(LPCWSTR fileName);
// Null, with ERROR_PROC_NOT_FOUND, for an unknown export.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

} // namespace Platform
