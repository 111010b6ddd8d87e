#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <string>

#include "platform/dxgi/DxgiBooks.h"
#include "platform/dxgi/Modules.h"
#include "platform/dxgi/SwapChain.h"
#include "platform/win32window/Window.h"

namespace Platform {
namespace DxgiBooks {

Books& State() {
    static Books books;
    return books;
}

HRESULT TakeFailure(const std::string& method) {
    auto& failures = State().failures;
    const auto found = failures.find(method);
    if (found == failures.end()) {
        return S_OK;
    }
    // Copied out before the erase, which invalidates `found`. One entry fails one call; the next
    // call of that method finds nothing and gets S_OK.
    const HRESULT result = found->second;
    failures.erase(found);
    return result;
}

namespace {

class Factory final : public Object<IDXGIFactory5> {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        // Read at each query rather than kept from creation. At level 4 a request for
        // IDXGIFactory5 is refused while IDXGIFactory4 is answered; at level 2 both are refused.
        const int level = State().factoryLevel;
        if (riid == IID_IDXGIFactory4 && level < 4) {
            // The empty list matches no interface, so Answer still does its null check and clears
            // the output before returning E_NOINTERFACE.
            return Answer(riid, object, {}, this);
        }
        if (riid == IID_IDXGIFactory5 && level < 5) {
            return Answer(riid, object, {}, this);
        }
        return Answer(riid, object,
                      {&IID_IUnknown, &IID_IDXGIFactory1, &IID_IDXGIFactory2, &IID_IDXGIFactory4, &IID_IDXGIFactory5},
                      static_cast<IDXGIFactory5*>(this));
    }

    HRESULT MakeWindowAssociation(HWND, UINT flags) override {
        // Recorded before the queued failure is taken, so a call made to fail still leaves its
        // flags in the records.
        State().associations.push_back(flags);
        return TakeFailure("MakeWindowAssociation");
    }

    HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC*, IDXGIOutput*,
                                   IDXGISwapChain1** swapChain) override {
        return CreateSwapChain(device, window, desc, swapChain);
    }

    HRESULT CheckFeatureSupport(DXGI_FEATURE feature, void* supportData, UINT supportDataSize) override {
        if (const HRESULT failure = TakeFailure("CheckFeatureSupport"); FAILED(failure)) {
            return failure;
        }
        // Tearing is the one feature known here, and the size must be exactly that of a BOOL
        // because the answer is written through that type.
        if (feature != DXGI_FEATURE_PRESENT_ALLOW_TEARING || supportData == nullptr ||
            supportDataSize != sizeof(BOOL)) {
            return E_INVALIDARG;
        }
        *static_cast<BOOL*>(supportData) = State().tearing ? TRUE : FALSE;
        return S_OK;
    }
};

class Adapter final : public Object<IDXGIAdapter> {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        return Answer(riid, object, {&IID_IUnknown, &IID_IDXGIAdapter}, static_cast<IDXGIAdapter*>(this));
    }
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
        *desc = DXGI_ADAPTER_DESC{};
        // The structure was zeroed just before, so the text stays terminated.
        std::wcsncpy(desc->Description, L"Stand-in adapter", 127);
        return S_OK;
    }
};

class Device final : public Object<IDXGIDevice1> {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        return Answer(riid, object, {&IID_IUnknown, &IID_IDXGIDevice, &IID_IDXGIDevice1},
                      static_cast<IDXGIDevice1*>(this));
    }
    // The new adapter starts with one reference, which passes to the caller.
    HRESULT GetAdapter(IDXGIAdapter** adapter) override {
        *adapter = new Adapter();
        return S_OK;
    }
    HRESULT SetMaximumFrameLatency(UINT maxLatency) override {
        // The key carries the interface name to keep it apart from the swap chain's own
        // "SetMaximumFrameLatency". The failure is taken before the range check, so a call with a
        // bad value uses it up too.
        if (const HRESULT failure = TakeFailure("IDXGIDevice1::SetMaximumFrameLatency"); FAILED(failure)) {
            return failure;
        }
        if (maxLatency > 16) {
            return E_INVALIDARG;
        }
        State().latencyCalls.push_back("Device1:" + std::to_string(maxLatency));
        // 0 restores the default of 3.
        mLatency = maxLatency == 0 ? 3 : maxLatency;
        return S_OK;
    }
    HRESULT GetMaximumFrameLatency(UINT* maxLatency) override {
        *maxLatency = mLatency;
        return S_OK;
    }

private:
    // Read back by SwapChain::Present through GetMaximumFrameLatency, for chains without a
    // waitable object.
    UINT mLatency = 3;
};

HRESULT NewFactory(const char* creator, UINT flags, REFIID riid, void** factory) {
    if (factory == nullptr) {
        return E_POINTER;
    }
    *factory = nullptr;
    // A call failed on purpose makes no factory and records no flags.
    if (const HRESULT failure = TakeFailure(creator); FAILED(failure)) {
        return failure;
    }
    State().factoryFlags.push_back(flags);
    auto* object = new Factory();
    // The factory is born with one reference and a successful query adds the caller's. The Release
    // below drops the first, leaving 1 for the caller, or deletes the factory when the interface
    // was refused.
    const HRESULT result = object->QueryInterface(riid, factory);
    object->Release();
    return result;
}

// Only its address matters: it is the handle of "dxgi.dll".
int tModuleToken;

// Modules of other stand-in families, by lower-case name. The map's nodes
// stay put, so an entry's address serves as its module handle.
std::map<std::wstring, StandInExportLookup>& OtherModules() {
    static std::map<std::wstring, StandInExportLookup> modules;
    return modules;
}

