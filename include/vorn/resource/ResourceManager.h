#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "vorn/Export.h"
#include "vorn/resource/File.h"
#include "vorn/resource/Resource.h"
#include "vorn/resource/ResourceIdentifier.h"
#include "vorn/resource/ResourceInitData.h"

namespace Vorn {

class Archive;
class ArchiveManager;
class ResourceLoader;
class ThreadPool;

// The front door of the resource system: resources by path, by 64-bit path
// hash or by identifier, from a cache or read from the archives through the
// loader's factories. Loads run on the calling thread (LoadResourceProcess),
// on the worker pool while the caller waits (LoadResource, LoadResources), or
// in the background (the Async forms). A cached resource that is not dirty is
// returned at once by every form.
//
// A waiting load always comes back: when the pool is paused (no archive was
// loaded) or the caller is itself one of the pool's workers, the load runs on
// the calling thread instead of waiting for a worker that may never come.
class QNZ_API ResourceManager {
public:
    enum class ResourceLoadError : uint32_t {
        // A cache lookup found no entry; never stored.
        NotCached = 1,
        // The last load of the identifier found no file or produced nothing.
        NotFound = 2,
    };
    using CacheValue = std::variant<ResourceLoadError, std::shared_ptr<IResource>>;
    using ResourceList = std::vector<std::shared_ptr<IResource>>;

    // Empty; nothing works until Init.
    ResourceManager();
    // Ready to use over an archive manager that is already filled: the loader
    // and a pool of max(1, hardwareThreads - reservedThreadCount - 1) workers,
    // paused when no archive is loaded.
    ResourceManager(std::shared_ptr<ArchiveManager> archiveManager, int32_t reservedThreadCount,
                    int32_t hardwareThreads = ReportedHardwareThreads());
    // Logs "destruct ResourceManager" at info level, then stops the pool
    // before anything it may still use goes away.
    ~ResourceManager();

    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // Creates the loader, opens the archives and starts the pool; runs once,
    // on the thread that starts the context, before any load.
    void Init(const std::vector<std::string>& archivePaths, const std::unordered_set<uint32_t>& validGameVersions,
              int32_t reservedThreadCount);
    // An archive manager exists and has at least one archive.
    bool IsLoaded();
    std::shared_ptr<ArchiveManager> GetArchiveManager();
    std::shared_ptr<ResourceLoader> GetResourceLoader();
    bool IsAltAssetsEnabled();
    void SetAltAssetsEnabled(bool isEnabled);
    // True when the text begins with "__KVA__", the mark of a resource path
    // inside a display-list command. Reads at most the 7 characters, stopping
    // at a zero byte; a null text is false.
    static bool KvaSignatureCheck(const char* fileName);

    // The load itself, on the calling thread; null when the resource cannot be had.
    std::shared_ptr<IResource> LoadResourceProcess(const ResourceIdentifier& identifier, bool loadExact = false,
                                                   std::shared_ptr<ResourceInitData> initData = nullptr);
    std::shared_ptr<IResource> LoadResourceProcess(const std::string& filePath, bool loadExact = false,
                                                   std::shared_ptr<ResourceInitData> initData = nullptr);
    // A ready future on a cache hit, else a pool task at the priority. On a
    // paused pool or one of the pool's own workers the load runs at once and
    // the future comes back ready. An exception of the load is kept in the future.
    std::shared_future<std::shared_ptr<IResource>>
    LoadResourceAsync(const ResourceIdentifier& identifier, bool loadExact = false, int16_t priority = 0,
                      std::shared_ptr<ResourceInitData> initData = nullptr);
    std::shared_future<std::shared_ptr<IResource>>
    LoadResourceAsync(const std::string& filePath, bool loadExact = false, int16_t priority = 0,
                      std::shared_ptr<ResourceInitData> initData = nullptr);
    // Loads at the highest priority and waits for the result.
    std::shared_ptr<IResource> LoadResource(const ResourceIdentifier& identifier, bool loadExact = false,
                                            std::shared_ptr<ResourceInitData> initData = nullptr);
    std::shared_ptr<IResource> LoadResource(const std::string& filePath, bool loadExact = false,
                                            std::shared_ptr<ResourceInitData> initData = nullptr);
    // The path the archives know for the hash, then as above; null for an unknown hash.
    std::shared_ptr<IResource> LoadResource(uint64_t crc, bool loadExact = false,
                                            std::shared_ptr<ResourceInitData> initData = nullptr);
    // One entry per listed file, null where a file could not be loaded; waits.
    std::shared_ptr<ResourceList> LoadResources(const ResourceFilter& filter);
    std::shared_ptr<ResourceList> LoadResources(const std::string& searchMask);
    std::shared_future<std::shared_ptr<ResourceList>> LoadResourcesAsync(const ResourceFilter& filter,
                                                                         int16_t priority = 0);
    std::shared_future<std::shared_ptr<ResourceList>> LoadResourcesAsync(const std::string& searchMask,
                                                                         int16_t priority = 0);
    // The raw file, from the identifier's archive when it names one.
    std::shared_ptr<File> LoadFileProcess(const ResourceIdentifier& identifier);
    std::shared_ptr<File> LoadFileProcess(const std::string& filePath);

