#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/Export.h"
#include "vorn/resource/File.h"
#include "vorn/resource/archive/ArchiveManifest.h"

namespace Vorn {

class ArchiveManager;

// One source of named files: a folder, a zip-based K2A or an MPQ-based KVA.
// The base keeps the index of the files (path hash -> path), the declared game
// version, the manifest and the priority, and fixes the loading sequence:
// open, read "version", read "manifest.json", accept or reject by version.
// Archives are created with std::make_shared of their kind and destroyed
// through that shared pointer (the destructor is not virtual).
class QNZ_API Archive : public std::enable_shared_from_this<Archive> {
    friend class ArchiveManager;

public:
    explicit Archive(const std::string& path);

    // Opens the archive and reads its version and manifest; IsLoaded tells the outcome.
    void Load();
    // Closes the archive; the index, manifest, version and priority are kept.
    void Unload();

    // The file whose path has that hash, or null. The hash is turned back into
    // a path by the archive manager that lists this archive.
    virtual std::shared_ptr<File> LoadFile(uint64_t hash) = 0;
    // The file at that path inside the archive, or null.
    virtual std::shared_ptr<File> LoadFile(const std::string& filePath) = 0;
    // Opens the archive and indexes its files; false when it cannot be opened.
    virtual bool Open() = 0;
    // Closes the archive; false when closing failed.
    virtual bool Close() = 0;
    // Adds or replaces one file; false when nothing was written.
    virtual bool WriteFile(const std::string& filePath, const std::vector<uint8_t>& data) = 0;
    // The file at that path, or null; refused unread, after one error line
    // naming the archive, the file and the limit, when it declares more than
    // maxSize bytes. The archive's own files (version, manifest, list) and
    // the resources' sidecars are read this way, each with its own limit.
    virtual std::shared_ptr<File> LoadFileWithin(const std::string& filePath, uint64_t maxSize);

    // The size the file at that path declares, without reading it; none when
    // the archive does not hold it. Kinds that cannot tell read the file.
    virtual std::optional<uint64_t> DeclaredFileSize(const std::string& filePath);

    // Every name an archive indexes costs some 940 bytes for the whole run: a
    // copy in the archive's index and in the manager's path, archive and
    // folder maps (and, for a zip, libzip's directory). Large real archives
    // list tens of thousands of names; f3d.k2a lists 4,000. An archive may
    // declare at most kMaxNames, some 94 MB of index.
    static constexpr size_t kMaxNames = 100'000;
    // False, after one error line naming the archive, where the count comes
    // from and the limit, when an archive declaring that many names in source
    // (its zip directory, its folder, its name list) must index none of
    // them: past kMaxNames, or, for a mod, past what the mods before it left
    // of the names all mods may index (ArchiveManager::kMaxModNames), or
    // past what all archives of the process may hold together
    // (ArchiveManager::kMaxNamesHeld). True takes the names into that count,
    // what an earlier open of this archive took given back first.
    // atLeast: a walk stopped at the first name past NamesAllowed.
    bool DeclaredNamesFit(uint64_t declared, const std::string& source, bool atLeast = false);
    // The most names this archive may declare: kMaxNames, or less for a mod
    // or when the archives of the process hold nearly all they may.
    size_t NamesAllowed() const;
    // All the names an archive lists together, when it lists them itself (a
    // folder's relative paths): kMaxNames names of 80 characters, as a KVA
    // list's 8 MiB.
    static constexpr uint64_t kMaxNameBytes = 8ull << 20;

    // The budget of what this archive's ".meta" sidecars read through their
    // aliases: one stored entry may stand for any number of names, each a
    // copy in memory once read. The aliases of one archive may read as much
    // as the archive may list (ListedSizes), each alias counted once, on the
    // size its target declares, before the target is read. False, after one
    // error line naming the archive, the sidecar and the limit, when the
    // alias would take the count past that.
    bool AliasReadFits(const std::string& sidecar, const std::string& target, uint64_t declaredSize);
    // The budget of what readers make from this archive's entries and keep
    // while the resources live (ResourceFactory::MadeSize): a few kilobytes
    // of a compressed image stand for megabytes of pixels, a JSON text of
    // empty arrays parses into some 20 times its bytes. What the archive's
    // entries make may come to as much as the archive may list, each entry
    // (each name a resource is loaded as) counted once, on the size judged
    // before it is made. False, after one error line naming the archive, the
    // entry and the limit, when the entry would take the count past that.
    bool MadeSizeFits(const std::string& entry, uint64_t madeSize);
    // What MadeSizeFits has counted so far.
    uint64_t MadeBytes() const;

    bool IsLoaded() const;
    const std::string& GetPath() const;
    const ArchiveManifest& GetManifest() const;
    bool HasGameVersion() const;
    uint32_t GetGameVersion() const;
    int32_t GetPriority() const;
    void SetPriority(int32_t priority);
    bool IsSigned() const;
    bool IsChecksumValid() const;
    bool HasFile(const std::string& filePath) const;
    bool HasFile(uint64_t hash) const;
    // The index itself, shared.
    std::shared_ptr<std::unordered_map<uint64_t, std::string>> ListFiles() const;
    // A new map of the index entries whose path matches the wildcard mask.
    std::shared_ptr<std::unordered_map<uint64_t, std::string>> ListFiles(const std::string& searchMask) const;
    bool operator==(const Archive& rhs) const;