std::wstring Lowered(const wchar_t* name) {
    std::wstring lowered(name);
    for (wchar_t& c : lowered) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return lowered;
}

} // namespace
} // namespace DxgiBooks

HRESULT CreateDXGIFactory1(REFIID riid, void** factory) {
    return DxgiBooks::NewFactory("CreateDXGIFactory1", 0, riid, factory);
}

HRESULT CreateDXGIFactory2(UINT flags, REFIID riid, void** factory) {
    // Flags other than the debug one are refused before NewFactory, so such a call neither uses up
    // a queued failure nor adds to the flag records.
    if ((flags & ~DXGI_CREATE_FACTORY_DEBUG) != 0) {
        return E_INVALIDARG;
    }
    return DxgiBooks::NewFactory("CreateDXGIFactory2", flags, riid, factory);
}

void SetStandInModule(const wchar_t* fileName, StandInExportLookup lookup) {
    // A null lookup is stored rather than erased, which keeps the node and thus the address that
    // earlier loads returned as a handle. Registering the name again reuses that address.
    DxgiBooks::OtherModules()[DxgiBooks::Lowered(fileName)] = lookup;
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (fileName == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const std::wstring name = DxgiBooks::Lowered(fileName);
    // While present, the built-in module wins over one registered under the same name.
    if (name == L"dxgi.dll" && DxgiBooks::State().modulePresent) {
        return &DxgiBooks::tModuleToken;
    }
    auto& others = DxgiBooks::OtherModules();
    if (const auto found = others.find(name); found != others.end() && found->second != nullptr) {
        // Loads are not counted: loading a name twice gives the same handle.
        return &found->second;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    for (auto& [moduleName, lookup] : DxgiBooks::OtherModules()) {
        // A handle is recognised by the address of its map entry. An entry whose lookup was taken
        // away falls through to the failure at the end.
        if (module == &lookup && lookup != nullptr && name != nullptr) {
            if (const FARPROC found = lookup(name); found != nullptr) {
                return found;
            }
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
    }
    const auto& removed = DxgiBooks::State().removedExports;
    // The null test on `name` must come before the count, which builds a std::string from it.
    // RemoveModule stops new loads, but a handle already held still resolves exports.
    if (module == &DxgiBooks::tModuleToken && name != nullptr && removed.count(name) == 0) {
        if (std::strcmp(name, "CreateDXGIFactory1") == 0) {
            // The caller must cast the pointer back to the creator's real signature before calling
            // it.
            return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&CreateDXGIFactory1));
        }
        if (std::strcmp(name, "CreateDXGIFactory2") == 0) {
            return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&CreateDXGIFactory2));
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

// Unloads nothing; it only tells whether the handle is one this loader gives out. Null yields
// FALSE.
BOOL FreeLibrary(HMODULE module) {
    for (auto& [moduleName, lookup] : DxgiBooks::OtherModules()) {
        if (module == &lookup) {
            return TRUE;
        }
    }
    return module == &DxgiBooks::tModuleToken ? TRUE : FALSE;
}

namespace DxgiStandIn {

using DxgiBooks::State;

void Reset() {
    // The two live counts are left alone, since objects still alive lower them when destroyed and
    // clearing would drive them below zero. Modules registered through SetStandInModule also stay.
    auto& books = State();
    books.factoryLevel = 5;
    books.tearing = true;
    books.modulePresent = true;
    books.removedExports.clear();
    books.periodNs = 16'666'667;
    books.failures.clear();
    books.presents.clear();
    books.shown.clear();
    books.descs.clear();
    books.factoryFlags.clear();
    books.associations.clear();
    books.latencyCalls.clear();
    books.resizes.clear();
    books.latencyWaits = 0;
    books.stuckWaits = 0;
    books.latestSemaphore = 0;
}

void SetFactoryLevel(int level) {
    State().factoryLevel = level;
}
void SetTearingSupported(bool supported) {
    State().tearing = supported;
}
void RemoveModule() {
    State().modulePresent = false;
}
void RemoveExport(const std::string& name) {
    State().removedExports.insert(name);
}
void SetRefreshPeriodNs(int64_t periodNs) {
    // Each swap chain copies the period when made, so this reaches later chains only. It must be
    // above zero, because presents divide by it.
    State().periodNs = periodNs;
}
void FailNextCall(const std::string& method, HRESULT result) {
    // One slot per method: queuing a second result before the first is taken replaces it.
    State().failures[method] = result;
}
IUnknown* NewDevice() {
    return new DxgiBooks::Device();
}
std::vector<Present> Presents() {
    return State().presents;
}
std::vector<ShownFrame> ShownFrames() {
    return State().shown;
}
std::vector<DXGI_SWAP_CHAIN_DESC1> SwapChainDescs() {
    return State().descs;
}
std::vector<UINT> FactoryFlags() {
    return State().factoryFlags;
}
std::vector<UINT> WindowAssociationFlags() {
    return State().associations;
}
std::vector<std::string> LatencyCalls() {
    return State().latencyCalls;
}
int LatencyWaits() {
    return State().latencyWaits;
}
int StuckLatencyWaits() {
    return State().stuckWaits;
}
int LatencyObjectCount() {
    return State().latestSemaphore;
}
int LiveBackBuffers() {
    return State().liveBackBuffers;
}
std::vector<HRESULT> ResizeResults() {
    return State().resizes;
}
int LiveObjects() {
    // Back buffers count here as well as in LiveBackBuffers. A swap chain holds a reference on its
    // device, so the device stays counted at least as long as the chain.
    return State().liveObjects;
}

} // namespace DxgiStandIn
} // namespace Platform
