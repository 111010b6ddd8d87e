/*
 * Finds, loads, caches and releases resources. LoadResource looks in the cache on the calling
 * thread; on a miss LoadResourceProcess runs on a pool worker, or in place where waiting could
 * block for good. It tries the alternate path, the cache and the remembered failures, then reads
 * the file and has the loader build the resource. mMutex guards mResourceCache and mHitsByHash,
 * which change together. Start creates the pool, so it has to run before the first load.
 */
#include "vorn/resource/ResourceManager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include <spdlog/spdlog.h>

#include "ThreadPool.h"
#include "vorn/resource/LoadWork.h"
#include "vorn/resource/ResourcePathMarks.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/archive/Archive.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/utils/CRC64.h"

namespace Vorn {

namespace {

constexpr int16_t kHighestPriority = 0x7FFF;

// Lookups and loads use the path without the signature, so that both spellings share one cache
// entry.
std::string_view StripKvaSignature(std::string_view path) {
    return path.starts_with(kKvaSignature) ? path.substr(kKvaSignature.size()) : path;
}

// Lets a cache hit be returned in the same form as a queued load; get() on it does not wait.
template <class T> std::shared_future<T> ReadyFuture(T value) {
    std::promise<T> promise;
    promise.set_value(std::move(value));
    return promise.get_future().share();
}

// Runs the work here and hands its outcome, value or exception, over as a ready future.
template <class F> auto RunToFuture(F&& work) -> std::shared_future<decltype(work())> {
    using Result = decltype(work());
    std::promise<Result> promise;
    try {
        promise.set_value(work());
    } catch (...) {
        promise.set_exception(std::current_exception());
    }
    return promise.get_future().share();
}

// Each thread builds its "alt/" paths in one buffer that keeps its capacity,
// so that a cache hit with alternate assets on allocates nothing.
std::string_view AltPath(std::string_view path) {
    thread_local std::string buffer;
    // The returned view points into this buffer, and the next call on the same thread overwrites
    // it. A key built from it must be used before then.
    buffer.assign(IResource::gAltAssetPrefix);
    buffer.append(path);
    return buffer;
}

ResourceFilter MaskFilter(const std::string& searchMask) {
    // Owner 0 and no parent are also what the overloads that take just a path use, so mask calls
    // and path calls meet the same entries.
    return ResourceFilter({searchMask}, {}, 0, nullptr);
}

} // namespace

size_t ResourceManager::CacheHash::operator()(const ResourceIdentifier& identifier) const {
    // Must go through MakeKey: a stored identifier and a KeyView of the same parts have to hash
    // alike. The identifier's own GetHash is a different function, and lookups by view would miss
    // with it.
    return MakeKey(identifier.Path, identifier.Owner, identifier.Parent.get()).Hash;
}

size_t ResourceManager::CacheHash::operator()(const KeyView& key) const {
    return key.Hash;
}

bool ResourceManager::CacheEqual::operator()(const ResourceIdentifier& a, const ResourceIdentifier& b) const {
    return a == b;
}

bool ResourceManager::CacheEqual::operator()(const ResourceIdentifier& a, const KeyView& b) const {
    // Compares the parts directly, so a lookup builds no identifier, copies no path and touches no
    // reference count.
    return a.Owner == b.Owner && a.Path == b.Path && a.Parent.get() == b.Parent;
}

bool ResourceManager::CacheEqual::operator()(const KeyView& a, const ResourceIdentifier& b) const {
    return (*this)(b, a);
}

// The cache's own hash: the standard library's over the path, which reads it
// eight bytes at a time (a byte-wise hash costs a hit more than the lookup),
// mixed with the owner and the parent archive's address, as keys are equal
// only for the same archive object.
ResourceManager::KeyView ResourceManager::MakeKey(std::string_view path, uint64_t owner, const Archive* parent) {
    uint64_t hash = std::hash<std::string_view>{}(path);
    hash ^= (owner + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2));
    hash ^= (reinterpret_cast<uintptr_t>(parent) + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2));
    // The key only borrows the path and the archive; both must outlive it.
    return KeyView{path, owner, parent, static_cast<size_t>(hash)};
}

// Leaves the manager without loader, archives and pool until Init is called.
ResourceManager::ResourceManager() = default;

ResourceManager::ResourceManager(std::shared_ptr<ArchiveManager> archiveManager, int32_t reservedThreadCount,
                                 int32_t hardwareThreads) {
    mResourceLoader = std::make_shared<ResourceLoader>();
    // With this set the loader finds sidecars through this manager and does not ask the active
    // context. The pointer does not own the manager, so the destructor clears it.
    mResourceLoader->mManager = this;
    mArchiveManager = std::move(archiveManager);
    // Comes last because Start asks the archives whether they are loaded.
    Start(reservedThreadCount, hardwareThreads);
}

