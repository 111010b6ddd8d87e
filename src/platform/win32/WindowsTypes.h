#pragma once

// The Windows base types the stand-ins share, declared here and nowhere else:
// handles, results, GUIDs and the COM basics. The names keep the SDK's
// spelling inside namespace Platform; no SDK macro is defined (SUCCEEDED and
// FAILED are functions), so nothing from that world renames the project's own
// identifiers.

#include <cstdint>

namespace Platform {

using HANDLE = void*;
using HMODULE = void*;
using HWND = void*;
using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using UINT = unsigned int;
using UINT32 = uint32_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using HRESULT = int32_t;
using LPVOID = void*;
// Wide strings are wchar_t here as on Windows, though Linux's is 32 bits wide.
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

constexpr DWORD ERROR_NOT_FOUND = 1168;

// A Win32 error code as an HRESULT of the Win32 facility.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000);
}

constexpr bool SUCCEEDED(HRESULT result) {
    return result >= 0;
}
constexpr bool FAILED(HRESULT result) {
    return result < 0;
}

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    bool operator==(const GUID&) const = default;
};
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;
using REFCLSID = const CLSID&;
using LPCGUID = const GUID*;

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The base of every COM interface: a reference count and a way to ask for
// another interface of the same object. A stand-in object starts with one
// reference, held by whoever created it, and deletes itself on the last
// Release.
class IUnknown {
public:
    // Stores in *object the interface `riid` names, with a reference added,
    // and returns S_OK; E_NOINTERFACE (and null) when the object has none,
    // E_POINTER when object is null.
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    // Adds a reference; returns the new count (for diagnostics only).
    virtual ULONG AddRef() = 0;
    // Drops a reference, destroying the object at zero; returns the new count.
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

} // namespace Platform
