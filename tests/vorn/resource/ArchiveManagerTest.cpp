#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/Descriptors.h"
#include "support/LogCapture.h"
#include "ArchiveTestHelpers.h"
#include "ResourceTestHelpers.h"
#include "vorn/resource/archive/Archive.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/archive/FolderArchive.h"
#include "vorn/resource/archive/K2aArchive.h"

using namespace Vorn;
using namespace ResourceTest;

namespace {

std::vector<std::string> Sorted(const std::shared_ptr<std::vector<std::string>>& list) {
    std::vector<std::string> copy = *list;
    std::sort(copy.begin(), copy.end());
    return copy;
}

std::string Served(ArchiveManager& manager, const std::string& path) {
    const auto file = manager.LoadFile(path);
    return file == nullptr ? "<null>" : ToString(*file->Buffer);
}

// Keeps the working folder of the test process for the duration of a test.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& path) : mOld(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingFolder() { std::filesystem::current_path(mOld); }

private:
    std::filesystem::path mOld;
};

} // namespace

TEST(ArchiveManager, LaterArchivesOverrideEarlierOnesAndFolderArchivesComeSorted) {
    TempFolder dir;
    MakeZip(dir / "main.k2a", {{"shared.bin", "main"}, {"main/only.bin", "m", "stored"}});
    // Written in reverse name order; the listing order of the file system must not matter.
    MakeZip(dir / "mods/b.ZIP", {{"shared.bin", "from b"}, {"ui/b.png", "b"}});
    MakeZip(dir / "mods/a.k2a", {{"shared.bin", "from a"}, {"a.png", "a", "bzip2"}});
    WriteBytes(dir / "mods/loose.bin", "not served");

    LogCapture log;
    ArchiveManager manager;
    manager.Init({dir / "main.k2a", dir / "mods"});
    const auto archives = manager.GetArchives();
    ASSERT_EQ(archives->size(), 3u) << log.Text();
    EXPECT_EQ((*archives)[0]->GetPath(), dir / "main.k2a");
    EXPECT_EQ((*archives)[1]->GetPath(), dir / "mods/a.k2a");
    EXPECT_EQ((*archives)[2]->GetPath(), dir / "mods/b.ZIP") << "extensions compare without case";
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ((*archives)[i]->GetPriority(), i);
    }
    EXPECT_EQ(Served(manager, "shared.bin"), "from b");
    EXPECT_EQ(manager.GetFilePriority("shared.bin"), 2);
    EXPECT_EQ(manager.GetArchiveFromFile("main/only.bin"), (*archives)[0]);
    EXPECT_EQ(Served(manager, "main/only.bin"), "m");
    EXPECT_FALSE(manager.HasFile("loose.bin")) << "a folder with archive files is not a folder archive";
    EXPECT_TRUE(manager.IsLoaded());

    // Every indexed path hashes as an independent CRC-64 says.
    const auto listed = manager.ListFiles("");
    for (const std::string& path : *listed) {
        const uint64_t hash = ReferenceCrc64(path);
        ASSERT_NE(manager.HashToString(hash), nullptr) << path;
        EXPECT_EQ(*manager.HashToString(hash), path);
        EXPECT_STREQ(manager.HashToCString(hash), path.c_str());
        EXPECT_TRUE(manager.HasFile(hash));
    }
    EXPECT_EQ(Sorted(manager.ListFiles("")),
              (std::vector<std::string>{"a.png", "main/only.bin", "shared.bin", "ui/b.png"}));
    EXPECT_EQ(Sorted(manager.ListFiles({"*.png"}, {"ui/*"})), std::vector<std::string>{"a.png"});
    EXPECT_EQ(Sorted(manager.ListDirectories("*")), (std::vector<std::string>{"main", "ui"}));
}

TEST(ArchiveManager, FoldersWithoutArchivesAreFolderArchives) {
    TempFolder dir;
    WriteBytes(dir / "loose/a.bin", "a");
    WriteBytes(dir / "loose/sub/b.bin", "b");
    std::filesystem::create_directories(dir / "mods.v2");
    WriteBytes(dir / "mods.v2/x.bin", "x");

    LogCapture log;
    ArchiveManager manager;
    manager.Init({dir / "loose", dir / "mods.v2", dir / "missing", ""});
    const auto archives = manager.GetArchives();
    ASSERT_EQ(archives->size(), 1u) << log.Text();
    EXPECT_NE(std::dynamic_pointer_cast<FolderArchive>((*archives)[0]), nullptr);
    EXPECT_EQ(Served(manager, "sub/b.bin"), "b");
    EXPECT_TRUE(log.Contains("File extension \".v2\" not recognized, trying to create an k2a archive.")) << log.Text();
    EXPECT_TRUE(log.Contains("Attempting to add unloaded Archive at " + (dir / "mods.v2"))) << log.Text();
    EXPECT_TRUE(log.Contains("The archive at path " + (dir / "missing") + " does not exist")) << log.Text();
    EXPECT_TRUE(log.Contains("No archive path supplied")) << log.Text();
}