ResourceManager::~ResourceManager() {
    SPDLOG_INFO("destruct ResourceManager");
    // Tasks still running use the cache, the loader, the archives and the
    // pool itself (a nested load asks it whether it runs on a worker): the
    // pool stops while all of them are still in place.
    if (mThreadPool != nullptr) {
        mThreadPool->Stop();
    }
    mThreadPool.reset();
    mArchiveManager.reset();
    // Whoever still holds the loader must not reach this manager through it.
    if (mResourceLoader != nullptr) {
        mResourceLoader->mManager = nullptr;
    }
    mResourceLoader.reset();
    // A resource's destructor may ask the cache again: the entries leave the
    // cache before they are released, as Store and Erase do.
    decltype(mResourceCache) released;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        // std::mutex is not recursive: a resource destructor that called back into the cache while
        // this thread held the lock would break it. After the swap the destructors run at clear(),
        // with the lock free.
        released.swap(mResourceCache);
        mHitsByHash.clear();
    }
    released.clear();
}

void ResourceManager::Init(const std::vector<std::string>& archivePaths,
                           const std::unordered_set<uint32_t>& validGameVersions, int32_t reservedThreadCount) {
    mResourceLoader = std::make_shared<ResourceLoader>();
    mResourceLoader->mManager = this;
    mArchiveManager = std::make_shared<ArchiveManager>();
    mArchiveManager->Init(archivePaths, validGameVersions);
    Start(reservedThreadCount, ReportedHardwareThreads());
}

void ResourceManager::Start(int32_t reservedThreadCount, int32_t hardwareThreads) {
    mThreadPool = std::make_shared<ThreadPool>(CalculateWorkerCount(hardwareThreads, reservedThreadCount));
    if (!mArchiveManager->IsLoaded()) {
        // A paused pool takes tasks but does not run them, so the loading methods check for it and
        // work on the calling thread instead.
        mThreadPool->Pause();
    }
}

int32_t ResourceManager::CalculateWorkerCount(int32_t hardwareThreads, int32_t reservedThreadCount) {
    // Signed 32-bit arithmetic: a reserved count above the hardware's still gives one worker.
    const int64_t count = static_cast<int64_t>(hardwareThreads) - reservedThreadCount - 1;
    // 8 hardware threads with 2 reserved give 8 - 2 - 1 = 5 workers; 2 threads with 4 reserved
    // give -3, which is raised to 1. The 64-bit subtraction cannot overflow.
    return static_cast<int32_t>(std::clamp<int64_t>(count, 1, INT32_MAX));
}

int32_t ResourceManager::ReportedHardwareThreads() {
    // The standard library may answer 0 when it cannot tell. With nothing reserved that makes -1
    // in CalculateWorkerCount, and so one worker.
    return static_cast<int32_t>(std::thread::hardware_concurrency());
}

size_t ResourceManager::GetWorkerCount() {
    return mThreadPool == nullptr ? 0 : mThreadPool->GetWorkerCount();
}

bool ResourceManager::IsLoaded() {
    return mArchiveManager != nullptr && mArchiveManager->IsLoaded();
}

std::shared_ptr<ArchiveManager> ResourceManager::GetArchiveManager() {
    return mArchiveManager;
}

std::shared_ptr<ResourceLoader> ResourceManager::GetResourceLoader() {
    return mResourceLoader;
}

bool ResourceManager::IsAltAssetsEnabled() {
    // A load that overlaps a change of the setting may see the old or the new value at each read.
    return mAltAssetsEnabled.load(std::memory_order_relaxed);
}

void ResourceManager::SetAltAssetsEnabled(bool isEnabled) {
    mAltAssetsEnabled.store(isEnabled, std::memory_order_relaxed);
}

bool ResourceManager::KvaSignatureCheck(const char* fileName) {
    // strncmp stops at the text's zero byte, so a short text is never read past its end.
    return fileName != nullptr && std::strncmp(fileName, kKvaSignature.data(), kKvaSignature.size()) == 0;
}

// Cache lookups

ResourceManager::CacheValue ResourceManager::FindCached(const KeyView& key) {
    // The value is returned as a copy that holds its own reference, so the entry may be replaced
    // or erased as soon as the lock is free.
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto it = mResourceCache.find(key);
    if (it == mResourceCache.end()) {
        // NotCached says that there is no entry at all; a load that failed leaves an entry with
        // another error.
        return ResourceLoadError::NotCached;
    }
    return it->second;
}

// Asks for the alternate entry first unless the caller wants the exact path, alternates are off or
// the path is an alternate already.
ResourceManager::CacheValue ResourceManager::CheckCacheKey(std::string_view path, uint64_t owner, const Archive* parent,
                                                           bool loadExact) {
    if (!loadExact && IsAltAssetsEnabled() && !path.starts_with(IResource::gAltAssetPrefix)) {
        CacheValue alt = FindCached(MakeKey(AltPath(path), owner, parent));
        // A dirty alternate is returned too and is sorted out by GetCachedResource. An alternate
        // that is missing or has failed falls through to the plain path.
        if (std::holds_alternative<std::shared_ptr<IResource>>(alt)) {
            return alt;
        }
    }
    return FindCached(MakeKey(path, owner, parent));
}

