#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <spdlog/spdlog.h>

#include "vorn/Context.h"
#include "vorn/bridge/ResourceBridge.h"
#include "vorn/resource/IdentifierHash.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/utils/CRC64.h"

// operator delete pairs with the malloc of operator new below.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts every allocation, so that the hit benchmarks can show they make none.
namespace {
std::atomic<uint64_t> gAllocations = 0;
}

void* operator new(size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

constexpr int kCachedCount = 1000;
constexpr int kBulkCount = 10000;

std::string PathOf(int i) {
    // Longer than a short-string buffer, as real resource paths are.
    return "objects/gameplay_keep/textures/item_" + std::to_string(i);
}

// A zip written by Python holding `count` small shader resources, made once per run.
const std::string& Archive(int count) {
    static std::string made[2];
    std::string& path = made[count == kBulkCount ? 1 : 0];
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path() / ("qnz-bench-res-" + std::to_string(count) + ".k2a")).string();
        const std::string command =
            "/usr/bin/python3 -c 'import sys, zipfile\n"
            "h = bytes(4) + (0x53484144).to_bytes(4, \"little\") + bytes(56)\n"
            "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
            "    for i in range(int(sys.argv[2])):\n"
            "        z.writestr(\"objects/gameplay_keep/textures/item_%d\" % i, h + b\"small body %d\" % i)\n' " +
            path + " " + std::to_string(count);
        if (std::system(command.c_str()) != 0) {
            std::abort();
        }
    }
    return path;
}

std::shared_ptr<Vorn::ResourceManager> OpenManager(int count) {
    spdlog::set_level(spdlog::level::warn);
    auto archives = std::make_shared<Vorn::ArchiveManager>();
    archives->Init({Archive(count)});
    return std::make_shared<Vorn::ResourceManager>(archives, 0);
}

std::vector<std::string> Paths(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; i++) {
        paths.push_back(PathOf(i));
    }
    return paths;
}

// The 10k loads run long enough for several passes (MinTime below), so their
// time is the mean of warm passes; the first pass, which also faults in the
// archive and fills the allocator, is reported on its own as "first_pass_ms".
class FirstPass {
public:
    void Start() { mStart = std::chrono::steady_clock::now(); }
    void Stop(benchmark::State& state) {
        if (!mDone) {
            mDone = true;
            state.counters["first_pass_ms"] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mStart).count();
        }
    }

private:
    std::chrono::steady_clock::time_point mStart;
    bool mDone = false;
};
constexpr double kBulkMinTime = 3.0;

void ReportAllocations(benchmark::State& state, uint64_t before) {
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations()));
}

// A cached resource by path, round robin over 1000 of them; the argument switches alternate assets on.
void BM_CachedHitByPath(benchmark::State& state) {
    auto manager = OpenManager(kCachedCount);
    const auto paths = Paths(kCachedCount);
    manager->LoadResources("*");
    manager->SetAltAssetsEnabled(state.range(0) != 0);
    for (const auto& p : paths) {
        manager->LoadResource(p);
    }
    size_t i = 0;
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager->LoadResource(paths[i]));
        i = i + 1 == paths.size() ? 0 : i + 1;
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_CachedHitByPath)->Arg(0)->Arg(1);

// The road a hit by path took before: the cache entry copied out under the
// lock, then the resource copied out of the copy.
class OldFormManager : public Vorn::ResourceManager {
public:
    using Vorn::ResourceManager::ResourceManager;
    std::shared_ptr<Vorn::IResource> OldHit(const std::string& path) { return GetCachedResource(CheckCache(path)); }
};

// With alternate assets on (argument 1) it also shows the road of a lock per
// lookup: the "alt/" twin under one lock, then the path under another.
void BM_CachedHitByPath_OldForm(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    auto archives = std::make_shared<Vorn::ArchiveManager>();
    archives->Init({Archive(kCachedCount)});
    auto manager = std::make_shared<OldFormManager>(archives, 0);
    const auto paths = Paths(kCachedCount);
    manager->LoadResources("*");
    manager->SetAltAssetsEnabled(state.range(0) != 0);
    for (const auto& p : paths) {
        manager->LoadResource(p);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager->OldHit(paths[i]));
        i = i + 1 == paths.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_CachedHitByPath_OldForm)->Arg(0)->Arg(1);

