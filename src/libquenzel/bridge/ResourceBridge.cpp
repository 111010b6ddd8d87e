/*
 * Lets engine code load, query, dirty and unload resources by path or by CRC hash. Each export
 * prepares the thread for crash reports, then takes the active manager afresh; the shared pointer
 * keeps that manager alive for the length of the call. Texture queries go through ResourceLoad and
 * AsTexture, while the general queries ask the manager directly. The two groups report failure
 * differently: general sizes fall back to 0, texture values to the largest number of their type.
 */
#include "vorn/bridge/ResourceBridge.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/utils/CRC64.h"
#include "platform/crash/ExceptionFilter.h"

namespace {

// Taken afresh at every call: the host switches the active context between
// engines, and an engine may call before its context has resources. Without
// a manager every export answers as for a resource that does not exist.
std::shared_ptr<Vorn::ResourceManager> Manager() {
    return Vorn::ActiveResourceManager();
}

// Checks the manager first, so null can mean no manager or a manager without archives; callers
// treat both alike.
std::shared_ptr<Vorn::ArchiveManager> Archives() {
    const auto manager = Manager();
    return manager ? manager->GetArchiveManager() : nullptr;
}

// The resource as a texture; null, with the one error line every texture
// query gives, when there is none or it is something else.
std::shared_ptr<Fast::Texture> AsTexture(std::shared_ptr<Vorn::IResource> resource) {
    // dynamic_pointer_cast accepts a null pointer and returns null, so a failed load and a
    // resource of another type reach the same error branch.
    auto texture = std::dynamic_pointer_cast<Fast::Texture>(resource);
    if (texture == nullptr) {
        SPDLOG_ERROR("Given texture path is a non-existent resource");
    }
    return texture;
}

// The marks for no texture are the highest values, 65535 for a side, so callers must compare with
// these and not with 0.
constexpr uint16_t kNoTextureSide = 0xFFFF;
constexpr size_t kNoTextureSize = std::numeric_limits<size_t>::max();

} // namespace

// The null check comes before std::string is built, since constructing one from a null pointer is
// undefined. This overload does not prepare the thread for crash reports; the exports below do so
// before they call it.
std::shared_ptr<Vorn::IResource> ResourceLoad(const char* path) {
    const auto manager = Manager();
    return manager && path != nullptr ? manager->LoadResource(std::string(path), false, nullptr) : nullptr;
}

// A hash has no null form, so 0 is passed on to the manager like every other value.
std::shared_ptr<Vorn::IResource> ResourceLoad(uint64_t crc) {
    const auto manager = Manager();
    return manager ? manager->LoadResource(crc, false, nullptr) : nullptr;
}

// False covers both a context without a manager and a manager that is not loaded yet, so it can be
// polled during startup.
bool IsResourceManagerLoaded() {
    Platform::PrepareThreadForCrashes();
    const auto manager = Manager();
    return manager && manager->IsLoaded();
}

// Needs no manager: the hash is computed from the text alone, so it can be asked before resources
// exist and does not show that the resource does. A null path is hashed as an empty one.
uint64_t ResourceGetCrcByName(const char* path) {
    Platform::PrepareThreadForCrashes();
    return CRC64(path != nullptr ? path : "");
}

// The reverse of ResourceGetCrcByName, but it depends on the archive manager to know the hash;
// null means no name is available.
const char* ResourceGetNameByCrc(uint64_t crc) {
    Platform::PrepareThreadForCrashes();
    const auto archives = Archives();
    return archives ? archives->HashToCString(crc) : nullptr;
}

// Returns an untyped pointer, so the caller must already know what kind of resource the path
// names.
void* ResourceGetDataByName(const char* path) {
    Platform::PrepareThreadForCrashes();
    const auto manager = Manager();
    return manager && path != nullptr ? manager->GetResourceRawPointer(path) : nullptr;
}

void* ResourceGetDataByCrc(uint64_t crc) {
    Platform::PrepareThreadForCrashes();
    const auto manager = Manager();
    return manager ? manager->GetResourceRawPointer(crc) : nullptr;
}

// Returns 0 when there is no manager or path, unlike ResourceGetTexSizeByName, which answers with
// the largest size_t.
size_t ResourceGetSizeByName(const char* path) {
    Platform::PrepareThreadForCrashes();
    const auto manager = Manager();
    return manager && path != nullptr ? manager->GetResourceSize(path) : 0;
}

size_t ResourceGetSizeByCrc(uint64_t crc) {
    Platform::PrepareThreadForCrashes();
    const auto manager = Manager();
    return manager ? manager->GetResourceSize(crc) : 0;
}

bool ResourceGetIsCustomByName(const char* path) {
    Platform::PrepareThreadForCrashes();
    const auto manager = Manager();
    return manager && path != nullptr && manager->GetResourceIsCustom(path);
}

bool ResourceGetIsCustomByCrc(uint64_t crc) {
    Platform::PrepareThreadForCrashes();
    const auto manager = Manager();
    return manager && manager->GetResourceIsCustom(crc);
}

// Loads the resource if the manager can, then reads the field. The local shared pointer holds the
// texture until the width has been copied out.
uint16_t ResourceGetTexWidthByName(const char* path) {
    Platform::PrepareThreadForCrashes();
    const auto texture = AsTexture(ResourceLoad(path));
    return texture ? texture->Width : kNoTextureSide;
}