ResourceManager::CacheValue ResourceManager::CheckCache(const ResourceIdentifier& identifier, bool loadExact) {
    return CheckCacheKey(identifier.Path, identifier.Owner, identifier.Parent.get(), loadExact);
}

ResourceManager::CacheValue ResourceManager::CheckCache(const std::string& filePath, bool loadExact) {
    return CheckCacheKey(filePath, 0, nullptr, loadExact);
}

std::shared_ptr<IResource> ResourceManager::GetCachedResource(const CacheValue& cacheValue) {
    const auto* resource = std::get_if<std::shared_ptr<IResource>>(&cacheValue);
    // A dirty resource counts as a miss. That is how Dirty leads to a reload: the entry stays, but
    // the next load does not accept it.
    if (resource == nullptr || *resource == nullptr || (*resource)->IsDirty()) {
        return nullptr;
    }
    return *resource;
}

std::shared_ptr<IResource> ResourceManager::GetCachedResource(const ResourceIdentifier& identifier, bool loadExact) {
    return GetCachedResource(CheckCache(identifier, loadExact));
}

std::shared_ptr<IResource> ResourceManager::GetCachedResource(const std::string& filePath, bool loadExact) {
    return GetCachedResource(CheckCache(filePath, loadExact));
}

// The caller holds mMutex.
bool ResourceManager::FindCachedResource(const KeyView& key, std::shared_ptr<IResource>& hit) {
    const auto it = mResourceCache.find(key);
    if (it == mResourceCache.end()) {
        return false;
    }
    const auto* resource = std::get_if<std::shared_ptr<IResource>>(&it->second);
    if (resource == nullptr) {
        return false;
    }
    if (*resource != nullptr && !(*resource)->IsDirty()) {
        hit = *resource;
    }
    // True with `hit` still null means that a resource entry exists but is dirty. FindHit relies
    // on this to tell it from no entry.
    return true;
}

std::shared_ptr<IResource> ResourceManager::FindHit(std::string_view path, uint64_t owner, const Archive* parent,
                                                    bool loadExact) {
    // What CheckCacheKey and GetCachedResource give, with the one reference
    // the caller keeps taken under the lock: a hit copies no cache entry.
    path = StripKvaSignature(path);
    const bool altFirst = !loadExact && IsAltAssetsEnabled() && !path.starts_with(IResource::gAltAssetPrefix);
    // Both keys are hashed before the lock, and one lock serves both lookups.
    const KeyView key = MakeKey(path, owner, parent);
    // Taken before the lock, as AltPath fills this thread's own buffer; nothing below calls it
    // again while the key is in use.
    const KeyView altKey = altFirst ? MakeKey(AltPath(path), owner, parent) : key;
    std::shared_ptr<IResource> hit;
    const std::lock_guard<std::mutex> lock(mMutex);
    if (altFirst && FindCachedResource(altKey, hit)) {
        // A dirty alternate returns null here, so that the caller reloads it and is not served the
        // plain resource instead.
        return hit;
    }
    FindCachedResource(key, hit);
    return hit;
}

uint64_t ResourceManager::ArchiveChanges() const {
    // This count dates the remembered failures: once it moves, a file that was missing may be
    // there.
    return mArchiveManager != nullptr ? mArchiveManager->Changes() : 0;
}

// The caller holds mMutex. If failures were stored at change count 7 and the archives are now at
// 8, each error entry is dropped, while resources stay. mFailuresAt then becomes 8, and further
// calls return at the first test.
void ResourceManager::ForgetStaleFailures(uint64_t changes) {
    if (mFailuresAt.load() == changes) {
        return;
    }
    for (auto it = mResourceCache.begin(); it != mResourceCache.end();) {
        if (std::holds_alternative<ResourceLoadError>(it->second)) {
            it = mResourceCache.erase(it);
        } else {
            ++it;
        }
    }
    mFailuresAt.store(changes);
}

// True only if this path failed and the archives have not changed since, in which case a new
// attempt would fail the same way.
bool ResourceManager::RemembersFailure(const CacheValue& cached) {
    const auto* error = std::get_if<ResourceLoadError>(&cached);
    if (error == nullptr || *error == ResourceLoadError::NotCached) {
        return false;
    }
    const uint64_t changes = ArchiveChanges();
    // mFailuresAt can be read without the lock, so a repeated request for a failed path takes
    // mMutex just once, for its lookup.
    if (mFailuresAt.load() == changes) {
        return true;
    }
    const std::lock_guard<std::mutex> lock(mMutex);
    // The archives have changed: the old failures go, and false lets the caller try the load
    // again.
    ForgetStaleFailures(changes);
    return false;
}

