#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/Export.h"
#include "vorn/resource/File.h"
#include "vorn/resource/archive/Archive.h"

namespace Vorn {

class Archive;

// The virtual file system of one runtime context: an ordered list of loaded
// archives (position = priority; later ones override earlier ones file by
// file) and one combined index answering by path or by 64-bit path hash.
// Lookups change nothing and may run on several threads at once; the changing
// operations (Init, AddArchive, RemoveArchive, SetArchives, WriteFile) must
// not overlap each other or lookups.
class QNZ_API ArchiveManager {
public:
    // Archives found by listing a folder that Init is given are mods; those
    // Init names by their own path are the program's. Every name an archive
    // indexes costs some 940 bytes for the whole run: all mods together may
    // declare as many as four archives of the most names one may hold
    // (Archive::kMaxNames), and what they list share one floor
    // (Archive::kFreeArchiveTotal) past their own expansion limits. Both are
    // judged at a mod's open, on what it declares, before it indexes a name;
    // a mod past either is not added, with one line. The program's own
    // archives are never refused for what the mods hold.
    static constexpr size_t kMaxModNames = 400'000;
    // All the archives of the process, both engines' managers, their own
    // archives and their mods, hold at most this many names together, some
    // 470 MB of indexes (4 mods of 100,000 names took a run of kelv from
    // 136 MB to 510 MB), where real ports list tens of thousands (f3d.k2a
    // 4,000). Mods stop kOwnNamesReserve short of it: that room only the
    // program's own archives may take, whatever the mods of either engine
    // hold. Judged at each archive's open, on what it declares, before it
    // indexes a name (Archive::DeclaredNamesFit); an archive past it is not
    // loaded, with one line naming it, its names and the total. An archive
    // holds its names in the count until it is destroyed or opens again.
    static constexpr size_t kMaxNamesHeld = 500'000;
    static constexpr size_t kOwnNamesReserve = 100'000;
    // Descriptors a mod may not take: the program's own archives (two or more
    // each, one for every read that overlaps another on a zip), its settings,
    // logs, saves, window, sound and the encoder's pipe. Mods open while this
    // many and those of one more archive stay free.
    static constexpr long kReservedDescriptors = 256;
    static constexpr long kDescriptorsPerArchive = 2;
    // Each mod costs some 12 KB, 0.8 ms of the start and two descriptors for
    // the whole run however little it holds (9,867 one-entry mods took 8.5 s
    // and 115 MB); mod folders hold tens. Mods past this many are left out.
    static constexpr size_t kMaxMods = 1000;
    // Mods left out are named in one line, this many by name.
    static constexpr size_t kModsNamedLeftOut = 32;

    ArchiveManager();
    ~ArchiveManager();

    // The names all the archives of the process hold now.
    static size_t NamesHeld();

    // Opens the archives the paths stand for, in order; every game version is accepted.
    void Init(const std::vector<std::string>& archivePaths);
    // The same, accepting only archives that declare one of the versions (all when the set is empty).
    void Init(const std::vector<std::string>& archivePaths, const std::unordered_set<uint32_t>& validGameVersions);
    // Creates the archive kind the path's extension names, loads it and adds it; the archive or null.
    std::shared_ptr<Archive> AddArchive(const std::string& archivePath);
    // Counts every change to what the archives hold (an archive added or
    // removed, a file written): what failed to load before a change may load
    // after it. Safe on any thread.
    uint64_t Changes() const;
    // Adds a loaded archive whose game version is accepted; the archive or null.
    std::shared_ptr<Archive> AddArchive(std::shared_ptr<Archive> archive);
    // 1 when an archive with exactly that path was removed (the rest are reloaded), else 0.
    uint64_t RemoveArchive(const std::string& archivePath);
    uint64_t RemoveArchive(std::shared_ptr<Archive> archive);
    // Replaces the list; each archive is reloaded and checked again.
    void SetArchives(std::shared_ptr<std::vector<std::shared_ptr<Archive>>> archives);

    std::shared_ptr<std::vector<std::shared_ptr<Archive>>> GetArchives();
    bool IsLoaded();
    std::vector<uint32_t> GetGameVersions();
    bool IsGameVersionValid(uint32_t gameVersion) const;

