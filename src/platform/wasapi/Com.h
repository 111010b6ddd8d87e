#pragma once

// Stand-in for the COM library calls the WASAPI player makes. COM is
// initialised per thread, as on Windows: CoCreateInstance on a thread that
// did not call CoInitializeEx fails with CO_E_NOTINITIALIZED. The one class
// it creates is the device enumerator of the audio stand-in (AudioDevices.h).
//
// Stands in for: CoInitializeEx, CoUninitialize, CoCreateInstance,
// CoTaskMemAlloc, CoTaskMemFree, COINIT_MULTITHREADED,
// COINIT_APARTMENTTHREADED, CLSCTX_*, CO_E_NOTINITIALIZED,
// RPC_E_CHANGED_MODE, REGDB_E_CLASSNOTREG, CLASS_E_NOAGGREGATION.

#include <cstddef>

#include "platform/win32/WindowsTypes.h"

namespace Platform {

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);

// Initialises COM on the calling thread: S_OK the first time, S_FALSE when
// it already is in the same mode (each success needs a CoUninitialize),
// RPC_E_CHANGED_MODE when it is in the other mode.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// Undoes one successful CoInitializeEx of the calling thread.
void CoUninitialize();

// Creates the object of class `clsid` and stores its `riid` interface in
// *object. Only CLSID_MMDeviceEnumerator is known (REGDB_E_CLASSNOTREG for
// any other); an outer object gives CLASS_E_NOAGGREGATION.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object);

// The allocator of memory that COM calls hand to their caller.
LPVOID CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(LPVOID memory);

} // namespace Platform