// Puts the value in place of whatever is cached under the identifier, a clean resource included.
// Loads that succeed use StoreFirst instead.
void ResourceManager::Store(const ResourceIdentifier& identifier, CacheValue value) {
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        if (std::holds_alternative<ResourceLoadError>(value)) {
            // The cache holds the failures of one state of the archives only.
            ForgetStaleFailures(ArchiveChanges());
        }
        // Must precede the lines below for two reasons: `value` is moved from there, and while the
        // cache still holds the old resource, dropping the index's reference cannot destroy it
        // under the lock.
        IndexByHash(identifier, value);
        const auto it = mResourceCache.find(identifier);
        if (it == mResourceCache.end()) {
            mResourceCache.emplace(identifier, std::move(value));
            return;
        }
        std::swap(it->second, value);
    }
    // `value` now holds the replaced entry; a resource whose last reference it
    // was is destroyed here, outside the lock.
}

// Returns the object that the caller should use from now on. If two threads load one file and the
// first has stored its result, the second gets that object back and its own copy is let go.
std::shared_ptr<IResource> ResourceManager::StoreFirst(const ResourceIdentifier& identifier,
                                                       std::shared_ptr<IResource> resource) {
    CacheValue replaced = ResourceLoadError::NotCached;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto it = mResourceCache.find(identifier);
        if (it == mResourceCache.end()) {
            IndexByHash(identifier, resource);
            mResourceCache.emplace(identifier, resource);
            return resource;
        }
        // A clean stored resource wins; an entry that is dirty or a failure does not, and is
        // replaced below.
        if (auto stored = GetCachedResource(it->second)) {
            return stored;
        }
        IndexByHash(identifier, resource);
        replaced = std::exchange(it->second, resource);
    }
    // A dirty or failed entry that this load replaces is released outside the lock.
    return resource;
}

void ResourceManager::Erase(std::string_view path, uint64_t owner, const Archive* parent) {
    // Declared outside the locked block so that the resource moved into it is released after the
    // lock is free; its destructor may call back into the cache.
    std::optional<CacheValue> erased;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto it = mResourceCache.find(MakeKey(path, owner, parent));
        if (it != mResourceCache.end()) {
            // Comes before the erase, which would destroy it->first. A value without a resource
            // makes IndexByHash drop the path's entry.
            IndexByHash(it->first, ResourceLoadError::NotCached);
            erased = std::move(it->second);
            mResourceCache.erase(it);
        }
    }
}

// The caller holds mMutex. It has to be called at each change of the cache, or a lookup by hash
// would serve a resource that the cache has replaced or dropped.
void ResourceManager::IndexByHash(const ResourceIdentifier& identifier, const CacheValue& value) {
    // A lookup by hash carries neither owner nor archive, so just the entries without them can
    // answer it.
    if (identifier.Owner != 0 || identifier.Parent != nullptr || mArchiveManager == nullptr) {
        return;
    }
    const uint64_t crc = CRC64(identifier.Path.c_str());
    // A path that shares its hash with the one the archives name is never
    // reached by hash, so it must not answer for it.
    const std::string* known = mArchiveManager->HashToString(crc);
    if (known == nullptr || *known != identifier.Path) {
        return;
    }
    const auto* resource = std::get_if<std::shared_ptr<IResource>>(&value);
    // A failure or an empty pointer removes the entry, so what mHitsByHash holds is not null.
    if (resource != nullptr && *resource != nullptr) {
        mHitsByHash.insert_or_assign(crc, *resource);
    } else {
        mHitsByHash.erase(crc);
    }
}

std::shared_ptr<IResource> ResourceManager::FindHitByHash(uint64_t crc) {
    const std::lock_guard<std::mutex> lock(mMutex);
    const auto it = mHitsByHash.find(crc);
    // Needs no null test, as IndexByHash stores no empty pointers.
    if (it == mHitsByHash.end() || it->second->IsDirty()) {
        return nullptr;
    }
    return it->second;
}

void ResourceManager::CacheExternalResource(const std::string& filePath, std::shared_ptr<IResource> resource) {
    // Replaces a cached resource of that name. The path should come without the signature, because
    // FindHit strips it before it looks.
    Store(ResourceIdentifier(filePath, 0, nullptr), std::move(resource));
}

// Loading

std::shared_ptr<File> ResourceManager::LoadFileProcess(const ResourceIdentifier& identifier) {
    std::shared_ptr<File> file = identifier.Parent != nullptr ? identifier.Parent->LoadFile(identifier.Path)
                                                              : mArchiveManager->LoadFile(identifier.Path);
    if (file != nullptr) {
        // Charged to the thread that reads; LoadResourceOnWorker passes a worker's share on to the
        // thread that waits for it.
        CountLoadWork(LoadWork{file->Buffer != nullptr ? file->Buffer->size() : 0, 0, 0});
        SPDLOG_TRACE("Loaded File {} on ResourceManager", identifier.Path);
    } else {
        SPDLOG_TRACE("Could not load File {} in ResourceManager", identifier.Path);
    }
    return file;
}

