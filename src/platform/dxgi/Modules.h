#pragma once

// Stand-in for loading the system's graphics modules by name: "dxgi.dll"
// answers with the DXGI stand-in's exports ("CreateDXGIFactory1",
// "CreateDXGIFactory2"), and the modules other stand-in families register
// (the Direct3D 11 family's "d3d11.dll" and "D3DCompiler_47.dll") with
// theirs; names are matched without regard to case, as Windows does. Any
// other name fails with ERROR_MOD_NOT_FOUND (126), as a missing DLL does.
// Tests may take a module or an export away (DxgiStandIn.h, D3D11StandIn.h).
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

// Not in the SDK: how another stand-in family offers a module. `lookup`
// answers an export by name (null: no such export); a null lookup takes the
// module away again.
using StandInExportLookup = FARPROC (*)(const char* name);
void SetStandInModule(const wchar_t* fileName, StandInExportLookup lookup);

} // namespace Platform
