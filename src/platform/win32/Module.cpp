#include "platform/win32/Module.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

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

struct ModuleQuery {
    uint64_t base;
    const char* name;
    bool found;
};

int FindModuleByBase(dl_phdr_info* info, size_t, void* arg) {
    auto* query = static_cast<ModuleQuery*>(arg);
    uint64_t lowest = UINT64_MAX;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            lowest = std::min<uint64_t>(lowest, info->dlpi_phdr[i].p_vaddr & ~uint64_t{0xFFF});
        }
    }
    if (lowest != UINT64_MAX && info->dlpi_addr + lowest == query->base) {
        query->name = info->dlpi_name;
        query->found = true;
        return 1;
    }
    return 0;
}

uint32_t CopyOut(const char* text, char* buffer, uint32_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t length = std::strlen(text);
    if (length >= size) {
        std::memcpy(buffer, text, size - 1);
        buffer[size - 1] = '\0';
        return size;
    }
    std::memcpy(buffer, text, length + 1);
    return static_cast<uint32_t>(length);
}

// The program's path straight into the caller's buffer: no allocation and no
// stack beyond a few words, as the minidump writer calls this inside the
// crash signal handler.
uint32_t ProgramFileName(char* buffer, uint32_t size) {
    const ssize_t length = readlink("/proc/self/exe", buffer, size);
    if (length <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    if (static_cast<uint32_t>(length) >= size) {
        buffer[size - 1] = '\0';
        return size;
    }
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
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

ModuleHandle FindLoadedModule(const std::string& fileName) {
    void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle) {
        dlclose(handle); // the reference RTLD_NOLOAD took; the module's own stays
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

bool GetModuleHandleExA(uint32_t flags, const void* address, HMODULE* module) {
    if (module == nullptr) {
        return false;
    }
    *module = nullptr;
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
        return false;
    }
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr) {
        return false;
    }
    *module = info.dli_fbase;
    return true;
}

uint32_t GetModuleFileNameA(HMODULE module, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    ModuleQuery query{reinterpret_cast<uint64_t>(module), nullptr, false};
    if (module != nullptr) {
        dl_iterate_phdr(FindModuleByBase, &query);
        if (!query.found) {
            buffer[0] = '\0';
            return 0;
        }
    }
    // The loader names the program itself "" (or by argv[0]); the kernel
    // knows its real path.
    if (module == nullptr || query.name == nullptr || query.name[0] == '\0') {
        return ProgramFileName(buffer, size);
    }
    return CopyOut(query.name, buffer, size);
}

} // namespace Platform