std::shared_ptr<File> ResourceManager::LoadFileProcess(const std::string& filePath) {
    return LoadFileProcess(ResourceIdentifier(filePath, 0, nullptr));
}

// Does the whole load on the calling thread and returns null on failure. It does not wait for the
// pool itself, so workers can run it without blocking one another.
std::shared_ptr<IResource> ResourceManager::LoadResourceProcess(const ResourceIdentifier& identifier, bool loadExact,
                                                                std::shared_ptr<ResourceInitData> initData) {
    const std::string& path = identifier.Path;
    if (path.starts_with(kKvaSignature)) {
        return LoadResourceProcess(
            ResourceIdentifier(path.substr(kKvaSignature.size()), identifier.Owner, identifier.Parent), false,
            initData);
    }

    const bool altAssets = !loadExact && IsAltAssetsEnabled();
    const bool isAltPath = path.starts_with(IResource::gAltAssetPrefix);
    if (altAssets && !isAltPath) {
        // The alternate is a resource of its own: for "a/b" this loads and caches "alt/a/b".
        // isAltPath ends the recursion after one step. A missing alternate is remembered under its
        // own key, so it sends later loads to the archives again only after they change.
        auto alt = LoadResourceProcess(
            ResourceIdentifier(IResource::gAltAssetPrefix + path, identifier.Owner, identifier.Parent), false,
            initData);
        if (alt != nullptr) {
            return alt;
        }
    }

    const CacheValue cached = CheckCache(identifier, loadExact);
    // Checked again although LoadResource has looked already: another thread may have finished the
    // same load while this one was queued.
    if (auto hit = GetCachedResource(cached)) {
        return hit;
    }
    // The frame thread asks for the same resources at every draw: one that
    // failed, or a missing alternate, must not send it to the archives each time.
    if (RemembersFailure(CheckCache(identifier, true))) {
        return nullptr;
    }

    auto file = LoadFileProcess(path);
    // Even without the file the load goes on if there is a sidecar, since that may name another
    // file to read.
    if (file == nullptr && !mArchiveManager->HasFile(path + std::string(kMetaExtension))) {
        SPDLOG_TRACE("Failed to load resource file at path {}", path);
        Store(identifier, ResourceLoadError::NotFound);
        return nullptr;
    }

    auto resource = mResourceLoader->LoadResource(path, file, initData);

    if (resource != nullptr) {
        // Another thread may have loaded the same file meanwhile: the first one
        // stored wins, so every caller shares one object.
        resource = StoreFirst(identifier, std::move(resource));
        SPDLOG_TRACE("Loaded Resource {} on ResourceManager", path);
    } else {
        // Remembered until the archives change or the entry is erased. A dirty entry under this
        // key is replaced too, so after a failed reload the cache no longer holds the earlier
        // resource.
        Store(identifier, ResourceLoadError::NotFound);
        SPDLOG_TRACE("Resource load FAILED {} on ResourceManager", path);
    }
    return resource;
}

std::shared_ptr<IResource> ResourceManager::LoadResourceProcess(const std::string& filePath, bool loadExact,
                                                                std::shared_ptr<ResourceInitData> initData) {
    return LoadResourceProcess(ResourceIdentifier(filePath, 0, nullptr), loadExact, std::move(initData));
}

bool ResourceManager::MustRunHere() {
    // No worker takes tasks from a paused pool, and a worker that waited for
    // a task queued behind it could wait for good.
    return mThreadPool->IsPaused() || mThreadPool->IsWorkerThread();
}

std::shared_future<std::shared_ptr<IResource>>
ResourceManager::LoadResourceAsync(const ResourceIdentifier& identifier, bool loadExact, int16_t priority,
                                   std::shared_ptr<ResourceInitData> initData) {
    if (identifier.Path.starts_with(kKvaSignature)) {
        return LoadResourceAsync(
            ResourceIdentifier(identifier.Path.substr(kKvaSignature.size()), identifier.Owner, identifier.Parent),
            loadExact, priority, std::move(initData));
    }
    if (auto hit = GetCachedResource(CheckCache(identifier, loadExact))) {
        // A hit does not enter the queue, whatever the priority asked for.
        return ReadyFuture(std::move(hit));
    }
    // `true` asks for the entry of this very path. With alternates on, a lookup without it could
    // return the alternate's entry and hide the failure.
    if (RemembersFailure(CheckCache(identifier, true))) {
        return ReadyFuture(std::shared_ptr<IResource>());
    }
    if (MustRunHere()) {
        // Capturing by reference is fine here, because the work is done before this method
        // returns.
        return RunToFuture([&]() { return LoadResourceProcess(identifier, loadExact, initData); });
    }
    // Captured by value, as the task may run after the caller's arguments are gone. The manager
    // itself stays in place, since its destructor stops the pool first.
    return mThreadPool->Submit(priority, [this, identifier, loadExact, initData]() {
        return LoadResourceProcess(identifier, loadExact, initData);
    });
}

