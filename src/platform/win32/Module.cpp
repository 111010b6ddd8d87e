#include "platform/win32/Module.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace Platform {

namespace {

// The loader keeps errno to itself; its text ends with the system's message
// when a system call failed, which gives the number back. Anything else (not a
// module, an import that cannot be bound) counts as a bad executable format.
int ErrorNumberOf(const std::string& text) {
    for (int number = 1; number < 256; number++) {
        const char* message = strerrordesc_np(number);
        if (!message) {
            continue;
        }
        const std::string suffix = std::string(": ") + message;
        if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return number;
        }
    }
    return ENOEXEC;
}

} // namespace

ModuleHandle LoadModule(const std::string& fileName, ModuleError* error) {
    dlerror();
    errno = 0;
    void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const int number = errno;
        const char* text = dlerror();
        error->mText = text ? text : "";
        error->mNumber = number != 0 ? number : ErrorNumberOf(error->mText);
    }
    return handle;
}

void* FindExport(ModuleHandle module, const char* name) {
    if (!module || !name) {
        return nullptr;
    }
    // dlsym also searches the module's dependencies; only a definition inside
    // the module itself counts, as GetProcAddress reads one export table.
    void* address = dlsym(module, name);
    if (!address) {
        return nullptr;
    }
    link_map* own = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 || !own) {
        return nullptr;
    }
    Dl_info info{};
    link_map* owner = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != own) {
        return nullptr;
    }
    return address;
}

} // namespace Platform