TEST(ArchiveManager, TheWorkingFolderAsDotIsAFolderArchive) {
    TempFolder dir;
    WriteBytes(dir / "here.bin", "here");
    WorkingFolder cwd(dir.Path());
    ArchiveManager manager;
    manager.Init({"."});
    const auto archives = manager.GetArchives();
    ASSERT_EQ(archives->size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<FolderArchive>((*archives)[0]), nullptr);
    EXPECT_EQ(Served(manager, "here.bin"), "here");
}

TEST(ArchiveManager, SamePathTwiceIsListedTwice) {
    TempFolder dir;
    WriteBytes(dir / "p/a.bin", "a");
    ArchiveManager manager;
    manager.Init({dir / "p", dir / "p"});
    const auto archives = manager.GetArchives();
    ASSERT_EQ(archives->size(), 2u);
    EXPECT_EQ((*archives)[1]->GetPriority(), 1);
    EXPECT_EQ(manager.GetArchiveFromFile("a.bin"), (*archives)[1]);
}

TEST(ArchiveManager, AcceptedGameVersions) {
    TempFolder dir;
    WriteBytes(dir / "three/version", std::string("\0\3\0\0\0", 5));
    WriteBytes(dir / "four/version", std::string("\0\4\0\0\0", 5));
    WriteBytes(dir / "none/x.bin", "x");
    {
        LogCapture log;
        ArchiveManager manager;
        manager.Init({dir / "three", dir / "four", dir / "none"}, {3});
        ASSERT_EQ(manager.GetArchives()->size(), 1u);
        EXPECT_EQ(manager.GetArchives()->front()->GetPath(), dir / "three");
        EXPECT_TRUE(log.Contains("Attempting to load Archive \"" + (dir / "four") + "\" with invalid version 4"))
            << log.Text();
        EXPECT_TRUE(log.Contains("Attempting to add Archive at " + (dir / "none") +
                                 " with invalid Game Version 4294967295 to Archive Manager"))
            << log.Text();
        EXPECT_TRUE(manager.IsGameVersionValid(3));
        EXPECT_FALSE(manager.IsGameVersionValid(4));
    }
    ArchiveManager all;
    all.Init({dir / "three", dir / "four", dir / "none"});
    EXPECT_EQ(all.GetArchives()->size(), 3u);
    EXPECT_EQ(all.GetGameVersions(), (std::vector<uint32_t>{3, 4}));
    EXPECT_TRUE(all.IsGameVersionValid(12345));
}

TEST(ArchiveManager, LookupsOfMissingFiles) {
    TempFolder dir;
    WriteBytes(dir / "p/a.bin", "a");
    ArchiveManager manager;
    manager.Init({dir / "p"});
    EXPECT_FALSE(manager.HasFile("b.bin"));
    EXPECT_EQ(manager.LoadFile("b.bin"), nullptr);
    EXPECT_FALSE(manager.HasFile("b.bin"));
    EXPECT_EQ(manager.LoadFile(""), nullptr);
    EXPECT_EQ(manager.LoadFile(uint64_t{12345}), nullptr);
    EXPECT_EQ(manager.HashToString(12345), nullptr);
    EXPECT_EQ(manager.HashToCString(12345), nullptr);
    EXPECT_EQ(manager.GetFilePriority("b.bin"), -1);
    EXPECT_EQ(manager.GetArchiveFromFile("b.bin"), nullptr);
    EXPECT_FALSE(manager.HasFile("A.bin")) << "paths are never folded";
}