    // The cached resource when it is there and not dirty; never loads.
    std::shared_ptr<IResource> GetCachedResource(const ResourceIdentifier& identifier, bool loadExact = false);
    std::shared_ptr<IResource> GetCachedResource(const std::string& filePath, bool loadExact = false);
    // Stores the resource under the path, replacing any entry.
    void CacheExternalResource(const std::string& filePath, std::shared_ptr<IResource> resource);

    // Queues marking the matching cached resources dirty (entries that are
    // not hits are erased) and returns at once.
    void DirtyResources(const ResourceFilter& filter);
    void DirtyResources(const std::string& searchMask);
    // Erases the entry; always 0.
    uint64_t UnloadResource(const ResourceIdentifier& identifier);
    uint64_t UnloadResource(const std::string& filePath);
    // Erases the entries of the matching files (and of the resource a listed ".meta" describes), on this thread.
    void UnloadResources(const ResourceFilter& filter);
    void UnloadResources(const std::string& searchMask);
    // The same, queued; returns at once.
    void UnloadResourcesAsync(const ResourceFilter& filter, int16_t priority = 0);
    void UnloadResourcesAsync(const std::string& searchMask, int16_t priority = 0);
    // Writes into the identifier's archive, else the one providing the path; the write's success.
    bool WriteResource(const ResourceIdentifier& identifier, const std::vector<uint8_t>& data,
                       bool unloadAfter = false);

    // Through LoadResource (path or hash, not exact, no init data): the raw
    // data, its size and the custom flag; null, 0 and false without a resource.
    void* GetResourceRawPointer(const char* filePath);
    void* GetResourceRawPointer(uint64_t crc);
    void* GetResourceRawPointer(std::shared_ptr<IResource> resource);
    size_t GetResourceSize(const char* filePath);
    size_t GetResourceSize(uint64_t crc);
    size_t GetResourceSize(std::shared_ptr<IResource> resource);
    bool GetResourceIsCustom(const char* filePath);
    bool GetResourceIsCustom(uint64_t crc);
    bool GetResourceIsCustom(std::shared_ptr<IResource> resource);

    // The number of pool workers (0 before Init).
    size_t GetWorkerCount();
    // max(1, hardwareThreads - reservedThreadCount - 1), in signed 32-bit arithmetic.
    static int32_t CalculateWorkerCount(int32_t hardwareThreads, int32_t reservedThreadCount);
    // The hardware threads the system reports, 0 when it cannot tell.
    static int32_t ReportedHardwareThreads();

protected:
    std::shared_ptr<ResourceList> LoadResourcesProcess(const ResourceFilter& filter, int16_t priority = 0x7FFF);
    CacheValue CheckCache(const ResourceIdentifier& identifier, bool loadExact = false);
    CacheValue CheckCache(const std::string& filePath, bool loadExact = false);
    // The resource when the value holds a non-null one that is not dirty.
    std::shared_ptr<IResource> GetCachedResource(const CacheValue& cacheValue);
    void UnloadResourcesProcess(const ResourceFilter& filter);

private:
    // A cache key that borrows its path, so that a hit costs no allocation.
    struct KeyView {
        std::string_view Path;
        uint64_t Owner;
        const Archive* Parent;
        size_t Hash;
    };
    struct CacheHash {
        using is_transparent = void;
        size_t operator()(const ResourceIdentifier& identifier) const;
        size_t operator()(const KeyView& key) const;
    };
    struct CacheEqual {
        using is_transparent = void;
        bool operator()(const ResourceIdentifier& a, const ResourceIdentifier& b) const;
        bool operator()(const ResourceIdentifier& a, const KeyView& b) const;
        bool operator()(const KeyView& a, const ResourceIdentifier& b) const;
    };

