/*
 * Runs ResourceManager against small folders of files written for each test, and ThreadPool by
 * itself. The fixture writes shader files below a temporary data folder, opens that folder as an
 * archive and hands back a manager whose raw cache outcomes can be asked for. Tests then load by
 * path, hash, mask or identifier and compare the returned pointers, the shader texts and the
 * number of matching log lines, since a second read of a file would show as a second line. Work
 * queued on the pool is awaited through futures, or through Drain on a manager with one worker.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "support/LogCapture.h"
#include "LoaderTestHelpers.h"
#include "factory/PngFiles.h"
#include "ResourceTestHelpers.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/ThreadPool.h"
#include "support/SignalStack.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/archive/FolderArchive.h"
#include "vorn/resource/factory/GuiTextureFactory.h"
#include "vorn/resource/type/GuiTexture.h"
#include "vorn/resource/type/Shader.h"
#include "vorn/utils/CRC64.h"

using namespace Vorn;
using namespace ResourceTest;
using namespace LoaderTest;

namespace {

// The image test registers its factory under this code and puts the same code in the init data of
// each load; the two must stay equal for the factory to be chosen.
constexpr uint32_t kGuiTextureType = 0x47544558;

// Reaches the cache's raw outcome, which the public lookups fold into a hit or null.
class InspectableManager : public ResourceManager {
public:
    using ResourceManager::CheckCache;
    using ResourceManager::ResourceManager;

    // The alternative is tested first because std::get throws when the variant holds a resource
    // instead of an error. The lookup is for the path exactly as given: with alternate assets on,
    // x has no entry while alt/x has one.
    bool IsNotFound(const std::string& path) {
        const auto value = CheckCache(path, true);
        return std::holds_alternative<ResourceLoadError>(value) &&
               std::get<ResourceLoadError>(value) == ResourceLoadError::NotFound;
    }
    // Tells a path without an entry from one remembered as failed, which gives NotFound instead.
    // It is false for a dirty resource that still sits in the cache, and the mask test relies on
    // that.
    bool IsNotCached(const std::string& path) {
        const auto value = CheckCache(path, true);
        return std::holds_alternative<ResourceLoadError>(value) &&
               std::get<ResourceLoadError>(value) == ResourceLoadError::NotCached;
    }
};

// Casting a null pointer gives null, so a failed load and a resource of another type both come
// back as "<null>". A comparison then fails with readable text instead of dereferencing null.
std::string ShaderDataOrNull(const std::shared_ptr<IResource>& resource) {
    const auto shader = std::dynamic_pointer_cast<Shader>(resource);
    return shader == nullptr ? "<null>" : shader->Data;
}

// Shader files carry a header, so the loader needs no sidecar to read them.
std::string ShaderFile(const std::string& text) {
    // The text starts at byte 64, right after the header, so ShaderFile("A") is 65 bytes long. The
    // type code is the one the loader reports for "Shader" in the Init test.
    return Header(0, false, 0x53484144, 0) + text;
}

// Counts matching lines, not occurrences: a line that holds the part twice still adds one.
size_t Count(const LogCapture& log, const std::string& part) {
    size_t count = 0;
    for (const auto& line : log.Lines()) {
        count += line.find(part) != std::string::npos ? 1 : 0;
    }
    return count;
}

class Manager : public ::testing::Test {
protected:
    // The reserved count is 0, so the default of 4 hardware threads gives 3 workers and 2 gives a
    // single one. Tests that use Drain need the single worker, as several could finish tasks out
    // of order.
    std::shared_ptr<InspectableManager> Open(int32_t hardwareThreads = 4) {
        auto archives = std::make_shared<ArchiveManager>();
        archives->Init({mDir / "data"});
        return std::make_shared<InspectableManager>(archives, 0, hardwareThreads);
    }
    // The path is relative to the data folder. Writing a path again changes only what the next
    // real read returns; a load served from the cache still gives the earlier text. Tests that
    // need a bare or broken file call WriteBytes themselves.
    void Write(const std::string& path, const std::string& text) {
        WriteBytes(mDir / ("data/" + path), ShaderFile(text));
    }

    // Everything queued before at priority 0 has run once this returns (one worker takes tasks in order).
    static void Drain(ResourceManager& manager) { manager.LoadResourcesAsync("no such file", -1).get(); }

    // Every test here waits for the pool somewhere.
    Watchdog mWatchdog{"a resource manager test"};
    // Declared after the watchdog and so destroyed before it, which keeps the time limit running
    // while the folder is torn down.
    TempFolder mDir;
};

} // namespace

TEST(ResourceManagerStatic, WorkerCountLeavesReservedThreadsFree) {
    struct Case {
        int32_t hardware, reserved, workers;
    };
    // The expected count is hardware minus reserved minus one, and at least 1: 16 - 2 - 1 = 13,
    // while 4 - 10 - 1 is raised to 1. A reserved count of -1 gives one thread back, so 8 + 1 - 1
    // = 8.
    for (const auto& c : std::vector<Case>{{2, 1, 1}, {16, 2, 13}, {2, 0, 1}, {0, 0, 1}, {4, 10, 1}, {8, -1, 8}}) {
        EXPECT_EQ(ResourceManager::CalculateWorkerCount(c.hardware, c.reserved), c.workers)
            << c.hardware << " threads, " << c.reserved << " reserved";
    }
}

// The check is a case-sensitive prefix match. The bare mark passes, one character less fails, and
// a null pointer is answered with false.
TEST(ResourceManagerStatic, KvaSignature) {
    EXPECT_TRUE(ResourceManager::KvaSignatureCheck("__KVA__"));
    EXPECT_TRUE(ResourceManager::KvaSignatureCheck("__KVA__textures/a"));
    EXPECT_FALSE(ResourceManager::KvaSignatureCheck("__KVA_"));
    EXPECT_FALSE(ResourceManager::KvaSignatureCheck("__kva__a"));
    EXPECT_FALSE(ResourceManager::KvaSignatureCheck(""));
    EXPECT_FALSE(ResourceManager::KvaSignatureCheck(nullptr));
}

TEST_F(Manager, KvaPathsLoadAndCacheWithoutTheMark) {
    Write("textures/a", "A");
    auto manager = Open();
    EXPECT_EQ(ShaderDataOrNull(manager->LoadResource("__KVA__textures/a")), "A");
    EXPECT_NE(manager->GetCachedResource("textures/a"), nullptr);
    // The raw lookup does not strip the mark, so this would find an entry if the load had cached
    // the resource under the marked path.
    EXPECT_TRUE(manager->IsNotCached("__KVA__textures/a"));
    EXPECT_EQ(ShaderDataOrNull(manager->LoadResourceProcess("__KVA__textures/a")), "A");
    EXPECT_EQ(ShaderDataOrNull(manager->LoadResourceAsync("__KVA__textures/a").get()), "A");
}

TEST_F(Manager, MissingPathsAreRememberedAndNotSoughtAgain) {
    Write("present", "P");
    auto manager = Open();
    LogCapture log;
    EXPECT_EQ(manager->LoadResource("absent"), nullptr);
    EXPECT_TRUE(manager->IsNotFound("absent"));
    EXPECT_EQ(manager->LoadResource("absent"), nullptr);
    // Two loads, one line: the first logs the miss and leaves a NotFound entry, and the second is
    // answered from that entry without asking the archives.
    EXPECT_EQ(Count(log, "Could not load File absent in ResourceManager"), 1u) << "the remembered miss holds";
    EXPECT_EQ(manager->GetResourceRawPointer("absent"), nullptr);
    EXPECT_EQ(manager->GetResourceSize("absent"), 0u);
    EXPECT_FALSE(manager->GetResourceIsCustom("absent"));

    // By hash: an unknown hash is null, a known one is the path's resource.
    EXPECT_EQ(manager->LoadResource(CRC64("absent")), nullptr);
    // The hash stays unknown although the path itself was sought just before: a failed load does
    // not teach the manager a path for its hash.
    EXPECT_TRUE(log.Contains(fmt::format("ResourceLoad: Unknown crc {}\n", CRC64("absent"))));
    const auto byPath = manager->LoadResource("present");
    EXPECT_EQ(manager->LoadResource(CRC64("present")), byPath);
    EXPECT_EQ(manager->GetResourceRawPointer(CRC64("present")), byPath->GetRawPointer());
    EXPECT_EQ(manager->GetResourceSize(CRC64("present")), byPath->GetPointerSize());
}

TEST_F(Manager, AltAssetsComeFirstAndAMissingAltIsNotSoughtAgain) {
    Write("x", "plain x");
    Write("alt/x", "alt x");
    Write("y", "plain y");
    auto manager = Open();
    manager->SetAltAssetsEnabled(true);
    LogCapture log;

    EXPECT_EQ(ShaderDataOrNull(manager->LoadResource("x")), "alt x");
    EXPECT_NE(manager->GetCachedResource("alt/x", true), nullptr) << "cached under its own path";
    // The load of x was answered by alt/x alone, so the plain file has not been read yet. The
    // exact load that follows is what first brings it into the cache.
    EXPECT_TRUE(manager->IsNotCached("x"));
    EXPECT_EQ(ShaderDataOrNull(manager->LoadResource("x", true)), "plain x") << "exact loads never look at alt/";

    EXPECT_EQ(ShaderDataOrNull(manager->LoadResource("y")), "plain y");
    // The fallback to plain y leaves a NotFound entry for alt/y. Without it, each later load of y
    // would search the archives for the alternate file again.
    EXPECT_TRUE(manager->IsNotFound("alt/y"));
    EXPECT_EQ(ShaderDataOrNull(manager->LoadResourceProcess("y")), "plain y");
    EXPECT_EQ(Count(log, "Could not load File alt/y in"), 1u) << "the remembered miss of alt/y holds";
    EXPECT_EQ(Count(log, "Loaded File alt/x on"), 1u) << "loading x exactly did not touch alt/x";

    // Both versions of x are cached under their own paths by now, so turning the setting off
    // changes which entry answers and needs no clearing of the cache.
    manager->SetAltAssetsEnabled(false);
    EXPECT_EQ(ShaderDataOrNull(manager->LoadResource("x")), "plain x");
}

TEST_F(Manager, DirtyResourcesAreReadAgain) {
    Write("a", "first");
    auto manager = Open();
    const auto first = manager->LoadResource("a");
    // Marks the object itself. The lookup after it then refuses the entry, and the next load puts
    // a new object in its place.
    first->Dirty();
    EXPECT_EQ(manager->GetCachedResource("a"), nullptr);
    Write("a", "second");
    const auto second = manager->LoadResource("a");
    // The test still holds the first resource, so its address cannot be reused and differing
    // pointers do prove a new object.
    EXPECT_NE(second, first);
    EXPECT_EQ(ShaderDataOrNull(second), "second");
    EXPECT_EQ(ShaderDataOrNull(first), "first") << "holders keep the stale resource";
    EXPECT_EQ(manager->GetCachedResource("a"), second);
}

// Lookups by hash answer from an index beside the cache: it must follow every
// change of the path's entry.
TEST_F(Manager, HashLookupsFollowEveryChangeOfTheCache) {
    Write("h", "first");
    Write("alt/h", "alt");
    auto manager = Open();
    const uint64_t crc = CRC64("h");
    const auto first = manager->LoadResource("h");
    EXPECT_EQ(manager->LoadResource(crc), first);

    first->Dirty();
    Write("h", "second");
    // This load goes by hash on purpose: the index must notice that its resource is dirty and lead
    // to a fresh read, not hand back the stale pointer.
    const auto second = manager->LoadResource(crc);
    EXPECT_EQ(ShaderDataOrNull(second), "second") << "a dirty resource is read again";
    EXPECT_EQ(manager->LoadResource("h"), second);

    const auto external = manager->LoadResource("alt/h");
    // Replaces the entry for h with a resource loaded from another path. The index has to move to
    // the new pointer, or the hash would still answer with the second text while the path gives
    // the external one.
    manager->CacheExternalResource("h", external);
    EXPECT_EQ(manager->LoadResource(crc), external) << "a replaced entry";
    manager->CacheExternalResource("h", nullptr);
    EXPECT_EQ(ShaderDataOrNull(manager->LoadResource(crc)), "second") << "an entry without a resource is no hit";

    // Kept alive across the unload so that the reloaded resource cannot land at the same address
    // and pass for the old one.
    const auto before = manager->LoadResource(crc);
    manager->UnloadResources("h");
    const auto reloaded = manager->LoadResource(crc);
    EXPECT_NE(reloaded, before) << "an unloaded entry is loaded afresh";
    EXPECT_EQ(manager->GetResourceRawPointer(crc), reloaded->GetRawPointer());

    manager->SetAltAssetsEnabled(true);
    // The hash is that of the plain path, yet the alternate file answers: the hash is turned back
    // into a path before the alternate is chosen. With exact loading the same hash still gives the
    // plain resource.
    EXPECT_EQ(ShaderDataOrNull(manager->LoadResource(crc)), "alt");
    EXPECT_EQ(manager->LoadResource(crc, true), reloaded) << "exact loads never look at alt/";
    manager->SetAltAssetsEnabled(false);
    EXPECT_EQ(manager->LoadResource(crc), reloaded);
}

TEST_F(Manager, DirtyingByMaskMarksCachedResourcesThenErasesThem) {
    Write("d/cached", "c");
    auto manager = Open(2);
    ASSERT_EQ(manager->GetWorkerCount(), 1u);
    const auto cached = manager->LoadResource("d/cached");
    // The work is done on the pool, so the result may be checked only after Drain. The first pass
    // finds a clean resource and marks it; the second finds it already dirty and erases its entry.
    manager->DirtyResources("d/*");
    Drain(*manager);
    EXPECT_TRUE(cached->IsDirty());
    EXPECT_FALSE(manager->IsNotCached("d/cached")) << "a marked resource stays cached";
    manager->DirtyResources("d/*");
    Drain(*manager);
    EXPECT_TRUE(manager->IsNotCached("d/cached")) << "the second pass erases the stale entry";
}

TEST_F(Manager, DirtyingANotFoundEntryRemovesIt) {
    // The text is shorter than the 64-byte header and has no sidecar, so the load fails and leaves
    // the NotFound entry this test needs.
    WriteBytes(mDir / "data/n/broken", "too short for a header");
    Write("n/held", "f");
    auto manager = Open(2);
    LogCapture quiet(spdlog::level::off);
    EXPECT_EQ(manager->LoadResource("n/broken"), nullptr);
    EXPECT_TRUE(manager->IsNotFound("n/broken"));
    // Makes an entry that holds a null resource although the file exists. It has no object to mark
    // as dirty, so one pass must be enough to leave the path uncached.
    manager->CacheExternalResource("n/held", nullptr);
    manager->DirtyResources("n/*");
    Drain(*manager);
    EXPECT_TRUE(manager->IsNotCached("n/broken"));
    EXPECT_TRUE(manager->IsNotCached("n/held")) << "an entry without a resource is no hit either";
}

TEST_F(Manager, UnloadingByMaskAlsoDropsWhatASidecarDescribes) {
    Write("a/x", "x");
    // Seven bytes are too few for a header, so the type of this file can come only from the
    // sidecar written next to it.
    WriteBytes(mDir / "data/a/y", "plain y");
    WriteBytes(mDir / "data/a/y.meta", R"({"type": "Shader", "version": 0})");
    Write("b/z", "z");
    auto manager = Open();
    for (const char* path : {"a/x", "a/y", "b/z"}) {
        ASSERT_NE(manager->LoadResource(path), nullptr) << path;
    }
    manager->UnloadResources("a/*");
    EXPECT_TRUE(manager->IsNotCached("a/x"));
    EXPECT_TRUE(manager->IsNotCached("a/y")) << "a/y.meta was listed";
    EXPECT_NE(manager->GetCachedResource("b/z"), nullptr);

    // The returned value is 0 for a cached path and for one that was never loaded, so it cannot
    // tell them apart; the raw lookup after it shows that the entry is gone.
    EXPECT_EQ(manager->UnloadResource("b/z"), 0u);
    EXPECT_TRUE(manager->IsNotCached("b/z"));
    EXPECT_EQ(manager->UnloadResource("never"), 0u);
}

TEST_F(Manager, OwnersAndParentArchivesKeepEntriesApart) {
    Write("f", "data");
    auto manager = Open();
    const auto archive = manager->GetArchiveManager()->GetArchives()->at(0);
    const auto plain = manager->LoadResource("f");
    // Path, owner and parent archive together form the cache key, so one file gives three separate
    // resources here, and asking again with equal parts gives the same pointer.
    const auto owned = manager->LoadResource(ResourceIdentifier("f", 7, nullptr));
    const auto parented = manager->LoadResource(ResourceIdentifier("f", 0, archive));
    EXPECT_NE(plain, owned);
    EXPECT_NE(plain, parented);
    EXPECT_NE(owned, parented);
    EXPECT_EQ(manager->LoadResource(ResourceIdentifier("f", 7, nullptr)), owned);
    EXPECT_EQ(manager->GetCachedResource(ResourceIdentifier("f", 0, archive)), parented);
    // Removes the entry of owner 7 only. The plain entry for the same path must survive, or one
    // owner's unload would take away what others still look up.
    manager->UnloadResource(ResourceIdentifier("f", 7, nullptr));
    EXPECT_EQ(manager->GetCachedResource("f"), plain);
    EXPECT_EQ(manager->GetCachedResource(ResourceIdentifier("f", 7, nullptr)), nullptr);
}

TEST_F(Manager, ExternalResourcesWritesAndTheInfoLineOnDestruction) {
    Write("w/file", "old");
    LogCapture log(spdlog::level::info);
    {
        // The inner scope destroys the manager while the log capture is still active, which is
        // what lets the last check see the destructor's line.
        auto manager = Open();
        const auto external = std::make_shared<Shader>(nullptr);
        external->Data = "external";
        manager->CacheExternalResource("ext", external);
        EXPECT_EQ(manager->LoadResource("ext"), external);

        // Caches the old text first. Without this load, reading the new text later would not show
        // that the write also displaced the cached resource.
        ASSERT_NE(manager->LoadResource("w/file"), nullptr);
        const std::string bytes = ShaderFile("new");
        EXPECT_TRUE(manager->WriteResource(ResourceIdentifier("w/file", 0, nullptr),
                                           std::vector<uint8_t>(bytes.begin(), bytes.end()), true));
        EXPECT_EQ(ShaderDataOrNull(manager->LoadResource("w/file")), "new");
        // No archive holds this path, so there is nowhere to write it and the call reports
        // failure.
        EXPECT_FALSE(manager->WriteResource(ResourceIdentifier("no/archive/has/it", 0, nullptr), {1}, false));
        EXPECT_FALSE(log.Contains("destruct ResourceManager"));
    }
    EXPECT_TRUE(log.Contains("[info] destruct ResourceManager"));
}

// A resource whose destructor asks the manager again, as an engine's resource
// that releases others may: the cache lets go of it outside its lock.
class CallsBack : public Resource<void> {
public:
    // Keeps a raw pointer, because the cache owns the resource: a shared pointer back to the
    // manager would form a cycle, and neither would ever be destroyed.
    CallsBack(ResourceManager* manager) : Resource(nullptr), mManager(manager) {}
    // Takes a cache lookup during destruction. If the cache released the resource while holding a
    // non-recursive lock, this call would block on its own thread until the watchdog ends the
    // program.
    ~CallsBack() override { mManager->GetCachedResource("elsewhere"); }
    void* GetPointer() override { return nullptr; }
    size_t GetPointerSize() override { return 0; }

private:
    ResourceManager* mManager;
};

TEST_F(Manager, AResourceReleasedByTheCacheMayCallTheManager) {
    Watchdog watchdog("resource destructors calling the manager");
    auto manager = Open();
    manager->CacheExternalResource("cb", std::make_shared<CallsBack>(manager.get()));
    manager->UnloadResource("cb");
    manager->CacheExternalResource("cb", std::make_shared<CallsBack>(manager.get()));
    // Storing null drops the previous resource just as an unload does, so the replacing road must
    // also run the destructor outside the lock.
    manager->CacheExternalResource("cb", nullptr);
    EXPECT_EQ(manager->GetCachedResource("cb"), nullptr);

    // Still cached when the manager goes: released while the cache is emptied.
    for (const char* path : {"a", "b", "c", "elsewhere"}) {
        // One of the keys is the very path the destructors look up, so a lookup may meet an entry
        // while the cache is being emptied.
        manager->CacheExternalResource(path, std::make_shared<CallsBack>(manager.get()));
    }
    // This is the sole owner, so the manager's destructor runs here and must keep lookups usable
    // until the last of these resources is gone.
    manager.reset();
}

// Holds its load until released, then loads a dependency through the
// manager, as a factory that reads a resource's dependencies does.
class DependentFactory : public ResourceFactoryBinary {
public:
    explicit DependentFactory(ResourceManager* manager) : mManager(manager) {}

    // Signals that it has started, then waits for Release. The inner scope gives up the lock
    // before the nested load, so the factory's own mutex is never held while the manager is
    // called.
    std::shared_ptr<IResource> ReadResource(std::shared_ptr<File>,
                                            std::shared_ptr<ResourceInitData> initData) override {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mStarted = true;
            mChanged.notify_all();
            mChanged.wait(lock, [this]() { return mReleased; });
        }
        auto shader = std::make_shared<Shader>(initData);
        shader->Data = ShaderDataOrNull(mManager->LoadResource("dep"));
        return shader;
    }
    // Waits on a flag and not on the bare notification, so it returns at once when the load
    // started before this call.
    void WaitStarted() {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [this]() { return mStarted; });
    }
    // Sets the flag under the lock, so a release that comes before the worker begins to wait is
    // not lost.
    void Release() {
        const std::lock_guard<std::mutex> lock(mMutex);
        mReleased = true;
        mChanged.notify_all();
    }

private:
    ResourceManager* mManager;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mStarted = false;
    bool mReleased = false;
};

TEST_F(Manager, ALoadStillRunningWhenTheManagerGoesMayUseIt) {
    constexpr uint32_t kDependent = 0x44455044;
    Write("dep", "dependency");
    WriteBytes(mDir / "data/top", Header(0, false, kDependent, 0) + "top");
    auto manager = Open();
    const auto factory = std::make_shared<DependentFactory>(manager.get());
    ASSERT_TRUE(manager->GetResourceLoader()->RegisterResourceFactory(factory, 0, "Dependent", kDependent, 0));

    const auto top = manager->LoadResourceAsync("top");
    // Makes sure the load is running on a worker and not merely queued, since the test is about a
    // load in progress when the manager goes.
    factory->WaitStarted();
    // The thread resets the test's own pointer, so nothing else may touch that variable until the
    // join. The factory's raw pointer stays usable only as long as the destructor waits for the
    // running load.
    std::thread destroyer([&manager]() { manager.reset(); });
    // Long enough for the destructor to be waiting for the pool.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    factory->Release();
    destroyer.join();
    // The future owns its result apart from the manager. The text proves that the nested load of
    // dep still succeeded during destruction, as a failed one would give "<null>".
    EXPECT_EQ(ShaderDataOrNull(top.get()), "dependency");
}

TEST_F(Manager, ALoaderKeptAfterItsManagerNoLongerReachesIt) {
    auto manager = Open();
    // A shared pointer keeps the loader alive past the manager, so it must not rely on the manager
    // still being there.
    const auto loader = manager->GetResourceLoader();
    manager.reset();
    // No manager and no context: no sidecar can be looked for, and the file's own header serves.
    auto file = std::make_shared<File>();
    const std::string bytes = ShaderFile("kept");
    file->Buffer = std::make_shared<std::vector<char>>(bytes.begin(), bytes.end());
    // The file is built by hand and not read through an archive, so its loaded flag has to be set
    // here as well.
    file->IsLoaded = true;
    EXPECT_EQ(ShaderDataOrNull(loader->LoadResource("kept", file)), "kept");
}

TEST_F(Manager, InitOpensTheArchivesAndBuildsThePool) {
    Write("i", "init");
    ResourceManager manager;
    EXPECT_FALSE(manager.IsLoaded());
    manager.Init({mDir / "data"}, {}, 0);
    EXPECT_TRUE(manager.IsLoaded());
    // The expected count is computed from the threads this machine reports, so the check does not
    // depend on where the test runs.
    EXPECT_EQ(static_cast<int32_t>(manager.GetWorkerCount()),
              ResourceManager::CalculateWorkerCount(ResourceManager::ReportedHardwareThreads(), 0));
    EXPECT_EQ(ShaderDataOrNull(manager.LoadResource("i")), "init");
    EXPECT_EQ(manager.GetResourceLoader()->GetResourceType("Shader"), 0x53484144u);
}

// Waiting loads must come back even where the pool cannot serve them.
TEST_F(Manager, WaitingLoadsComeBackWithNoArchiveOrOneWorker) {
    {
        Watchdog watchdog("loads with no archive");
        LogCapture log(spdlog::level::warn);
        ResourceManager empty;
        // The folder does not exist, so the manager stays unloaded. Each waiting call below must
        // then answer with null or an empty list, since a future that is never fulfilled would
        // hang its caller.
        empty.Init({mDir / "nothing-here"}, {}, 0);
        ASSERT_FALSE(empty.IsLoaded());
        EXPECT_EQ(empty.LoadResource("x"), nullptr);
        EXPECT_EQ(empty.LoadResourceAsync("x").get(), nullptr);
        EXPECT_TRUE(empty.LoadResources("*")->empty());
        EXPECT_TRUE(empty.LoadResourcesAsync("*").get()->empty());
        // These two calls return nothing to compare; what counts is that they come back, and that
        // the manager can still be destroyed afterwards.
        empty.DirtyResources("*");
        empty.UnloadResourcesAsync("*");
        EXPECT_EQ(empty.GetResourceRawPointer("x"), nullptr);
    }
    for (int i = 0; i < 40; i++) {
        Write(fmt::format("many/{:02}", i), std::to_string(i));
    }
    // The 41st file, next to 40 good ones. A failed load keeps its place in the list as null, so
    // the size stays 41.
    WriteBytes(mDir / "data/many/broken", "short");
    {
        Watchdog watchdog("folder load on one worker");
        LogCapture log(spdlog::level::off);
        auto manager = Open(2);
        ASSERT_EQ(manager->GetWorkerCount(), 1u);
        const auto all = manager->LoadResources("many/*");
        ASSERT_EQ(all->size(), 41u);
        EXPECT_EQ(std::count(all->begin(), all->end(), nullptr), 1) << "one null entry for the broken file";
        // Several folder loads queued at once, each waiting for its files, on one worker.
        std::vector<std::shared_future<std::shared_ptr<ResourceManager::ResourceList>>> lists;
        // Empties the cache so that the queued folder loads have real work to wait for and are not
        // answered at once.
        manager->UnloadResources("*");
        for (int i = 0; i < 4; i++) {
            lists.push_back(manager->LoadResourcesAsync("many/*", static_cast<int16_t>(i)));
        }
        // Each folder load occupies the only worker while it waits for its files. It can finish
        // only if the waiting thread runs queued tasks itself; otherwise it would wait for work
        // that no thread is free to do.
        for (auto& list : lists) {
            EXPECT_EQ(list.get()->size(), 41u);
        }
    }
    {
        Watchdog watchdog("nested folder loads on three workers");
        LogCapture log(spdlog::level::off);
        auto manager = Open(4);
        ASSERT_EQ(manager->GetWorkerCount(), 3u);
        std::vector<std::shared_future<std::shared_ptr<ResourceManager::ResourceList>>> lists;
        // Eight folder loads for three workers: every worker can be busy with a waiting folder
        // load, so the case of one worker returns in a form where several waiters help at once.
        for (int i = 0; i < 8; i++) {
            lists.push_back(manager->LoadResourcesAsync("many/*", 5));
        }
        const auto direct = manager->LoadResources("many/*");
        for (auto& list : lists) {
            const auto& got = *list.get();
            ASSERT_EQ(got.size(), 41u);
            for (size_t i = 0; i < got.size(); i++) {
                // Comparing by index also requires that each list has the same order; the broken
                // file compares null with null.
                EXPECT_EQ(got[i], (*direct)[i]) << "every list names the same cached resources";
            }
        }
    }
}

TEST_F(Manager, MalformedResourcesFailTheirOwnLoadOnEveryRoad) {
    WriteBytes(mDir / "data/bad.json", Header(0, 0, 0x4A534F4E, 0) + "{ not json");
    WriteBytes(mDir / "data/good.json", Header(0, 0, 0x4A534F4E, 0) + "{\"ok\": true}");
    auto manager = Open();
    LogCapture log;
    EXPECT_EQ(manager->LoadResourceProcess("bad.json"), nullptr);
    EXPECT_TRUE(manager->IsNotFound("bad.json"));
    EXPECT_EQ(manager->LoadResource("bad.json"), nullptr);
    EXPECT_EQ(manager->LoadResourceAsync("bad.json", false, 3).get(), nullptr);
    // The list is filled even though one member fails: the good file must load, and the bad one
    // must appear as null without spoiling the whole result.
    const auto list = manager->LoadResources("*.json");
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(std::count(list->begin(), list->end(), nullptr), 1);
    // Only the first of the four roads parses the text. The later three meet the NotFound entry,
    // so the message appears once.
    EXPECT_EQ(Count(log, "Failed to load resource bad.json: "), 1u) << "a failed load is not tried again";
}

// The frame asks for the same resources at every draw, by path, by hash,
// through the pool and in lists: a load that failed reads the archives once
// on all of these roads, with alternate assets on or off, until an archive is
// added that may hold what failed.
TEST_F(Manager, AFailedLoadIsReadOnceUntilTheArchivesChange) {
    WriteBytes(mDir / "data/bad.json", Header(0, 0, 0x4A534F4E, 0) + "{ not json");
    auto manager = Open();
    LogCapture log;
    // Each entry is one way of asking for the same file, paired with a name that tells which one
    // failed.
    const std::vector<std::pair<std::string, std::function<std::shared_ptr<IResource>()>>> roads = {
        {"process", [&] { return manager->LoadResourceProcess("bad.json"); }},
        {"KVA mark", [&] { return manager->LoadResourceProcess("__KVA__bad.json"); }},
        {"waiting", [&] { return manager->LoadResource("bad.json"); }},
        {"by hash", [&] { return manager->LoadResource(CRC64("bad.json")); }},
        {"async", [&] { return manager->LoadResourceAsync("bad.json", false, 3).get(); }},
        {"list", [&] { return manager->LoadResources("bad*")->at(0); }},
    };
    // Two settings, three frames and six roads make 36 loads. The plain file is still read and
    // parsed once, and turning alternates on adds a single search for alt/bad.json.
    for (const bool alt : {false, true}) {
        manager->SetAltAssetsEnabled(alt);
        for (int frame = 0; frame < 3; frame++) {
            for (const auto& [road, load] : roads) {
                EXPECT_EQ(load(), nullptr) << road;
            }
        }
    }
    EXPECT_EQ(Count(log, "Loaded File bad.json on ResourceManager"), 1u);
    EXPECT_EQ(Count(log, "Failed to load resource bad.json: "), 1u);
    EXPECT_EQ(Count(log, "Could not load File alt/bad.json in ResourceManager"), 1u);

    WriteBytes(mDir / "mod/bad.json", Header(0, 0, 0x4A534F4E, 0) + "{\"ok\": true}");
    // Adding an archive has to forget remembered misses, or the NotFound entry would hide the good
    // file. Alternates are still on here, so the load looks for alt/bad.json first and then falls
    // back to the plain path.
    ASSERT_NE(manager->GetArchiveManager()->AddArchive(mDir / "mod"), nullptr);
    EXPECT_NE(manager->LoadResource("bad.json"), nullptr) << "the added archive is read";
}

// What an image decodes to counts against the budget of the archive it is
// in, judged from its header before it is decoded: 2 KB files of 4096 x 4096
// pixels decode to 64 MiB each, and past the first the archive's images are
// refused with one line each, while another archive keeps a budget of its own.
TEST_F(Manager, DecodedImagesCountAgainstTheirArchivesBudget) {
    // The scanlines are all zero and deflate to very little, which gives a tiny file with a huge
    // decoded size: 4096 x 4096 pixels at 4 bytes each are 67108864 bytes.
    const std::string image = PngFiles::Png(
        {4096, 4096, 1, 0, 0}, PngFiles::Deflate(std::string(PngFiles::ScanlineBytes({4096, 4096, 1, 0, 0}), '\0')));
    ASSERT_LT(image.size(), 4096u);
    for (const char* path : {"data/a.png", "data/b.png", "data/c.png", "mod/d.png"}) {
        WriteBytes(mDir / path, image);
    }
    auto manager = Open(1);
    ASSERT_NE(manager->GetArchiveManager()->AddArchive(mDir / "mod"), nullptr);
    manager->GetResourceLoader()->RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryGuiTextureV0>(), 0,
                                                          "GuiTexture", kGuiTextureType, 0);
    // A PNG file has no resource header and there is no sidecar here, so the caller supplies the
    // type that selects the factory.
    const auto asImage = [](const std::string& path) {
        auto initData = std::make_shared<ResourceInitData>();
        initData->Path = path;
        initData->Type = kGuiTextureType;
        return initData;
    };
    LogCapture log;
    const auto first = manager->LoadResource("a.png", false, asImage("a.png"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<GuiTexture>(first)->Metadata.Width, 4096);
    for (const char* refused : {"b.png", "c.png"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(manager->LoadResource(refused, false, asImage(refused)), nullptr);
        // The first image has used the whole budget, so one more of the same size is too many. The
        // line for c.png names the same total as the one for b.png: a refused image adds nothing
        // to what was counted.
        const std::string line = fmt::format("Entry {} of archive {} decodes to 67108864 bytes; with the 67108864 "
                                             "its archive's entries have decoded to, more than the 67108864 they "
                                             "may make; it is not loaded",
                                             refused, mDir / "data");
        EXPECT_EQ(Count(log, line), 1u) << log.Text();
    }
    EXPECT_NE(manager->LoadResource("d.png", false, asImage("d.png")), nullptr) << "a budget of its own";
}

// Each alias of an entry is a resource of its own, with a tree of its own:
// what each makes counts against the budget of its sidecar's archive, the
// first alias's as the next one's. A JSON text of 1 MiB of empty arrays
// counts some 40 MB, and its archive's budget of some 67 MiB holds one.
TEST_F(Manager, EachAliasCountsWhatItMakesAgainstItsArchivesBudget) {
    std::string text = "[[]";
    // Each step adds three bytes and one empty array, so 1 MiB of text holds about 350000 arrays,
    // and the tree weighs far more than the text.
    while (text.size() < (1u << 20)) {
        text += ",[]";
    }
    text += "]";
    WriteBytes(mDir / "data/t.json", text);
    for (const std::string alias : {"a", "b"}) {
        // Neither alias has a file of its own; the sidecar sends both to t.json but leaves them as
        // separate cache entries.
        WriteBytes(mDir / ("data/" + alias + ".meta"), R"({"path": "t.json", "type": "Json", "version": 0})");
    }
    auto manager = Open(1);
    LogCapture log;
    EXPECT_NE(manager->LoadResource("a"), nullptr) << log.Text();
    // The second tree would bring the count to some 80 MB, beyond the 67 MiB allowed. If aliases
    // shared one count for their common file, this load would pass.
    EXPECT_EQ(manager->LoadResource("b"), nullptr) << "a second copy of the tree";
    EXPECT_EQ(Count(log, fmt::format("Entry b of archive {} decodes to", mDir / "data")), 1u) << log.Text();
}

TEST(ThreadPool, WorkersHaveTheRuntimesSignalStack) {
    const size_t expected = RuntimeSignalStackSize();
    // Rules out a comparison of zero with zero, which would pass without any signal stack on the
    // workers.
    ASSERT_GT(expected, 0u);
    ThreadPool pool(2);
    std::vector<std::shared_future<size_t>> sizes;
    for (int i = 0; i < 4; i++) {
        // The size is read inside the task because a signal stack belongs to a thread; asking from
        // the test's thread would say nothing about the workers.
        sizes.push_back(pool.Submit(0, [] { return CurrentSignalStackSize(); }));
    }
    for (const auto& size : sizes) {
        EXPECT_EQ(size.get(), expected) << "a stack overflow on a worker is reported";
    }
}

TEST(ThreadPool, HighestPriorityFirstAndExceptionsReachTheFuture) {
    Watchdog watchdog("thread pool ordering");
    ThreadPool pool(1);
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::vector<int> order;
    // Without the gate the lone worker could run each task as soon as it is submitted, and the
    // order would say nothing about priorities.
    auto blocker = pool.Submit(0, [gate]() { gate.wait(); });
    std::vector<std::shared_future<void>> done;
    for (int16_t priority : {-5, 0, 7, 32767, 7, -32768}) {
        // The vector needs no lock: one worker does all the writing, and the test reads it only
        // after each of these futures has been waited for. The outermost priorities are the limits
        // of int16_t.
        done.push_back(pool.Submit(priority, [&order, priority]() { order.push_back(priority); }));
    }
    // Its priority places it between 7 and 0, so tasks remain behind it. Their completion shows
    // that a throwing task does not end the worker.
    auto failing = pool.Submit(1, []() -> int { throw std::runtime_error("task failed"); });
    release.set_value();
    for (auto& d : done) {
        d.get();
    }
    // The two tasks of priority 7 record the same value, so this does not check the order between
    // equals.
    EXPECT_EQ(order, (std::vector<int>{32767, 7, 7, 0, -5, -32768}));
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(ThreadPool, APausedPoolDropsItsTasksAndAWaiterCanRunThem) {
    std::shared_future<int> dropped;
    {
        ThreadPool pool(2);
        pool.Pause();
        auto ran = pool.Submit(0, []() { return 5; });
        // The paused workers take nothing, so the task runs on the calling thread, inside this
        // call. The result is therefore ready for the get that follows.
        EXPECT_TRUE(pool.RunPendingTask()) << "a waiter may run a task of a paused pool itself";
        EXPECT_EQ(ran.get(), 5);
        EXPECT_FALSE(pool.RunPendingTask());
        // Running a task on behalf of the pool does not turn the calling thread into one of its
        // workers.
        EXPECT_FALSE(pool.IsWorkerThread());
        // Still queued when the scope ends, because the pool is paused and no one runs it. The
        // future is declared outside the scope so that it outlives the pool.
        dropped = pool.Submit(0, []() { return 6; });
    }
    try {
        // Destroying the unrun task breaks its promise, so the waiter gets an exception instead of
        // blocking forever. Had the pool run the task on its way out, the value 6 would arrive and
        // the next line would fail the test.
        dropped.get();
        ADD_FAILURE() << "a dropped task gave a value";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
}