TEST(ArchiveManager, RemoveArchiveReloadsTheRestInOrder) {
    TempFolder dir;
    WriteBytes(dir / "one/d1/a.bin", "1");
    WriteBytes(dir / "two/d2/a.bin", "2");
    WriteBytes(dir / "three/d3/a.bin", "3");
    WriteBytes(dir / "three/d1/a.bin", "3");
    ArchiveManager manager;
    manager.Init({dir / "one", dir / "two", dir / "three"});
    EXPECT_EQ(Served(manager, "d1/a.bin"), "3");

    EXPECT_EQ(manager.RemoveArchive(dir / "nowhere"), 0u);
    EXPECT_EQ(manager.GetArchives()->size(), 3u);

    WriteBytes(dir / "one/late.bin", "picked up by the reload");
    EXPECT_EQ(manager.RemoveArchive(dir / "three"), 1u);
    const auto archives = manager.GetArchives();
    ASSERT_EQ(archives->size(), 2u);
    EXPECT_EQ((*archives)[0]->GetPath(), dir / "one");
    EXPECT_EQ((*archives)[1]->GetPriority(), 1);
    EXPECT_EQ(Served(manager, "d1/a.bin"), "1");
    EXPECT_FALSE(manager.HasFile("d3/a.bin"));
    EXPECT_TRUE(manager.HasFile("late.bin"));
    EXPECT_EQ(Sorted(manager.ListDirectories("*")), (std::vector<std::string>{"d1", "d2", "d3"}))
        << "the directory set only grows";

    EXPECT_EQ(manager.RemoveArchive((*archives)[0]), 1u);
    EXPECT_EQ(manager.GetArchives()->front()->GetPriority(), 0);

    manager.SetArchives(nullptr);
    EXPECT_FALSE(manager.IsLoaded());
    EXPECT_FALSE(manager.HasFile("d2/a.bin"));

    auto again = std::make_shared<std::vector<std::shared_ptr<Archive>>>(*archives);
    manager.SetArchives(again);
    EXPECT_EQ(manager.GetArchives()->size(), 2u);
    EXPECT_EQ(Served(manager, "d2/a.bin"), "2");
}

TEST(ArchiveManager, WriteFileIndexesThePathInTheManager) {
    TempFolder dir;
    WriteBytes(dir / "p/a.bin", "a");
    ArchiveManager manager;
    manager.Init({dir / "p"});
    EXPECT_FALSE(manager.WriteFile(nullptr, "x.bin", {1}));
    const auto archive = manager.GetArchives()->front();
    ASSERT_TRUE(manager.WriteFile(archive, "new/x.bin", {'x'}));
    EXPECT_TRUE(manager.HasFile("new/x.bin"));
    EXPECT_FALSE(archive->HasFile("new/x.bin"));
    EXPECT_EQ(Served(manager, "new/x.bin"), "x");
    EXPECT_EQ(*manager.HashToString(ReferenceCrc64("new/x.bin")), "new/x.bin");
    EXPECT_FALSE(manager.WriteFile(archive, "../out.bin", {'x'}));
}

TEST(ArchiveManager, EachManagerResolvesHashesInItsOwnIndex) {
    // Two engines, two managers: a hash that only one of them knows is turned
    // back into a path by that one, whatever else is around.
    TempFolder dir;
    WriteBytes(dir / "kelv/common.bin", "kelv");
    WriteBytes(dir / "kelv/kelv-only.bin", "k");
    WriteBytes(dir / "dorr/common.bin", "dorr");
    ArchiveManager kelv;
    ArchiveManager dorr;
    kelv.Init({dir / "kelv"});
    dorr.Init({dir / "dorr"});

    const uint64_t common = ReferenceCrc64("common.bin");
    EXPECT_EQ(ToString(*kelv.LoadFile(common)->Buffer), "kelv");
    EXPECT_EQ(ToString(*dorr.LoadFile(common)->Buffer), "dorr");
    EXPECT_EQ(dorr.LoadFile(ReferenceCrc64("kelv-only.bin")), nullptr);

    const auto kelvArchive = kelv.GetArchives()->front();
    const auto viaArchive = kelvArchive->LoadFile(ReferenceCrc64("kelv-only.bin"));
    ASSERT_NE(viaArchive, nullptr) << "the archive asks the manager that lists it";
    EXPECT_EQ(ToString(*viaArchive->Buffer), "k");
    EXPECT_EQ(dorr.GetArchives()->front()->LoadFile(ReferenceCrc64("kelv-only.bin")), nullptr);

    // A path written through the manager only is known to the manager's index.
    ASSERT_TRUE(kelv.WriteFile(kelvArchive, "written.bin", {'w'}));
    const auto written = kelvArchive->LoadFile(ReferenceCrc64("written.bin"));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(ToString(*written->Buffer), "w");
}

