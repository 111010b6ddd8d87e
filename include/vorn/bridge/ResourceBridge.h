#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vorn/Export.h"

namespace Vorn {
class IResource;
}

// Resource exports for engine code. Each acts on the resource manager of the
// active context, taken afresh at every call. While no context with a
// resource manager is active (and for a null path or mask) each one answers as
// for a resource that does not exist: null, 0, false, no game versions, and
// nothing done. `path` is a resource path, `crc` its 64-bit path hash,
// `searchMask` a wildcard pattern over the archives' paths. Raw pointers and
// texts stay valid while the resource stays cached or the archives stay open.

// The cached or newly loaded resource, null when there is none.
QNZ_API std::shared_ptr<Vorn::IResource> ResourceLoad(const char* path);
QNZ_API std::shared_ptr<Vorn::IResource> ResourceLoad(uint64_t crc);

// At least one archive was opened.
QNZ_C_API bool IsResourceManagerLoaded();
// The path hash of the text; needs no context.
QNZ_C_API uint64_t ResourceGetCrcByName(const char* path);
// The path the archives know for the hash, null when none.
QNZ_C_API const char* ResourceGetNameByCrc(uint64_t crc);

// The resource's raw data, its size and its custom flag, loading it when it is
// not cached; null, 0 and false when there is no such resource.
QNZ_C_API void* ResourceGetDataByName(const char* path);
QNZ_C_API void* ResourceGetDataByCrc(uint64_t crc);
QNZ_C_API size_t ResourceGetSizeByName(const char* path);
QNZ_C_API size_t ResourceGetSizeByCrc(uint64_t crc);
QNZ_C_API bool ResourceGetIsCustomByName(const char* path);
QNZ_C_API bool ResourceGetIsCustomByCrc(uint64_t crc);

// Texture queries: the width, height and image data size in bytes of a
// texture resource, loading it when it is not cached. For a path or hash with
// no resource, a resource that is not a texture, or no resource manager, they
// log "Given texture path is a non-existent resource" at error level and
// answer all ones (0xFFFF, or the largest size_t value).
QNZ_C_API uint16_t ResourceGetTexWidthByName(const char* path);
QNZ_C_API uint16_t ResourceGetTexWidthByCrc(uint64_t crc);
QNZ_C_API uint16_t ResourceGetTexHeightByName(const char* path);
QNZ_C_API uint16_t ResourceGetTexHeightByCrc(uint64_t crc);
QNZ_C_API size_t ResourceGetTexSizeByName(const char* path);
QNZ_C_API size_t ResourceGetTexSizeByCrc(uint64_t crc);

// Marks the resource dirty (it stays cached; the next load reads its file again).
QNZ_C_API void ResourceDirtyByName(const char* path);
QNZ_C_API void ResourceDirtyByCrc(uint64_t crc);
// Queues marking the matching resources dirty and returns at once.
QNZ_C_API void ResourceDirtyDirectory(const char* searchMask);
// Loads every matching file and waits; the resources stay cached.
QNZ_C_API void ResourceLoadDirectory(const char* searchMask);
// Queues loading every matching file and returns at once.
QNZ_C_API void ResourceLoadDirectoryAsync(const char* searchMask);
// Removes the cache entry; an unknown hash removes nothing.
QNZ_C_API void ResourceUnloadByName(const char* path);
QNZ_C_API void ResourceUnloadByCrc(uint64_t crc);
// Removes the entries of the matching files, on the calling thread.
QNZ_C_API void ResourceUnloadDirectory(const char* searchMask);

// Copies the loaded archives' game versions into `versions`, at most
// `bufferSize` bytes of them, and sets `*count` to how many there are.
QNZ_C_API void ResourceGetGameVersions(uint32_t* versions, size_t bufferSize, size_t* count);
// The version is among the loaded archives' game versions.
QNZ_C_API bool ResourceHasGameVersion(uint32_t version);
