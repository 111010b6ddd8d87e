/*
 * Stresses one ResourceManager from eight threads that pick random operations on 72 shader files,
 * a third of them in each of a zip, an MPQ and a folder. Because a file's text is its own path,
 * each checked load can be verified without shared bookkeeping, and failures are added to one
 * atomic counter that is read after the threads are joined. Once they are done, a single thread
 * loads every path again, and sixteen asynchronous loads of one path then have to leave one cached
 * object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include <spdlog/spdlog.h>

#include "vorn/resource/LoaderTestHelpers.h"
#include "vorn/resource/ResourceTestHelpers.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/type/Shader.h"
#include "vorn/utils/CRC64.h"

// Many threads loading, unloading and dirtying one manager's resources from a
// zip, an MPQ and a folder at once. Run under ThreadSanitizer as well
// (scripts/test builds this program alone for that).
using namespace Vorn;
using namespace ResourceTest;
using namespace LoaderTest;

namespace {

constexpr int kFilesPerArchive = 24;

std::string ShaderFile(const std::string& text) {
    return Header(0, false, 0x53484144, 0) + text;
}

// Each file's text is its own path, so a mixed-up load shows.
bool Holds(const std::shared_ptr<IResource>& resource, const std::string& path) {
    // The cast also gives null for a null resource, so a failed load counts as wrong just as a
    // mixed-up one does.
    const auto shader = std::dynamic_pointer_cast<Shader>(resource);
    return shader != nullptr && shader->Data == path;
}

} // namespace

TEST(ResourceThreads, LoadsUnloadsAndDirtyingAtOnceStayConsistent) {
    TempFolder dir;
    std::vector<std::string> paths;
    std::vector<ZipEntry> zip;
    std::vector<std::pair<std::string, std::string>> mpq;
    for (int i = 0; i < kFilesPerArchive; i++) {
        const std::string z = "zip/" + std::to_string(i);
        const std::string m = "mpq/" + std::to_string(i);
        const std::string f = "dir/" + std::to_string(i);
        zip.push_back({z, ShaderFile(z)});
        mpq.emplace_back(m, ShaderFile(m));
        WriteBytes(dir / ("loose/" + f), ShaderFile(f));
        paths.insert(paths.end(), {z, m, f});
    }
    // The alternative copy of zip/0 carries the same text as the plain one, so Holds gives the
    // same answer whether alternative assets are on or off at the moment of the load.
    zip.push_back({"alt/zip/0", ShaderFile("zip/0")});
    MakeZip(dir / "a.k2a", zip);
    MakeMpq(dir / "b.kva", mpq);

    spdlog::set_level(spdlog::level::warn);
    auto archives = std::make_shared<ArchiveManager>();
    archives->Init({dir / "a.k2a", dir / "b.kva", dir / "loose"});
    ASSERT_EQ(archives->GetArchives()->size(), 3u);
    // Four workers whatever the machine, so that the pool is really shared.
    auto manager = std::make_shared<ResourceManager>(archives, 0, 5);

    Watchdog watchdog("concurrent loads", std::chrono::seconds(120));
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        // t is captured by value because the loop goes on changing it while the threads start; the
        // rest is shared by reference and outlives them through the joins below.
        threads.emplace_back([&, t]() {
            // Seeded with the thread's index, so each thread draws the same operations in every
            // run and only their interleaving differs.
            std::mt19937 random(static_cast<uint32_t>(t));
            for (int i = 0; i < 300; i++) {
                const std::string& path = paths[random() % paths.size()];
                switch (random() % 10) {
                case 0:
                    manager->UnloadResource(path);
                    break;
                case 1:
                    if (auto resource = manager->GetCachedResource(path)) {
                        resource->Dirty();
                    }
                    break;
                case 2:
                    manager->DirtyResources(path.substr(0, 4) + "*");
                    break;
                case 3:
                    wrong +=
                        Holds(manager->LoadResourceAsync(path, false, static_cast<int16_t>(i)).get(), path) ? 0 : 1;
                    break;
                case 4:
                    wrong += Holds(manager->LoadResourceProcess(path), path) ? 0 : 1;
                    break;
                case 5:
                    // The raw pointer is only compared with null. It keeps nothing alive, and
                    // another thread may unload the resource at once, so it must not be read
                    // through.
                    wrong += manager->GetResourceRawPointer(CRC64(path.c_str())) != nullptr ? 0 : 1;
                    break;
                case 6:
                    if (i % 30 == 0) {
                        const auto list = manager->LoadResources(path.substr(0, 4) + "*");
                        wrong += list->size() == kFilesPerArchive ? 0 : 1;
                    }
                    break;
                case 7:
                    // The mask takes in 1 and 10 to 19, that is 11 of the 24 files.
                    manager->UnloadResourcesAsync(path.substr(0, 4) + "1*", 2);
                    break;
                default:
                    wrong += Holds(manager->LoadResource(path), path) ? 0 : 1;
                    break;
                }
                // Only thread 0 flips the setting, since reading it and writing it back are two
                // steps that a second writer could come between. It does so at i = 0, 50, ... 250.
                if (t == 0 && i % 50 == 0) {
                    manager->SetAltAssetsEnabled(!manager->IsAltAssetsEnabled());
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);

    manager->SetAltAssetsEnabled(false);
    for (const auto& path : paths) {
        EXPECT_TRUE(Holds(manager->LoadResource(path, true), path)) << path;
    }
    // Two loads racing for one path end with one cached object for both.
    manager->UnloadResources("*");
    std::vector<std::shared_future<std::shared_ptr<IResource>>> racing;
    for (int i = 0; i < 16; i++) {
        racing.push_back(manager->LoadResourceAsync("zip/5", true, 1));
    }
    // All sixteen futures are waited for before the cache is asked, so no load is still on its way
    // when the cached object is picked for comparison.
    const auto cached = [&]() {
        for (auto& f : racing) {
            f.get();
        }
        return manager->GetCachedResource("zip/5", true);
    }();
    EXPECT_TRUE(Holds(cached, "zip/5"));
    EXPECT_EQ(manager->LoadResource("zip/5", true), cached);
}
