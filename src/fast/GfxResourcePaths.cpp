/*
 * Finds the resources that display list commands name by path or by hash, checks that they are of
 * the wanted kind, and words the log lines for those that are missing or wrong. Both lookups end
 * in one type check, so a caller gets either a resource of the asked type or null. Lookups also
 * charge work to the current interpreter's meter when there is one. The last part keeps a stack of
 * folders taken from paths, within a budget of bytes.
 */
#include "vorn/fast/GfxCommands.h"

#include <cstdint>
#include <string_view>

#include <spdlog/spdlog.h>

#include "fast/GfxCurrent.h"
#include "fast/GfxHandlers.h"
#include "vorn/fast/MeteredRenderingAPI.h"
#include "vorn/fast/FrameLimits.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/Light.h"
#include "vorn/fast/resource/Matrix.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/fast/resource/Vertex.h"
#include "vorn/utils/LogText.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/ResourcePathMarks.h"

std::stack<std::string> currentDir;

namespace Fast {

// Tests the number alone and reads no memory: odd addresses, the first 64 KiB (null with them) and
// everything past 48 bits are refused.
bool gfx_text_address_plausible(const void* text) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(text);
    return (address & 1) == 0 && address >= 0x10000 && address <= 0xFFFF'FFFF'FFFFULL;
}

