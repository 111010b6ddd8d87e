#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DebugHelp.h"

// The texture-image command accepts a low address only inside a loaded
// module; the kernel's own list of mappings says which addresses those are.
namespace {

struct Mapping {
    uintptr_t begin;
    uintptr_t end;
    std::string path;
};

std::vector<Mapping> ReadMaps() {
    std::vector<Mapping> maps;
    std::ifstream in("/proc/self/maps");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        const size_t dash = range.find('-');
        maps.push_back({std::stoull(range.substr(0, dash), nullptr, 16), std::stoull(range.substr(dash + 1), nullptr, 16),
                        path});
    }
    return maps;
}

// What the kernel maps at the address: a file path, a [name] or "" (anonymous).
std::string MappedAt(const std::vector<Mapping>& maps, const void* address) {
    const auto value = reinterpret_cast<uintptr_t>(address);
    for (const Mapping& mapping : maps) {
        if (value >= mapping.begin && value < mapping.end) {
            return mapping.path.empty() ? "(anonymous)" : mapping.path;
        }
    }
    return "(unmapped)";
}

bool InModule(const void* address) {
    Platform::HMODULE module = nullptr;
    return Platform::GetModuleHandleExA(
        Platform::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | Platform::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        address, &module);
}

int gStatic = 7;

} // namespace

TEST(LoadedModuleAddress, AgreesWithTheKernelsMappingsOfFilesAndAnonymousMemory) {
    const auto heap = std::make_unique<uint64_t[]>(1 << 16);
    int onStack = 0;
    const std::vector<Mapping> maps = ReadMaps();
    struct Case {
        const char* name;
        const void* address;
        bool inModule;
    };
    const Case cases[] = {
        {"code of the test program", reinterpret_cast<const void*>(&ReadMaps), true},
        {"data of the test program", &gStatic, true},
        {"code of the C library", dlsym(RTLD_DEFAULT, "strtoull"), true},
        {"heap", heap.get() + 100, false},
        {"stack", &onStack, false},
        {"null", nullptr, false},
    };
    for (const Case& c : cases) {
        const std::string mapped = MappedAt(maps, c.address);
        SCOPED_TRACE(std::string(c.name) + " mapped as " + mapped);
        // A module is a file the loader mapped; anonymous memory, the heap and the stack are not.
        const bool fileMapped = mapped.starts_with("/") && mapped.find(" (deleted)") == std::string::npos;
        EXPECT_EQ(fileMapped, c.inModule);
        EXPECT_EQ(InModule(c.address), c.inModule);
    }
}
