#include "vorn/fast/GfxCommands.h"

#include <cstdint>
#include <string_view>

#include "fast/GfxHandlers.h"
#include "vorn/fast/FrameLimits.h"
#include "vorn/ActiveContext.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/ResourcePathMarks.h"

std::stack<std::string> currentDir;

namespace Fast {

bool gfx_text_address_plausible(const void* text) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(text);
    return (address & 1) == 0 && address >= 0x10000 && address <= 0xFFFF'FFFF'FFFFULL;
}

std::string gfx_missing_resource_reason(const char* path, bool loaded, const char* kind) {
    if (loaded) {
        return std::string("it is not a ") + kind;
    }
    const auto manager = Vorn::ActiveResourceManager();
    const auto archives = manager ? manager->GetArchiveManager() : nullptr;
    std::string_view name(path);
    if (gfx_check_image_signature(path)) {
        name.remove_prefix(Vorn::kKvaSignature.size());
    }
    const std::string file(name);
    if (archives != nullptr &&
        (archives->HasFile(file) ||
         (manager->IsAltAssetsEnabled() && archives->HasFile(Vorn::IResource::gAltAssetPrefix + file)))) {
        return "its file does not load";
    }
    return "no open archive holds it";
}

int gfx_check_image_signature(const char* imgData) {
    if (!gfx_text_address_plausible(imgData)) {
        return 0;
    }
    return Vorn::ResourceManager::KvaSignatureCheck(imgData) ? 1 : 0;
}

void gfx_push_current_dir(const char* path) {
    if (path == nullptr) {
        return;
    }
    std::string_view rest(path);
    if (gfx_check_image_signature(path)) {
        rest.remove_prefix(Vorn::kKvaSignature.size());
    }
    const size_t slash = rest.find_last_of("/\\");
    const std::string_view folder = slash == std::string_view::npos ? rest : rest.substr(0, slash);
    // The bytes the folders hold: the frame empties the stack, and an engine
    // may pop it, so an empty stack starts the count again.
    static size_t held = 0;
    if (currentDir.empty()) {
        held = 0;
    }
    const size_t cost = folder.size() + sizeof(std::string);
    if (!FrameStoreHasRoom(FrameStore::Folders, held, cost)) {
        return;
    }
    held += cost;
    currentDir.emplace(folder);
}

} // namespace Fast