uint16_t ResourceGetTexWidthByCrc(uint64_t crc) {
    Platform::PrepareThreadForCrashes();
    const auto texture = AsTexture(ResourceLoad(crc));
    return texture ? texture->Width : kNoTextureSide;
}

uint16_t ResourceGetTexHeightByName(const char* path) {
    Platform::PrepareThreadForCrashes();
    const auto texture = AsTexture(ResourceLoad(path));
    return texture ? texture->Height : kNoTextureSide;
}

uint16_t ResourceGetTexHeightByCrc(uint64_t crc) {
    Platform::PrepareThreadForCrashes();
    const auto texture = AsTexture(ResourceLoad(crc));
    return texture ? texture->Height : kNoTextureSide;
}

// Reports the byte count stored as ImageDataSize, not a value worked out from width and height.
size_t ResourceGetTexSizeByName(const char* path) {
    Platform::PrepareThreadForCrashes();
    const auto texture = AsTexture(ResourceLoad(path));
    return texture ? texture->ImageDataSize : kNoTextureSize;
}

size_t ResourceGetTexSizeByCrc(uint64_t crc) {
    Platform::PrepareThreadForCrashes();
    const auto texture = AsTexture(ResourceLoad(crc));
    return texture ? texture->ImageDataSize : kNoTextureSize;
}

// Goes through ResourceLoad rather than a lookup of its own, so marking a resource dirty can first
// cause it to be loaded.
void ResourceDirtyByName(const char* path) {
    Platform::PrepareThreadForCrashes();
    if (auto resource = ResourceLoad(path)) {
        resource->Dirty();
    }
}

void ResourceDirtyByCrc(uint64_t crc) {
    Platform::PrepareThreadForCrashes();
    if (auto resource = ResourceLoad(crc)) {
        resource->Dirty();
    }
}

// The mask is handed to the manager as it stands; how it matches paths is decided there. A null
// mask is ignored and does not mean everything.
void ResourceDirtyDirectory(const char* searchMask) {
    Platform::PrepareThreadForCrashes();
    if (const auto manager = Manager(); manager && searchMask != nullptr) {
        manager->DirtyResources(std::string(searchMask));
    }
}

void ResourceLoadDirectory(const char* searchMask) {
    Platform::PrepareThreadForCrashes();
    if (const auto manager = Manager(); manager && searchMask != nullptr) {
        manager->LoadResources(std::string(searchMask));
    }
}

// Differs from ResourceLoadDirectory in handing the work to the asynchronous loader; nothing is
// returned to wait on, so the caller cannot learn from this call when loading ends.
void ResourceLoadDirectoryAsync(const char* searchMask) {
    Platform::PrepareThreadForCrashes();
    if (const auto manager = Manager(); manager && searchMask != nullptr) {
        manager->LoadResourcesAsync(std::string(searchMask), 0);
    }
}

// Unlike the dirty exports, this does not load the resource first; it passes the path straight to
// the manager.
void ResourceUnloadByName(const char* path) {
    Platform::PrepareThreadForCrashes();
    if (const auto manager = Manager(); manager && path != nullptr) {
        manager->UnloadResource(std::string(path));
    }
}

// Unloading works by name here, so the hash is first turned back into a path and then follows the
// same route as ResourceUnloadByName.
void ResourceUnloadByCrc(uint64_t crc) {
    Platform::PrepareThreadForCrashes();
    // An unknown hash has no name: there is nothing to unload.
    if (const char* path = ResourceGetNameByCrc(crc)) {
        ResourceUnloadByName(path);
    }
}

void ResourceUnloadDirectory(const char* searchMask) {
    Platform::PrepareThreadForCrashes();
    if (const auto manager = Manager(); manager && searchMask != nullptr) {
        manager->UnloadResources(std::string(searchMask));
    }
}

// Copies as many versions as fit and reports how many there are, so a caller can pass a null
// buffer first to learn the count. bufferSize is in bytes, not in elements.
void ResourceGetGameVersions(uint32_t* versions, size_t bufferSize, size_t* count) {
    Platform::PrepareThreadForCrashes();
    const auto archives = Archives();
    const std::vector<uint32_t> gameVersions = archives ? archives->GetGameVersions() : std::vector<uint32_t>{};
    // With three versions and a bufferSize of 8, min(12, 8) copies 8 bytes, the first two
    // versions, while count still receives 3.
    const size_t bytes = std::min(gameVersions.size() * sizeof(uint32_t), bufferSize);
    if (bytes > 0 && versions != nullptr) {
        std::memcpy(versions, gameVersions.data(), bytes);
    }
    // Written even when nothing was copied, so the caller gets 0 rather than an old value when
    // there are no archives.
    if (count != nullptr) {
        *count = gameVersions.size();
    }
}

bool ResourceHasGameVersion(uint32_t version) {
    Platform::PrepareThreadForCrashes();
    const auto archives = Archives();
    if (!archives) {
        return false;
    }
    // The list is held in a local so that begin and end belong to the same vector.
    const std::vector<uint32_t> gameVersions = archives->GetGameVersions();
    return std::find(gameVersions.begin(), gameVersions.end(), version) != gameVersions.end();
}
