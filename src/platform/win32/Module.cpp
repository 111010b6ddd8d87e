#include "platform/win32/Module.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// The file the loader opens for `fileName`: a path as it stands, a bare name
// in the program's folder (searched first, through the program's DT_RPATH).
// Empty for a bare name found elsewhere, in the system's folders.
std::string ModuleFileFor(const std::string& fileName) {
    if (fileName.find('/') != std::string::npos) {
        return fileName;
    }
    char program[4096];
    if (ProgramFileName(program, sizeof program) == 0 || program[0] == '\0') {
        return {};
    }
    std::string path(program);
    path.resize(path.rfind('/') + 1);
    path += fileName;
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? path : std::string();
}

// The loader maps a module's segments straight from its file and reads them
// in place: a segment that lies past the end of a cut-short file is a page
// beyond the end, whose first touch kills the process with SIGBUS inside
// dlopen. So the header and the segments the loader maps are checked against
// the file's size first. A file that is not ELF at all, or of another class,
// is left to the loader, which reads those headers with read() and refuses
// them itself. False, with the reason, for a module that does not fit its
// file.
bool FitsItsFile(const std::string& path, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return true; // the loader says why it cannot open it
    }
    struct stat status;
    Elf64_Ehdr header{};
    const bool statted = ::fstat(fd, &status) == 0;
    const ssize_t got = ::pread(fd, &header, sizeof header, 0);
    const auto size = statted ? static_cast<uint64_t>(status.st_size) : 0;
    auto fail = [&](std::string why) {
        ::close(fd);
        reason = path + ": " + why + " (the file holds " + std::to_string(size) + " bytes)";
        return false;
    };
    if (!statted || !S_ISREG(status.st_mode) || got < SELFMAG || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        ::close(fd);
        return true;
    }
    if (got < static_cast<ssize_t>(sizeof header)) {
        return fail("the ELF header is cut short");
    }
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum >= PN_XNUM) {
        return fail("the ELF header gives no usable program headers");
    }
    const uint64_t tableBytes = uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    if (header.e_phoff > size || tableBytes > size - header.e_phoff) {
        return fail("the program headers lie past the end of the file");
    }
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (::pread(fd, segments.data(), tableBytes, static_cast<off_t>(header.e_phoff)) !=
        static_cast<ssize_t>(tableBytes)) {
        return fail("the program headers cannot be read");
    }
    for (size_t i = 0; i < segments.size(); i++) {
        const Elf64_Phdr& segment = segments[i];
        if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) {
            continue;
        }
        const char* kind = segment.p_type == PT_LOAD ? "load segment" : "dynamic section";
        if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) {
            return fail(std::string(kind) + " " + std::to_string(i) + " ends at byte " +
                        std::to_string(segment.p_offset + segment.p_filesz) + ", past the end of the file");
        }
        if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz) {
            return fail(std::string(kind) + " " + std::to_string(i) + " holds more of the file than of memory");
        }
    }
    ::close(fd);
    return true;
}

} // namespace

ModuleHandle LoadModule(const std::string& fileName, ModuleError* error) {
    // Checked by name before the loader opens it: a file cut short while the
    // loader maps it can still end the process (left to the loader).
    const std::string file = ModuleFileFor(fileName);
    std::string reason;
    if (!file.empty() && !FitsItsFile(file, reason)) {
        if (error) {
            error->mNumber = ENOEXEC;
            error->mText = reason;
        }
        return nullptr;
    }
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