// `loaded` means that a resource came back but was of another type; only then is `kind` used.
// Otherwise the archives are asked, to tell a file that is there but fails from one that none of
// them holds. `path` must not be null when `loaded` is false.
std::string gfx_missing_resource_reason(const char* path, bool loaded, const char* kind) {
    if (loaded) {
        return std::string("it is not a ") + kind;
    }
    const auto manager = Vorn::ActiveResourceManager();
    const auto archives = manager ? manager->GetArchiveManager() : nullptr;
    // The archives are asked by file name, so an image signature in front of the path is cut off
    // first.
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

const char* gfx_resource_type_name(GfxResource type) {
    switch (type) {
    case GfxResource::DisplayList:
        return "display list";
    case GfxResource::Vertex:
        return "vertex list";
    case GfxResource::Matrix:
        return "matrix";
    case GfxResource::Texture:
        return "texture";
    case GfxResource::Light:
        return "light";
    case GfxResource::None:
        break;
    }
    return "resource";
}

namespace {

bool IsOfType(Vorn::IResource* resource, GfxResource type) {
    switch (type) {
    // Lists, vertices and matrices by what their pointer holds, so that an
    // engine's own resource of commands is a display list too.
    case GfxResource::DisplayList:
        return dynamic_cast<Vorn::Resource<F3DGfx>*>(resource) != nullptr;
    case GfxResource::Vertex:
        return dynamic_cast<Vorn::Resource<Vtx>*>(resource) != nullptr;
    case GfxResource::Matrix:
        return dynamic_cast<Vorn::Resource<MtxS>*>(resource) != nullptr;
    case GfxResource::Texture:
        return dynamic_cast<Texture*>(resource) != nullptr;
    case GfxResource::Light:
        return dynamic_cast<Vorn::Resource<LightEntry>*>(resource) != nullptr;
    case GfxResource::None:
        break;
    }
    // None asks for no particular type, so whatever was loaded passes.
    return true;
}

// Passes the resource through, or drops it and returns null when its type is wrong. `otherType`
// lets the caller tell that case, which is logged here, from a failed load, where null comes back
// with false.
std::shared_ptr<Vorn::IResource> OfType(const char* command, const std::string& name,
                                        std::shared_ptr<Vorn::IResource> resource, GfxResource type, bool* otherType) {
    const bool refused = resource != nullptr && !IsOfType(resource.get(), type);
    if (otherType != nullptr) {
        *otherType = refused;
    }
    if (!refused) {
        return resource;
    }
    const char* typeName = gfx_resource_type_name(type);
    // The key mixes command and name, so the same bad name under another command is a fault of its
    // own.
    if (FirstListFault(kListFaultResourceType, ListFaultKey(command) ^ ListFaultKey(name))) {
        if (type == GfxResource::Texture) {
            SPDLOG_ERROR("{}: Texture is null ({} loads no texture: {})", command, Vorn::LogText(name),
                         gfx_missing_resource_reason(name.c_str(), true, typeName));
        } else {
            SPDLOG_ERROR("{}: {} loads no {}: {}; the command is skipped", command, Vorn::LogText(name), typeName,
                         gfx_missing_resource_reason(name.c_str(), true, typeName));
        }
    }
    return nullptr;
}

} // namespace

std::shared_ptr<Vorn::IResource> gfx_named_resource(const char* command, const char* path, GfxResource type,
                                                    bool* otherType) {
    auto manager = Vorn::ActiveResourceManager();
    if (manager == nullptr || path == nullptr) {
        if (otherType != nullptr) {
            *otherType = false;
        }
        return nullptr;
    }
    std::string name(path);
    // Work is charged before the load and by length, so a name that loads nothing is paid for too.
    if (const CurrentInterpreter gfx = GfxCurrent()) {
        gfx->mMeteredApi.ChargeWork(name.size() * kWorkPerPathByte);
    }
    return OfType(command, name, manager->LoadResourceProcess(name), type, otherType);
}

std::shared_ptr<Vorn::IResource> gfx_named_resource(const char* command, uint64_t hash, GfxResource type,
                                                    bool* otherType) {
    auto manager = Vorn::ActiveResourceManager();
    if (manager == nullptr) {
        if (otherType != nullptr) {
            *otherType = false;
        }
        return nullptr;
    }
    // Looked up before the load because both the missing line and the type line want a readable
    // name; it may be null.
    const char* path = gfx_path_of_hash(hash);
    auto resource = manager->LoadResource(hash);
    if (resource == nullptr) {
        if (otherType != nullptr) {
            *otherType = false;
        }
        gfx_missing_hash(command, hash, path, type);
        return nullptr;
    }
    return OfType(command, path != nullptr ? std::string(path) : fmt::format("the hash 0x{:016X}", hash),
                  std::move(resource), type, otherType);
}

// The charge falls before the lookup, so a hash that no archive lists costs the same.
const char* gfx_path_of_hash(uint64_t hash) {
    if (const CurrentInterpreter gfx = GfxCurrent()) {
        gfx->mMeteredApi.ChargeWork(kWorkPerHashResolve);
    }
    const auto manager = Vorn::ActiveResourceManager();
    const auto archives = manager ? manager->GetArchiveManager() : nullptr;
    return archives != nullptr ? archives->HashToCString(hash) : nullptr;
}

// A null path means the hash itself is unknown; with a path, the reason is sought by name.
void gfx_missing_hash(const char* command, uint64_t hash, const char* path, GfxResource type) {
    if (FirstListFault(kListFaultResourceFile, ListFaultKey(command) ^ hash)) {
        SPDLOG_ERROR("{}: the {} of the hash 0x{:016X} loads nothing: {}; the command is skipped", command,
                     gfx_resource_type_name(type), hash,
                     path != nullptr
                         ? fmt::format("{} ({})", gfx_missing_resource_reason(path, false, ""), Vorn::LogText(path))
                         : std::string("no open archive lists the hash"));
    }
}

// The address test comes first, since the signature check is handed the text itself.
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
    if (const CurrentInterpreter gfx = GfxCurrent()) {
        gfx->mMeteredApi.ChargeWork(rest.size() * kWorkPerTextByte);
    }
    if (gfx_check_image_signature(path)) {
        rest.remove_prefix(Vorn::kKvaSignature.size());
    }
    const size_t slash = rest.find_last_of("/\\");
    // `textures/a/b` gives `textures/a`; a path without a slash is pushed whole.
    const std::string_view folder = slash == std::string_view::npos ? rest : rest.substr(0, slash);
    // The bytes the folders hold: the frame empties the stack, and an engine
    // may pop it, so an empty stack starts the count again.
    static size_t held = 0;
    if (currentDir.empty()) {
        held = 0;
    }
    // The string object is counted too, so that even empty folders, as from `/a`, use up room.
    const size_t cost = folder.size() + sizeof(std::string);
    if (!FrameStoreHasRoom(FrameStore::Folders, held, cost)) {
        return;
    }
    held += cost;
    currentDir.emplace(folder);
}

} // namespace Fast