// The floor of a hit by path: a locked map from path to resource.
void BM_Reference_LockedPathMap(benchmark::State& state) {
    auto manager = OpenManager(kCachedCount);
    std::unordered_map<std::string, std::shared_ptr<Vorn::IResource>> map;
    const auto paths = Paths(kCachedCount);
    for (const auto& p : paths) {
        map.emplace(p, manager->LoadResource(p));
    }
    std::mutex mutex;
    size_t i = 0;
    for (auto _ : state) {
        std::shared_ptr<Vorn::IResource> hit;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            const auto it = map.find(paths[i]);
            if (it != map.end()) {
                hit = it->second;
            }
        }
        benchmark::DoNotOptimize(hit);
        i = i + 1 == paths.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_Reference_LockedPathMap);

// A hit's key hash over the benchmark's paths: the byte-wise identifier hash
// the cache used before beside the standard library's string hash it uses now.
void BM_CacheKeyHash_OldForm(benchmark::State& state) {
    const auto paths = Paths(kCachedCount);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vorn::IdentifierHash(paths[i], 0, nullptr));
        i = i + 1 == paths.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_CacheKeyHash_OldForm);

void BM_CacheKeyHash_StringHash(benchmark::State& state) {
    const auto paths = Paths(kCachedCount);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::hash<std::string_view>{}(paths[i]));
        i = i + 1 == paths.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_CacheKeyHash_StringHash);

void BM_CachedHitByHash(benchmark::State& state) {
    auto manager = OpenManager(kCachedCount);
    std::vector<uint64_t> hashes;
    for (const auto& p : Paths(kCachedCount)) {
        hashes.push_back(CRC64(p.c_str()));
    }
    manager->LoadResources("*");
    size_t i = 0;
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager->GetResourceRawPointer(hashes[i]));
        i = i + 1 == hashes.size() ? 0 : i + 1;
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_CachedHitByHash);

// The road a hit by hash took before the index: the archives' path for the
// hash, then the cache by that path (hashed once more).
void BM_CachedHitByHash_OldForm(benchmark::State& state) {
    auto manager = OpenManager(kCachedCount);
    const auto archives = manager->GetArchiveManager();
    std::vector<uint64_t> hashes;
    for (const auto& p : Paths(kCachedCount)) {
        hashes.push_back(CRC64(p.c_str()));
    }
    manager->LoadResources("*");
    size_t i = 0;
    for (auto _ : state) {
        const std::string* path = archives->HashToString(hashes[i]);
        benchmark::DoNotOptimize(manager->GetResourceRawPointer(manager->LoadResource(*path)));
        i = i + 1 == hashes.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_CachedHitByHash_OldForm);

// The floor: a locked map from hash to resource, with the reference the hit hands out.
void BM_Reference_LockedHashMap(benchmark::State& state) {
    auto manager = OpenManager(kCachedCount);
    std::unordered_map<uint64_t, std::shared_ptr<Vorn::IResource>> map;
    std::vector<uint64_t> hashes;
    for (const auto& p : Paths(kCachedCount)) {
        hashes.push_back(CRC64(p.c_str()));
        map.emplace(hashes.back(), manager->LoadResource(p));
    }
    std::mutex mutex;
    size_t i = 0;
    for (auto _ : state) {
        std::shared_ptr<Vorn::IResource> hit;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            const auto it = map.find(hashes[i]);
            if (it != map.end()) {
                hit = it->second;
            }
        }
        benchmark::DoNotOptimize(hit->GetRawPointer());
        i = i + 1 == hashes.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_Reference_LockedHashMap);

// The display-list road: the exported ResourceGetDataByCrc through the active context.
void BM_ExportGetDataByCrc(benchmark::State& state) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    Vorn::Context* context = Vorn::Context::CreateUninitializedInstance("bench-resources", "b", "bench-resources.json");
    context->InitConfiguration();
    context->InitResourceManager({Archive(kCachedCount)}, {}, 0, false);
    spdlog::set_level(spdlog::level::warn);
    std::vector<uint64_t> hashes;
    for (const auto& p : Paths(kCachedCount)) {
        hashes.push_back(CRC64(p.c_str()));
    }
    ResourceLoadDirectory("*");
    size_t i = 0;
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ResourceGetDataByCrc(hashes[i]));
        i = i + 1 == hashes.size() ? 0 : i + 1;
    }
    ReportAllocations(state, before);
    Vorn::Context::DestroyInstance();
    std::filesystem::current_path(old);
}
BENCHMARK(BM_ExportGetDataByCrc);