    static KeyView MakeKey(std::string_view path, uint64_t owner, const Archive* parent);
    void Start(int32_t reservedThreadCount, int32_t hardwareThreads);
    CacheValue CheckCacheKey(std::string_view path, uint64_t owner, const Archive* parent, bool loadExact);
    CacheValue FindCached(const KeyView& key);
    // False when the key holds no resource entry (none, or a failed load);
    // otherwise true, with `hit` set when the resource is there and clean.
    bool FindCachedResource(const KeyView& key, std::shared_ptr<IResource>& hit);
    // The hit for the path (with the "__KVA__" mark removed), or null.
    std::shared_ptr<IResource> FindHit(std::string_view path, uint64_t owner, const Archive* parent, bool loadExact);
    void Store(const ResourceIdentifier& identifier, CacheValue value);
    // True when the cache entry is a failed load of the archives as they are
    // now: a load that failed costs once, and is tried again only after the
    // archives change (their failures are then forgotten).
    bool RemembersFailure(const CacheValue& cached);
    // The archives' change count, or 0 without archives.
    uint64_t ArchiveChanges() const;
    // Drops every failed load from the cache once the archives have changed
    // since they were stored; called under mMutex.
    void ForgetStaleFailures(uint64_t changes);
    // Stores a freshly loaded resource unless a clean one is cached already, and
    // returns the one the cache holds.
    std::shared_ptr<IResource> StoreFirst(const ResourceIdentifier& identifier, std::shared_ptr<IResource> resource);
    void Erase(std::string_view path, uint64_t owner, const Archive* parent);
    // Keeps the by-hash index in step with the cache entry of `identifier`;
    // called under mMutex.
    void IndexByHash(const ResourceIdentifier& identifier, const CacheValue& value);
    // The clean cached resource for a path hash, straight from the index; null
    // when the index cannot answer (the caller then takes the path road).
    std::shared_ptr<IResource> FindHitByHash(uint64_t crc);
    std::shared_ptr<IResource> LoadResourceWaiting(const ResourceIdentifier& identifier, bool loadExact,
                                                   std::shared_ptr<ResourceInitData> initData);
    // The load on a worker at the highest priority while this thread waits;
    // what it read and parsed (LoadWork) is added to this thread's count.
    std::shared_ptr<IResource> LoadResourceOnWorker(const ResourceIdentifier& identifier, bool loadExact,
                                                    std::shared_ptr<ResourceInitData> initData);
    std::shared_ptr<IResource> LoadResourceByName(const char* filePath);
    bool MustRunHere();
    std::shared_ptr<std::vector<std::string>> ListFiles(const ResourceFilter& filter);
    void DirtyResourcesProcess(const ResourceFilter& filter);

    std::unordered_map<ResourceIdentifier, CacheValue, CacheHash, CacheEqual> mResourceCache;
    // The cached resources of plain paths (no owner, no parent) by the path's
    // hash, for the display lists' lookups by hash: a hit then hashes no path.
    // Only paths the archives give for their hash are indexed.
    std::unordered_map<uint64_t, std::shared_ptr<IResource>> mHitsByHash;
    std::shared_ptr<ResourceLoader> mResourceLoader;
    std::shared_ptr<ArchiveManager> mArchiveManager;
    std::shared_ptr<ThreadPool> mThreadPool;
    std::mutex mMutex;
    // The archives' change count the failed loads in the cache were stored at.
    std::atomic<uint64_t> mFailuresAt = 0;
    std::atomic<bool> mAltAssetsEnabled = false;
};

} // namespace Vorn