    bool HasFile(const std::string& filePath);
    bool HasFile(uint64_t hash);
    // The archive that provides the file (the newest one holding it), or null.
    std::shared_ptr<Archive> GetArchiveFromFile(const std::string& filePath);
    // That archive's priority, -1 when no archive provides the file.
    int32_t GetFilePriority(const std::string& filePath);
    // The indexed path of a hash, or null; valid until the index next changes.
    const std::string* HashToString(uint64_t hash) const;
    const char* HashToCString(uint64_t hash) const;

    std::shared_ptr<File> LoadFile(const std::string& filePath);
    std::shared_ptr<File> LoadFile(uint64_t hash);
    // The file, refused unread when it declares more than maxSize bytes (Archive::LoadFileWithin).
    std::shared_ptr<File> LoadFileWithin(const std::string& filePath, uint64_t maxSize);

    std::shared_ptr<std::vector<std::string>> ListFiles(const std::string& searchMask = "");
    std::shared_ptr<std::vector<std::string>> ListFiles(const std::list<std::string>& includeMasks,
                                                        const std::list<std::string>& excludeMasks);
    std::shared_ptr<std::vector<std::string>> ListDirectories(const std::string& searchMask);

    // Writes through the archive and indexes the path in this manager; false when the archive refused.
    bool WriteFile(std::shared_ptr<Archive> archive, const std::string& filePath, const std::vector<uint8_t>& data);

protected:
    // The archive files and folders the paths stand for. Archive files inside
    // one folder come in byte order of their names, whatever order the file
    // system lists them in.
    static std::vector<std::string> GetArchiveListInPaths(const std::vector<std::string>& archivePaths);
    void AddGameVersion(uint32_t newGameVersion);
    void ResetVirtualFileSystem();

    // What Init allows the mods; tests lower them to make their cases small.
    size_t mMaxModNames = kMaxModNames;
    long mReservedDescriptors = kReservedDescriptors;
    uint64_t mModFloor = Archive::kFreeArchiveTotal;
    size_t mMaxMods = kMaxMods;
    // The bounds of the names all archives hold together, for the whole
    // process; tests lower them to make their cases small, and restore them.
    struct NamesHeldBounds {
        size_t total = kMaxNamesHeld;
        size_t ownReserve = kOwnNamesReserve;
    };
    static NamesHeldBounds sNamesHeldBounds;

private:
    friend class Archive;
    // The names an archive (a mod, or one of the program's own) may still
    // take into the count, its own `held` given back first.
    static size_t NamesRoom(bool mod, size_t held);
    // Takes the declared names of the archive at the path into the count;
    // false, after one error line naming the archive, its names and the
    // total, when they would take it past the bound.
    static bool HoldNames(const std::string& archivePath, size_t declared, bool mod, bool atLeast);
    static void ReturnNames(size_t names);
    static std::atomic<size_t> sNamesHeld;
    struct ListedArchive {
        std::string mPath;
        bool mMod; // found by listing a folder
    };
    static std::vector<ListedArchive> ListArchives(const std::vector<std::string>& archivePaths);
    // Creates the archive kind the path's extension names and loads it; null
    // when it cannot be read at all. A mod is given what the mods before it
    // left of the budgets they share.
    std::shared_ptr<Archive> LoadArchive(const std::string& archivePath,
                                         const std::optional<Archive::ModShare>& share = std::nullopt);
    void Adopt(const std::shared_ptr<Archive>& archive);
    void Release(const std::shared_ptr<Archive>& archive);

    std::vector<std::shared_ptr<Archive>> mArchives;
    std::atomic<uint64_t> mChanges{0};
    std::vector<uint32_t> mGameVersions;
    std::unordered_set<uint32_t> mValidGameVersions;
    std::unordered_map<uint64_t, std::string> mPathsByHash;
    std::unordered_set<std::string> mDirectories;
    std::unordered_map<uint64_t, std::shared_ptr<Archive>> mArchivesByHash;
};

} // namespace Vorn
