#include "vorn/bridge/ResourceBridge.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/ActiveContext.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/utils/CRC64.h"

namespace {

Vorn::ResourceManager& Manager() {
    return *Vorn::ActiveResourceManager();
}

Vorn::ArchiveManager& Archives() {
    return *Manager().GetArchiveManager();
}

} // namespace

std::shared_ptr<Vorn::IResource> ResourceLoad(const char* path) {
    return Manager().LoadResource(std::string(path), false, nullptr);
}

std::shared_ptr<Vorn::IResource> ResourceLoad(uint64_t crc) {
    return Manager().LoadResource(crc, false, nullptr);
}

bool IsResourceManagerLoaded() {
    return Manager().IsLoaded();
}

uint64_t ResourceGetCrcByName(const char* path) {
    return CRC64(path);
}

const char* ResourceGetNameByCrc(uint64_t crc) {
    return Archives().HashToCString(crc);
}

void* ResourceGetDataByName(const char* path) {
    return Manager().GetResourceRawPointer(path);
}

void* ResourceGetDataByCrc(uint64_t crc) {
    return Manager().GetResourceRawPointer(crc);
}

size_t ResourceGetSizeByName(const char* path) {
    return Manager().GetResourceSize(path);
}

size_t ResourceGetSizeByCrc(uint64_t crc) {
    return Manager().GetResourceSize(crc);
}

bool ResourceGetIsCustomByName(const char* path) {
    return Manager().GetResourceIsCustom(path);
}

bool ResourceGetIsCustomByCrc(uint64_t crc) {
    return Manager().GetResourceIsCustom(crc);
}

void ResourceDirtyByName(const char* path) {
    if (auto resource = ResourceLoad(path)) {
        resource->Dirty();
    }
}

void ResourceDirtyByCrc(uint64_t crc) {
    if (auto resource = Manager().LoadResource(crc, false, nullptr)) {
        resource->Dirty();
    }
}

void ResourceDirtyDirectory(const char* searchMask) {
    Manager().DirtyResources(std::string(searchMask));
}

void ResourceLoadDirectory(const char* searchMask) {
    Manager().LoadResources(std::string(searchMask));
}

void ResourceLoadDirectoryAsync(const char* searchMask) {
    Manager().LoadResourcesAsync(std::string(searchMask), 0);
}

void ResourceUnloadByName(const char* path) {
    Manager().UnloadResource(std::string(path));
}

void ResourceUnloadByCrc(uint64_t crc) {
    // An unknown hash has no name: there is nothing to unload.
    if (const char* path = ResourceGetNameByCrc(crc)) {
        ResourceUnloadByName(path);
    }
}

void ResourceUnloadDirectory(const char* searchMask) {
    Manager().UnloadResources(std::string(searchMask));
}

void ResourceGetGameVersions(uint32_t* versions, size_t bufferSize, size_t* count) {
    const std::vector<uint32_t> gameVersions = Archives().GetGameVersions();
    const size_t bytes = std::min(gameVersions.size() * sizeof(uint32_t), bufferSize);
    if (bytes > 0) {
        std::memcpy(versions, gameVersions.data(), bytes);
    }
    *count = gameVersions.size();
}

bool ResourceHasGameVersion(uint32_t version) {
    const std::vector<uint32_t> gameVersions = Archives().GetGameVersions();
    return std::find(gameVersions.begin(), gameVersions.end(), version) != gameVersions.end();
}