TEST(ArchiveManager, AnArchiveOutlivingItsManagerFallsBackOnItsOwnIndex) {
    TempFolder dir;
    WriteBytes(dir / "p/a.bin", "a");
    std::shared_ptr<Archive> archive;
    {
        ArchiveManager manager;
        manager.Init({dir / "p"});
        archive = manager.GetArchives()->front();
    }
    const auto file = archive->LoadFile(ReferenceCrc64("a.bin"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ToString(*file->Buffer), "a");
}

// Mods, the archives found by listing a folder, open before the program's
// own archives and may not take what those need: descriptors, for the whole
// run, and names, each of which costs memory for the whole run.
namespace {

// A manager whose mods may index fewer names, and share a smaller floor, so
// that small archives show the bounds.
class SmallModBudget : public ArchiveManager {
public:
    explicit SmallModBudget(size_t names, uint64_t floor = Archive::kFreeArchiveTotal,
                            size_t mods = ArchiveManager::kMaxMods) {
        mMaxModNames = names;
        mModFloor = floor;
        mMaxMods = mods;
    }
};

std::vector<std::string> Paths(ArchiveManager& manager) {
    std::vector<std::string> paths;
    const auto archives = manager.GetArchives();
    for (const auto& archive : *archives) {
        paths.push_back(archive->GetPath());
    }
    return paths;
}

std::vector<ZipEntry> Entries(const std::string& prefix, int count) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < count; i++) {
        entries.push_back({prefix + std::to_string(i), "x"});
    }
    return entries;
}

// Lowers the soft limit on descriptors for the test's duration.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &mOld);
        rlimit lowered = mOld;
        lowered.rlim_cur = std::min(soft, mOld.rlim_max);
        mSet = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &mOld); }
    bool Set() const { return mSet; }

private:
    rlimit mOld{};
    bool mSet = false;
};

} // namespace

// Mods index at most their names together; one past it is left out with one
// line, later ones that fit still come, and the program's own archive,
// named by its path after the mods, is never refused for what they hold.
TEST(ArchiveManagerMods, ModsTogetherIndexAtMostTheirNames) {
    TempFolder dir;
    MakeZip(dir / "mods/a.k2a", Entries("a", 10));
    MakeZip(dir / "mods/b.k2a", Entries("b", 12));
    MakeZip(dir / "mods/c.k2a", Entries("c", 5));
    MakeZip(dir / "own.k2a", Entries("own", 40));

    LogCapture log(spdlog::level::err);
    SmallModBudget manager(20);
    manager.Init({dir / "mods", dir / "own.k2a"});
    EXPECT_EQ(Paths(manager), (std::vector<std::string>{dir / "mods/a.k2a", dir / "mods/c.k2a", dir / "own.k2a"}))
        << log.Text();
    EXPECT_TRUE(manager.HasFile("own39"));
    EXPECT_FALSE(manager.HasFile("b0"));
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("Mod " + (dir / "mods/b.k2a") +
                             " lists 12 names, past the 20 all mods may list together (10 listed before it)"))
        << log.Text();
}

// With few descriptors left, mods open only while the reserve and one more
// archive's stay free; the rest are named in one line, and the program's own
// archive after them opens from the reserve.
TEST(ArchiveManagerMods, ModsOpenOnlyWhileTheReserveOfDescriptorsStaysFree) {
    TempFolder dir;
    for (int i = 0; i < 8; i++) {
        MakeZip(dir / ("mods/m" + std::to_string(i) + ".k2a"), Entries("m" + std::to_string(i) + "-", 2));
    }
    MakeZip(dir / "own.k2a", Entries("own", 2));
    const long free = Platform::FreeDescriptors();
    ASSERT_GT(free, 0);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Room for the reserve and some three mods' descriptors.
    const rlim_t open = limit.rlim_cur - static_cast<rlim_t>(free);
    const DescriptorLimit lowered(open + ArchiveManager::kReservedDescriptors +
                                  3 * ArchiveManager::kDescriptorsPerArchive);
    ASSERT_TRUE(lowered.Set());

    LogCapture log(spdlog::level::err);
    std::vector<std::string> paths;
    long freeAfter = 0;
    {
        ArchiveManager manager;
        manager.Init({dir / "mods", dir / "own.k2a"});
        paths = Paths(manager);
        freeAfter = Platform::FreeDescriptors();
        EXPECT_TRUE(manager.HasFile("own1"));
    }
    ASSERT_GE(paths.size(), 2u) << log.Text();
    ASSERT_LT(paths.size(), 9u) << "every mod opened: " << log.Text();
    EXPECT_EQ(paths.back(), dir / "own.k2a");
    const size_t mods = paths.size() - 1;
    for (size_t i = 0; i < mods; i++) {
        EXPECT_EQ(paths[i], dir / ("mods/m" + std::to_string(i) + ".k2a")) << "mods open in order, the first ones";
    }
    EXPECT_GE(freeAfter, ArchiveManager::kReservedDescriptors - ArchiveManager::kDescriptorsPerArchive);
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains(std::to_string(8 - mods) + " mods are not loaded")) << log.Text();
    for (size_t i = mods; i < 8; i++) {
        EXPECT_TRUE(log.Contains("m" + std::to_string(i) + ".k2a")) << log.Text();
    }
}