std::shared_future<std::shared_ptr<IResource>>
ResourceManager::LoadResourceAsync(const std::string& filePath, bool loadExact, int16_t priority,
                                   std::shared_ptr<ResourceInitData> initData) {
    return LoadResourceAsync(ResourceIdentifier(filePath, 0, nullptr), loadExact, priority, std::move(initData));
}

std::shared_ptr<IResource> ResourceManager::LoadResourceOnWorker(const ResourceIdentifier& identifier, bool loadExact,
                                                                 std::shared_ptr<ResourceInitData> initData) {
    if (identifier.Path.starts_with(kKvaSignature)) {
        return LoadResourceOnWorker(
            ResourceIdentifier(identifier.Path.substr(kKvaSignature.size()), identifier.Owner, identifier.Parent),
            loadExact, std::move(initData));
    }
    // Asked before queueing, so that a known failure costs no trip through the pool.
    if (RemembersFailure(CheckCache(identifier, true))) {
        return nullptr;
    }
    struct Loaded {
        std::shared_ptr<IResource> resource;
        LoadWork work;
    };
    // The worker's count of the load is handed back to this thread, which waited for it.
    Loaded loaded = mThreadPool
                        ->Submit(kHighestPriority,
                                 [this, identifier, loadExact, initData]() {
                                     // The worker's count also holds what earlier tasks added, so
                                     // the difference is taken: 500 bytes before and 800 after
                                     // make 300 for this load.
                                     const LoadWork before = ThreadLoadWork();
                                     Loaded done{LoadResourceProcess(identifier, loadExact, initData), {}};
                                     done.work = ThreadLoadWork().Since(before);
                                     return done;
                                 })
                        .get();
    CountLoadWork(loaded.work);
    return std::move(loaded.resource);
}

std::shared_ptr<IResource> ResourceManager::LoadResourceWaiting(const ResourceIdentifier& identifier, bool loadExact,
                                                                std::shared_ptr<ResourceInitData> initData) {
    std::shared_ptr<IResource> resource;
    // Waiting is possible only from outside the pool and while it runs; otherwise the load is done
    // in place.
    if (MustRunHere()) {
        resource = LoadResourceProcess(identifier, loadExact, std::move(initData));
    } else {
        resource = LoadResourceOnWorker(identifier, loadExact, std::move(initData));
    }
    if (resource == nullptr) {
        SPDLOG_TRACE("Failed to load resource file at path {}", identifier.Path);
    }
    return resource;
}

std::shared_ptr<IResource> ResourceManager::LoadResource(const ResourceIdentifier& identifier, bool loadExact,
                                                         std::shared_ptr<ResourceInitData> initData) {
    // A hit is served on the calling thread without queueing, and no identifier is built or copied
    // for it.
    if (auto hit = FindHit(identifier.Path, identifier.Owner, identifier.Parent.get(), loadExact)) {
        return hit;
    }
    return LoadResourceWaiting(identifier, loadExact, std::move(initData));
}

std::shared_ptr<IResource> ResourceManager::LoadResource(const std::string& filePath, bool loadExact,
                                                         std::shared_ptr<ResourceInitData> initData) {
    if (auto hit = FindHit(filePath, 0, nullptr, loadExact)) {
        return hit;
    }
    return LoadResourceWaiting(ResourceIdentifier(filePath, 0, nullptr), loadExact, std::move(initData));
}

std::shared_ptr<IResource> ResourceManager::LoadResource(uint64_t crc, bool loadExact,
                                                         std::shared_ptr<ResourceInitData> initData) {
    // With alternate assets on, the alternate path is asked first: the path road.
    if (loadExact || !IsAltAssetsEnabled()) {
        // Saves the step from hash to path. It answers for resources cached without owner and
        // archive whose path the archives name for this hash.
        if (auto hit = FindHitByHash(crc)) {
            return hit;
        }
    }
    const std::string* path = mArchiveManager->HashToString(crc);
    // An unknown hash ends here and leaves no entry in the cache, as there is no path to remember
    // it under.
    if (path == nullptr || path->empty()) {
        SPDLOG_TRACE("ResourceLoad: Unknown crc {}\n", crc);
        return nullptr;
    }
    // The overload for paths handles alternates and the load. What it stores is also indexed by
    // hash, so the next call can end at FindHitByHash.
    return LoadResource(*path, loadExact, std::move(initData));
}

// Lists

std::shared_ptr<std::vector<std::string>> ResourceManager::ListFiles(const ResourceFilter& filter) {
    return mArchiveManager->ListFiles(filter.IncludeMasks, filter.ExcludeMasks);
}

