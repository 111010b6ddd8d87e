#include <cstring>

#include "platform/d3d11/D3D11Books.h"
#include "platform/d3d11/D3DCompiler.h"
#include "platform/dxgi/Modules.h"

namespace Platform::D3D11Books {

// Built on first use, so the static initializer at the end can reach it safely in the start-up
// order.
Books& State() {
    static Books books;
    return books;
}

HRESULT Call(const std::string& method) {
    auto& books = State();
    books.calls[method]++;
    const auto found = books.failures.find(method);
    if (found == books.failures.end()) {
        return S_OK;
    }
    // A planned failure is spent by one call; the next call of that method gets S_OK.
    const HRESULT result = found->second;
    books.failures.erase(found);
    return result;
}

std::vector<uint8_t>& MemoryOf(ID3D11Resource* resource) {
    if (auto* buffer = dynamic_cast<Buffer*>(resource)) {
        return buffer->Bytes;
    }
    // The reference cast throws std::bad_cast for a resource that is neither kind.
    return *dynamic_cast<Texture&>(*resource).Texels;
}

namespace {

FARPROC D3D11Export(const char* name) {
    if (!State().d3d11Present || State().removedExports.count(name) != 0) {
        return nullptr;
    }
    if (std::strcmp(name, "D3D11CreateDevice") == 0) {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&D3D11CreateDevice));
    }
    return nullptr;
}

FARPROC CompilerExport(const char* name) {
    if (!State().compilerPresent || State().removedExports.count(name) != 0) {
        return nullptr;
    }
    if (std::strcmp(name, "D3DCompile") == 0) {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&D3DCompile));
    }
    return nullptr;
}

} // namespace

void RegisterModules() {
    SetStandInModule(L"d3d11.dll", State().d3d11Present ? D3D11Export : nullptr);
    SetStandInModule(L"D3DCompiler_47.dll", State().compilerPresent ? CompilerExport : nullptr);
}

} // namespace Platform::D3D11Books

// Pulled into every link of this family (see its CMake rule): offers the two
// modules to LoadLibraryW from the start.
extern "C" const bool qnz_d3d11_stand_in_modules = (Platform::D3D11Books::RegisterModules(), true);