// A mod's names are judged on what it declares before anything of it is
// indexed or read: a zip whose directory's end claims more names than the
// mods have left is refused on the claim with the one line, never reaching
// libzip (whose read of this directory, which holds one entry, would fail
// with a line of its own).
TEST(ArchiveManagerMods, AModIsJudgedOnTheNamesItDeclaresBeforeItIsRead) {
    TempFolder dir;
    MakeZip(dir / "mods/a.k2a", Entries("a", 10));
    MakeNamesZip(dir / "mods/b.k2a", 1, 25);
    MakeZip(dir / "own.k2a", Entries("own", 40));

    LogCapture log(spdlog::level::err);
    SmallModBudget manager(20);
    manager.Init({dir / "mods", dir / "own.k2a"});
    EXPECT_EQ(Paths(manager), (std::vector<std::string>{dir / "mods/a.k2a", dir / "own.k2a"})) << log.Text();
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("Mod " + (dir / "mods/b.k2a") +
                             " lists 25 names, past the 20 all mods may list together (10 listed before it)"))
        << log.Text();
}

// Mods share one floor past their own expansion limits instead of each
// having its own: the first mod of zeros takes most of it, the next is
// refused with one line naming its entry and what it may list, a later one
// within its own limit still comes, and the program's own archive holding
// the same zeros keeps a floor of its own.
TEST(ArchiveManagerMods, ModsShareOneFloorOfWhatTheyMayList) {
    TempFolder dir;
    const std::string zeros(700 << 10, '\0');
    MakeZip(dir / "mods/a.k2a", {{"a.bin", zeros}});
    MakeZip(dir / "mods/b.k2a", {{"b.bin", zeros}});
    MakeZip(dir / "mods/c.k2a", {{"c.bin", "small"}});
    MakeZip(dir / "own.k2a", {{"own.bin", zeros}});

    LogCapture log(spdlog::level::err);
    SmallModBudget manager(ArchiveManager::kMaxModNames, 1 << 20);
    manager.Init({dir / "mods", dir / "own.k2a"});
    EXPECT_EQ(Paths(manager), (std::vector<std::string>{dir / "mods/a.k2a", dir / "mods/c.k2a", dir / "own.k2a"}))
        << log.Text();
    EXPECT_EQ(Bytes(manager.LoadFile("own.bin")), zeros);
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("Mod " + (dir / "mods/b.k2a") + " lists 716800 bytes up to its file b.bin, more than the"))
        << log.Text();
    EXPECT_TRUE(log.Contains("all mods share); it is not added")) << log.Text();
}

// Past a number of mods the rest are left out whatever they hold, named in
// one line, and the program's own archive after them still opens.
TEST(ArchiveManagerMods, ModsPastTheirNumberAreNamedInOneLine) {
    TempFolder dir;
    for (int i = 0; i < 5; i++) {
        MakeZip(dir / ("mods/m" + std::to_string(i) + ".k2a"), Entries("m" + std::to_string(i) + "-", 1));
    }
    MakeZip(dir / "own.k2a", Entries("own", 1));
    LogCapture log(spdlog::level::err);
    SmallModBudget manager(ArchiveManager::kMaxModNames, Archive::kFreeArchiveTotal, 3);
    manager.Init({dir / "mods", dir / "own.k2a"});
    EXPECT_EQ(Paths(manager), (std::vector<std::string>{dir / "mods/m0.k2a", dir / "mods/m1.k2a", dir / "mods/m2.k2a",
                                                        dir / "own.k2a"}))
        << log.Text();
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("2 mods are not loaded: 3 mods may load: m3.k2a, m4.k2a")) << log.Text();
}