std::shared_ptr<ResourceManager::ResourceList> ResourceManager::LoadResourcesProcess(const ResourceFilter& filter,
                                                                                     int16_t priority) {
    const auto paths = ListFiles(filter);
    auto resources = std::make_shared<ResourceList>();
    // The list has one place per path, in the order of ListFiles; a load that failed leaves null
    // in its place.
    resources->reserve(paths->size());

    // With one worker there is nothing to spread, and a paused pool would not run the tasks.
    // LoadResourceWaiting picks the thread for each file.
    if (mThreadPool->IsPaused() || mThreadPool->GetWorkerCount() == 1) {
        for (const auto& path : *paths) {
            resources->push_back(
                LoadResourceWaiting(ResourceIdentifier(path, filter.Owner, filter.Parent), false, nullptr));
        }
        return resources;
    }

    // Spread the files over the workers in a few runs each, so that queueing
    // costs little beside the reads. This may run on a worker itself: it then
    // runs queued tasks while its runs are outstanding instead of blocking a
    // worker that they need. A run never waits for the pool, so the helping
    // cannot come back round to wait for itself.
    resources->resize(paths->size());
    // 100 files on 4 workers: runCount is min(100, 16) = 16 and runLength (100 + 15) / 16 = 7,
    // which makes 14 runs of 7 files and a last one of 2.
    const size_t runCount = std::min(paths->size(), mThreadPool->GetWorkerCount() * 4);
    // Rounded up so that the runs cover all the files. Without files runCount is 0; the max then
    // prevents a division by zero, and the loop below submits nothing.
    const size_t runLength = (paths->size() + runCount - 1) / std::max<size_t>(runCount, 1);
    std::vector<std::shared_future<void>> runs;
    for (size_t first = 0; first < paths->size(); first += runLength) {
        const size_t last = std::min(first + runLength, paths->size());
        runs.push_back(mThreadPool->Submit(
            priority, [this, owner = filter.Owner, parent = filter.Parent, paths, resources, first, last]() {
                // Each run writes to its own places only, and the vector has its final size before
                // the first run is queued, so no lock is needed.
                for (size_t i = first; i < last; i++) {
                    (*resources)[i] = LoadResourceProcess(ResourceIdentifier((*paths)[i], owner, parent));
                }
            }));
    }
    const bool onWorker = mThreadPool->IsWorkerThread();
    for (auto& run : runs) {
        if (onWorker) {
            // A wait of zero seconds merely asks whether the run is done. The loop also ends when
            // RunPendingTask returns false, and get() then waits for the run.
            while (run.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
                   mThreadPool->RunPendingTask()) {
            }
        }
        // Also rethrows what a run has thrown.
        run.get();
    }
    return resources;
}

std::shared_future<std::shared_ptr<ResourceManager::ResourceList>>
ResourceManager::LoadResourcesAsync(const ResourceFilter& filter, int16_t priority) {
    // Being on a worker is no reason to run here, unlike in LoadResources: this method does not
    // wait for the task it queues.
    if (mThreadPool->IsPaused()) {
        return RunToFuture([&]() { return LoadResourcesProcess(filter, priority); });
    }
    return mThreadPool->Submit(priority, [this, filter, priority]() { return LoadResourcesProcess(filter, priority); });
}

std::shared_future<std::shared_ptr<ResourceManager::ResourceList>>
ResourceManager::LoadResourcesAsync(const std::string& searchMask, int16_t priority) {
    return LoadResourcesAsync(MaskFilter(searchMask), priority);
}

std::shared_ptr<ResourceManager::ResourceList> ResourceManager::LoadResources(const ResourceFilter& filter) {
    // The get() below blocks, so a worker must not reach it: the task it waits for could be queued
    // behind it.
    if (MustRunHere()) {
        return LoadResourcesProcess(filter, kHighestPriority);
    }
    return LoadResourcesAsync(filter, kHighestPriority).get();
}

std::shared_ptr<ResourceManager::ResourceList> ResourceManager::LoadResources(const std::string& searchMask) {
    return LoadResources(MaskFilter(searchMask));
}

// Dirtying and unloading

void ResourceManager::DirtyResourcesProcess(const ResourceFilter& filter) {
    const auto paths = ListFiles(filter);
    for (const auto& path : *paths) {
        // With alternates on, the cached alternate is the one marked, if there is one.
        if (auto resource = GetCachedResource(CheckCacheKey(path, filter.Owner, filter.Parent.get(), false))) {
            // The entry stays in the cache and holders keep their object; they can see the flag,
            // while lookups treat the entry as a miss.
            resource->Dirty();
        } else {
            // No clean resource was found: a remembered failure or a dirty entry under the plain
            // path is dropped, so that the next load starts afresh.
            Erase(path, filter.Owner, filter.Parent.get());
        }
    }
}

void ResourceManager::DirtyResources(const ResourceFilter& filter) {
    if (mThreadPool->IsPaused()) {
        DirtyResourcesProcess(filter);
        return;
    }
    // The method returns before the work is done, so a load made right afterwards may still get
    // the old resource.
    mThreadPool->Submit(0, [this, filter]() { DirtyResourcesProcess(filter); });
}

void ResourceManager::DirtyResources(const std::string& searchMask) {
    DirtyResources(MaskFilter(searchMask));
}