    // The expansion budget. Declared sizes are claims an archive makes about
    // itself; a small file could otherwise make every load inflate gigabytes.
    // An entry may declare at most kMaxEntryExpansion times the bytes it
    // stores: deflate cannot exceed about 1,032:1 and no real asset comes
    // near (the sample engines' largest entry is 230:1, f3d.k2a's 3:1), while
    // bzip2 reaches 850,000:1 on zeros and gets the same practical cap.
    // Entries of up to kFreeEntrySize pass in any case (a small bzip2 entry
    // of zeros goes far past the ratio), as the archive's total still bounds
    // them. False, after one error line naming the archive, the entry and the
    // limit, when the entry must not be read.
    bool EntryExpansionFits(const std::string& entry, uint64_t declaredSize, uint64_t storedSize) const;
    // False, after one error line naming the archive, the entry and the
    // limit, when the entry declares more than maxSize bytes.
    bool DeclaredSizeFits(const std::string& entry, uint64_t declaredSize, uint64_t maxSize) const;
    static bool WithinEntryExpansion(uint64_t declaredSize, uint64_t storedSize);
    // All the sizes an archive lists together may come to at most
    // kMaxArchiveExpansion times the archive file's size, or kFreeArchiveTotal
    // when that is more: even when each entry stays within its own ratio,
    // entries that share their stored bytes, or thousands of entries of
    // zeros, would add up to far more memory than game data of that file
    // size ever unpacks to (f3d.k2a lists 3 times its size, a texture pack
    // of PNG files about once). Fed one entry at a time by Open, which
    // refuses the archive once the total is over.
    class QNZ_API ListedSizes {
    public:
        // Sets the archive's expansion limit, which its aliases keep to as well.
        ListedSizes(Archive& archive, uint64_t archiveSize);
        // False once the total is over the limit. An entry beyond its own
        // ratio is never read, and so adds nothing.
        bool Add(uint64_t declaredSize, uint64_t storedSize);
        // Logs the one error line for the entry that took the total over.
        void Refuse(const std::string& entry) const;

    private:
        Archive& mArchive;
        uint64_t mArchiveSize;
        uint64_t mLimit;
        uint64_t mTotal = 0;
    };
    static constexpr uint64_t kMaxEntryExpansion = 1100;
    static constexpr uint64_t kMaxArchiveExpansion = 64;
    static constexpr uint64_t kFreeArchiveTotal = 64ull << 20;
    // An entry no larger than what any archive may list in total needs no
    // ratio of its own: the archive's total bounds it already. 64 MiB also
    // holds the largest real resource, a 4096 x 4096 RGBA texture.
    static constexpr uint64_t kFreeEntrySize = kFreeArchiveTotal;
    // Mods share one kFreeArchiveTotal floor instead of each having its own:
    // a mod may list kMaxArchiveExpansion times its size and what the mods
    // before it left of the shared floor, so that a hundred tiny mods of
    // zeros cannot list a hundred times the floor. The program's own archives
    // keep a floor each.
    // What an archive of archiveSize bytes may list in total: kMaxArchiveExpansion
    // times its size, at least kFreeArchiveTotal.
    static uint64_t ExpansionLimit(uint64_t archiveSize);

    // The files an archive describes itself with are read whole and parsed
    // (a JSON tree takes some 40 times its text), so each has a limit of its
    // own, far below the archive's budget and checked before it is read.
    // "version": 5 bytes are used; room for a tool that pads or appends.
    static constexpr uint64_t kMaxVersionFileSize = 4096;
    // "manifest.json": real ones are a few hundred bytes, with a long
    // description a few KiB; 64 KiB parses into some 3 MB at most.
    static constexpr uint64_t kMaxManifestSize = 64ull << 10;

protected:
    ~Archive();

    void IndexFile(const std::string& filePath);
    void SetGameVersion(uint32_t gameVersion);
    void SetLoaded(bool isLoaded);
    // The path indexed for a hash by the manager that lists this archive (or,
    // when none does, by the active context's manager, else by this archive).
    const std::string* ResolveHash(uint64_t hash) const;

private:
    // What the mods opened before this one left of the budgets all mods
    // share; set by the manager before it loads a mod.
    struct ModShare {
        size_t namesLeft = 0;
        size_t namesBefore = 0;
        size_t namesTotal = 0;
        uint64_t floorLeft = 0;
        uint64_t floorTotal = 0;
    };
    // The limit of what this archive may list, and whether it counts as a mod.
    uint64_t ListedLimit(uint64_t archiveSize) const;

    bool IsGameVersionAccepted(uint32_t gameVersion) const;
    void ReadVersionFile(bool& valid);
    void ReadManifest(bool& valid);

    bool mIsLoaded = false;
    bool mIsSigned = false;
    bool mIsChecksumValid = false;
    bool mHasGameVersion = false;
    uint32_t mGameVersion = 0xFFFFFFFF;
    int32_t mPriority = -1;
    ArchiveManifest mManifest;
    std::string mPath;
    std::shared_ptr<std::unordered_map<uint64_t, std::string>> mHashes;
    // Set by the manager that loads or lists the archive, so that each engine's
    // archives answer to their own manager, whichever context is active.
    const ArchiveManager* mManager = nullptr;
    // The limit ListedSizes found at open, and what the aliases have read.
    uint64_t mExpansionLimit = kFreeArchiveTotal;
    mutable std::mutex mAliasMutex;
    uint64_t mAliasBytes = 0;
    std::unordered_set<std::string> mAliasesCounted;
    uint64_t mMadeBytes = 0;
    std::unordered_set<std::string> mMadeCounted;
    std::optional<ModShare> mModShare;
    // What this archive holds of the names all archives may hold together.
    size_t mNamesHeld = 0;
    void ReturnNames();
    // What the last open listed, and of it what the shared floor paid for.
    uint64_t mListedTotal = 0;
    uint64_t mListedOverOwn = 0;
    size_t mDeclaredNames = 0;
};

} // namespace Vorn
