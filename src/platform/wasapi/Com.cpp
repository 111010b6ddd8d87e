/*
 * Keeps a per-thread count of COM initialisations and lets CoCreateInstance make the device
 * enumerator only on a thread whose count is above zero. CoCreateInstance passes its outcome
 * through Record on each path. The task allocator is plain malloc and free.
 */
#include "platform/wasapi/Com.h"

#include <cstdlib>

#include "platform/wasapi/CoreAudio.h"
#include "platform/wasapi/StandInState.h"

namespace Platform {
namespace {

// Per thread, as COM's apartments are: how many CoInitializeEx calls
// succeeded, and in which mode.
thread_local int tComInitCount = 0;
thread_local DWORD tComMode = COINIT_MULTITHREADED;

} // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
    // Only the apartment bit counts, so 0x6 is the same mode as 0x2.
    const DWORD mode = coInit & COINIT_APARTMENTTHREADED;
    if (tComInitCount > 0) {
        if (mode != tComMode) {
            return RPC_E_CHANGED_MODE;
        }
        tComInitCount++;
        return S_FALSE;
    }
    tComMode = mode;
    tComInitCount = 1;
    return S_OK;
}

void CoUninitialize() {
    // A surplus call is ignored, so the count cannot go below zero.
    if (tComInitCount > 0) {
        tComInitCount--;
    }
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID riid, LPVOID* object) {
    using StandIn::Record;
    if (object == nullptr) {
        return Record("CoCreateInstance", E_POINTER);
    }
    *object = nullptr;
    if (tComInitCount == 0) {
        return Record("CoCreateInstance", CO_E_NOTINITIALIZED);
    }
    if (const HRESULT failure = StandIn::TakeFailure("CoCreateInstance"); FAILED(failure)) {
        return Record("CoCreateInstance", failure);
    }
    if (outer != nullptr) {
        return Record("CoCreateInstance", CLASS_E_NOAGGREGATION);
    }
    if (!(clsid == CLSID_MMDeviceEnumerator)) {
        return Record("CoCreateInstance", REGDB_E_CLASSNOTREG);
    }
    IMMDeviceEnumerator* enumerator = StandIn::NewDeviceEnumerator();
    // QueryInterface takes the caller's own reference, so the Release drops only the creating one;
    // if riid is refused, it frees the enumerator.
    const HRESULT result = enumerator->QueryInterface(riid, object);
    enumerator->Release();
    return Record("CoCreateInstance", result);
}

LPVOID CoTaskMemAlloc(size_t bytes) {
    return std::malloc(bytes);
}

void CoTaskMemFree(LPVOID memory) {
    std::free(memory);
}

} // namespace Platform