namespace {

// Lowers the bounds of the names all archives of the process hold together,
// for the test's duration, above what the process holds already.
class SmallNamesHeld : public ArchiveManager {
public:
    SmallNamesHeld(size_t total, size_t ownReserve) : mOld(sNamesHeldBounds) {
        sNamesHeldBounds = {NamesHeld() + total, ownReserve};
    }
    ~SmallNamesHeld() { sNamesHeldBounds = mOld; }

private:
    NamesHeldBounds mOld;
};

} // namespace

// All the archives of all managers hold their names in one count: two
// engines' managers, each with mods and own archives. Mods stop short of the
// room kept for the own archives; an archive past the count is not opened,
// with one line naming it, its names and the total (a folder archive's walk
// stops at the first name past it); the names come back to the count when
// an archive is removed or its manager is gone.
TEST(ArchiveManagerNames, AllManagersTogetherHoldAtMostTheTotal) {
    TempFolder dir;
    MakeZip(dir / "a-mods/m1.k2a", Entries("a1-", 15));
    MakeZip(dir / "a-mods/m2.k2a", Entries("a2-", 15));
    MakeZip(dir / "a.k2a", Entries("a-", 10));
    MakeZip(dir / "b-mods/m3.k2a", Entries("b3-", 5));
    MakeZip(dir / "b.k2a", Entries("b-", 15));
    for (int i = 0; i < 10; i++) {
        WriteBytes(dir / ("b-folder/f" + std::to_string(i)), "f");
    }
    MakeZip(dir / "b-late.k2a", Entries("late-", 10));
    const size_t before = ArchiveManager::NamesHeld();
    const SmallNamesHeld bounds(60, 20);

    LogCapture log(spdlog::level::err);
    auto first = std::make_unique<ArchiveManager>();
    first->Init({dir / "a-mods", dir / "a.k2a"});
    EXPECT_EQ(Paths(*first), (std::vector<std::string>{dir / "a-mods/m1.k2a", dir / "a-mods/m2.k2a", dir / "a.k2a"}))
        << log.Text();
    EXPECT_EQ(ArchiveManager::NamesHeld(), before + 40);

    ArchiveManager second;
    second.Init({dir / "b-mods", dir / "b.k2a", dir / "b-folder"});
    EXPECT_EQ(Paths(second), std::vector<std::string>{dir / "b.k2a"}) << log.Text();
    EXPECT_TRUE(second.HasFile("b-14"));
    EXPECT_FALSE(second.HasFile("b3-0"));
    EXPECT_FALSE(second.HasFile("f0"));
    EXPECT_EQ(ArchiveManager::NamesHeld(), before + 55);
    ASSERT_EQ(log.Lines().size(), 2u) << log.Text();
    EXPECT_TRUE(log.Contains(fmt::format("Mod {} lists 5 names; with the {} all archives hold, past the {} mods may "
                                         "hold together (the last 20 of the {} stay for the program's own archives); "
                                         "it is not added",
                                         dir / "b-mods/m3.k2a", before + 40, before + 40, before + 60)))
        << log.Text();
    EXPECT_TRUE(
        log.Contains(fmt::format("Archive {} lists at least 6 names; with the {} all archives hold, past the {} "
                                 "the program may hold; it is not loaded",
                                 dir / "b-folder", before + 55, before + 60)))
        << log.Text();
    EXPECT_EQ(second.AddArchive(dir / "b-late.k2a"), nullptr);
    EXPECT_TRUE(log.Contains("Archive " + (dir / "b-late.k2a") + " lists 10 names;")) << log.Text();
    EXPECT_EQ(log.Lines().size(), 3u) << log.Text();

    // What the first manager held comes back when it is gone, and what a
    // removed archive held when it is removed (the rest opened again).
    first.reset();
    EXPECT_EQ(ArchiveManager::NamesHeld(), before + 15);
    ASSERT_NE(second.AddArchive(dir / "b-late.k2a"), nullptr) << log.Text();
    EXPECT_TRUE(second.HasFile("late-9"));
    EXPECT_EQ(ArchiveManager::NamesHeld(), before + 25);
    EXPECT_EQ(second.RemoveArchive(dir / "b.k2a"), 1u);
    EXPECT_EQ(ArchiveManager::NamesHeld(), before + 10);
    EXPECT_TRUE(second.HasFile("late-9"));
    EXPECT_EQ(log.Lines().size(), 3u) << log.Text();
}