uint64_t ResourceManager::UnloadResource(const ResourceIdentifier& identifier) {
    // Drops the cache's own references only; whoever else holds the resource keeps it alive. The
    // result is 0 whether or not an entry was found.
    Erase(identifier.Path, identifier.Owner, identifier.Parent.get());
    return 0;
}

uint64_t ResourceManager::UnloadResource(const std::string& filePath) {
    Erase(filePath, 0, nullptr);
    return 0;
}

void ResourceManager::UnloadResourcesProcess(const ResourceFilter& filter) {
    const auto paths = ListFiles(filter);
    for (const auto& path : *paths) {
        Erase(path, filter.Owner, filter.Parent.get());
        // An alias may exist as a sidecar alone, and then its own name is not in the list. Cutting
        // the extension off the sidecar's path gives that name, and its entry is erased as well.
        if (path.ends_with(kMetaExtension)) {
            Erase(std::string_view(path).substr(0, path.size() - kMetaExtension.size()), filter.Owner,
                  filter.Parent.get());
        }
    }
}

void ResourceManager::UnloadResources(const ResourceFilter& filter) {
    // Runs on the calling thread, so the entries are gone when this returns.
    UnloadResourcesProcess(filter);
}

void ResourceManager::UnloadResources(const std::string& searchMask) {
    UnloadResources(MaskFilter(searchMask));
}

void ResourceManager::UnloadResourcesAsync(const ResourceFilter& filter, int16_t priority) {
    if (mThreadPool->IsPaused()) {
        UnloadResourcesProcess(filter);
        return;
    }
    // The filter is copied into the task, as the caller's may be gone by the time it runs.
    mThreadPool->Submit(priority, [this, filter]() { UnloadResourcesProcess(filter); });
}

void ResourceManager::UnloadResourcesAsync(const std::string& searchMask, int16_t priority) {
    UnloadResourcesAsync(MaskFilter(searchMask), priority);
}

bool ResourceManager::WriteResource(const ResourceIdentifier& identifier, const std::vector<uint8_t>& data,
                                    bool unloadAfter) {
    // Without a parent the data goes to the archive that already provides the path. A path that no
    // archive has needs its archive named in Parent, or nothing is written.
    auto archive =
        identifier.Parent != nullptr ? identifier.Parent : mArchiveManager->GetArchiveFromFile(identifier.Path);
    if (archive == nullptr) {
        return false;
    }
    const bool written = mArchiveManager->WriteFile(archive, identifier.Path, data);
    // The cached resource is dropped only after a successful write, so that the next load reads
    // the new data; a failed write leaves the cache as it was.
    if (written && unloadAfter) {
        UnloadResource(identifier);
    }
    return written;
}

// Plain-value queries

void* ResourceManager::GetResourceRawPointer(std::shared_ptr<IResource> resource) {
    return resource == nullptr ? nullptr : resource->GetRawPointer();
}

size_t ResourceManager::GetResourceSize(std::shared_ptr<IResource> resource) {
    return resource == nullptr ? 0 : resource->GetPointerSize();
}

bool ResourceManager::GetResourceIsCustom(std::shared_ptr<IResource> resource) {
    if (resource == nullptr) {
        return false;
    }
    const auto initData = resource->GetInitData();
    // A resource without init data counts as not custom.
    return initData != nullptr && initData->IsCustom;
}

// Loads by name with alternates allowed. A null name gives null, which the queries below turn into
// null, 0 or false.
std::shared_ptr<IResource> ResourceManager::LoadResourceByName(const char* filePath) {
    if (filePath == nullptr) {
        return nullptr;
    }
    // A hit needs no copy of the path.
    if (auto hit = FindHit(filePath, 0, nullptr, false)) {
        return hit;
    }
    return LoadResourceWaiting(ResourceIdentifier(std::string(filePath), 0, nullptr), false, nullptr);
}

void* ResourceManager::GetResourceRawPointer(const char* filePath) {
    // The reference taken here ends with the call, so just the cache or another holder keeps the
    // resource alive behind the pointer. After an unload it may be gone.
    return GetResourceRawPointer(LoadResourceByName(filePath));
}

void* ResourceManager::GetResourceRawPointer(uint64_t crc) {
    return GetResourceRawPointer(LoadResource(crc));
}

size_t ResourceManager::GetResourceSize(const char* filePath) {
    // Asking for the size loads the resource when it is not cached, so the call may block on a
    // read.
    return GetResourceSize(LoadResourceByName(filePath));
}

size_t ResourceManager::GetResourceSize(uint64_t crc) {
    return GetResourceSize(LoadResource(crc));
}

bool ResourceManager::GetResourceIsCustom(const char* filePath) {
    return GetResourceIsCustom(LoadResourceByName(filePath));
}

bool ResourceManager::GetResourceIsCustom(uint64_t crc) {
    // False also stands for a hash that is unknown or a resource that failed to load.
    return GetResourceIsCustom(LoadResource(crc));
}

} // namespace Vorn