// The frame thread's road: LoadResourceProcess by path on a cached resource.
void BM_CachedHitProcess(benchmark::State& state) {
    auto manager = OpenManager(kCachedCount);
    const auto paths = Paths(kCachedCount);
    manager->LoadResources("*");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager->LoadResourceProcess(paths[i]));
        i = i + 1 == paths.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_CachedHitProcess);

// 10,000 small resources through the pool, from an empty cache each time.
void BM_LoadThroughPool10k(benchmark::State& state) {
    auto manager = OpenManager(kBulkCount);
    state.counters["workers"] = static_cast<double>(manager->GetWorkerCount());
    FirstPass first;
    for (auto _ : state) {
        state.PauseTiming();
        manager->UnloadResources("*");
        state.ResumeTiming();
        first.Start();
        const auto loaded = manager->LoadResources("*");
        first.Stop(state);
        if (loaded->size() != kBulkCount) {
            state.SkipWithError("not every resource loaded");
        }
    }
    state.SetItemsProcessed(state.iterations() * kBulkCount);
}
BENCHMARK(BM_LoadThroughPool10k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kBulkMinTime);

// The same resources one after another on the calling thread.
void BM_LoadOnCallingThread10k(benchmark::State& state) {
    auto manager = OpenManager(kBulkCount);
    const auto paths = Paths(kBulkCount);
    FirstPass first;
    for (auto _ : state) {
        state.PauseTiming();
        manager->UnloadResources("*");
        state.ResumeTiming();
        first.Start();
        for (const auto& p : paths) {
            benchmark::DoNotOptimize(manager->LoadResourceProcess(p));
        }
        first.Stop(state);
    }
    state.SetItemsProcessed(state.iterations() * kBulkCount);
}
BENCHMARK(BM_LoadOnCallingThread10k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kBulkMinTime);

// The floor: the same files read straight from the archive manager in a loop.
void BM_DirectArchiveReads10k(benchmark::State& state) {
    auto manager = OpenManager(kBulkCount);
    const auto archives = manager->GetArchiveManager();
    const auto paths = Paths(kBulkCount);
    FirstPass first;
    for (auto _ : state) {
        first.Start();
        for (const auto& p : paths) {
            benchmark::DoNotOptimize(archives->LoadFile(p));
        }
        first.Stop(state);
    }
    state.SetItemsProcessed(state.iterations() * kBulkCount);
}
BENCHMARK(BM_DirectArchiveReads10k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kBulkMinTime);

// The floor for parallel reads: the same files read straight from the archive
// manager by as many threads as the pool has workers, each taking a slice.
void BM_DirectArchiveReadsThreaded10k(benchmark::State& state) {
    auto manager = OpenManager(kBulkCount);
    const auto archives = manager->GetArchiveManager();
    const auto paths = Paths(kBulkCount);
    const size_t threadCount = manager->GetWorkerCount();
    FirstPass first;
    for (auto _ : state) {
        first.Start();
        std::vector<std::thread> threads;
        for (size_t t = 0; t < threadCount; t++) {
            threads.emplace_back([&, t]() {
                for (size_t i = t; i < paths.size(); i += threadCount) {
                    benchmark::DoNotOptimize(archives->LoadFile(paths[i]));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        first.Stop(state);
    }
    state.SetItemsProcessed(state.iterations() * kBulkCount);
}
BENCHMARK(BM_DirectArchiveReadsThreaded10k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kBulkMinTime);

} // namespace
