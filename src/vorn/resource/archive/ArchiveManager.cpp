/*
 * Joins the files of several archives into one lookup by path hash, in which the archive added
 * last supplies a file that several hold. Init lists the configured paths, opens what the limits
 * allow and hands each archive to AddArchive, which indexes its names. Loads then go from the hash
 * to the archive and the indexed path. Removing or replacing archives reloads those that stay, so
 * the index is built anew. The count of held names is static, shared by all managers in the
 * process, while the change counter belongs to one manager.
 */
#include "vorn/resource/archive/ArchiveManager.h"

#include <algorithm>
#include <filesystem>

#include <spdlog/spdlog.h>

#include "platform/win32/Descriptors.h"
#include "vorn/resource/archive/Archive.h"
#include "vorn/resource/archive/FolderArchive.h"
#include "vorn/resource/archive/K2aArchive.h"
#include "vorn/resource/archive/KvaArchive.h"
#include "vorn/utils/CRC64.h"
#include "vorn/utils/GlobMatch.h"

namespace Vorn {

namespace {

// Within this many descriptors of the reserve, they are counted again before each mod.
constexpr long kRecountMargin = 64;

// Changes only the ASCII capitals, so the result does not depend on the locale.
std::string ToLowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Decides which files inside a folder count as mods. A file that the settings name directly is
// listed whatever its extension.
bool IsArchiveExtension(const std::string& extension) {
    const std::string lower = ToLowerAscii(extension);
    return lower == ".kva" || lower == ".zip" || lower == ".mpq" || lower == ".k2a";
}

// The path made absolute, or as given when the working folder cannot be read.
std::string AbsolutePath(const std::filesystem::path& path) {
    // This overload reports a failure through ec, where the plain one would throw.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path.string() : absolute.string();
}

} // namespace

ArchiveManager::NamesHeldBounds ArchiveManager::sNamesHeldBounds;
// The names held by archives of all managers. HoldNames adds to it, ReturnNames subtracts, and
// both are atomic because managers may work at the same time.
std::atomic<size_t> ArchiveManager::sNamesHeld{0};

ArchiveManager::ArchiveManager() = default;

size_t ArchiveManager::NamesHeld() {
    return sNamesHeld.load(std::memory_order_acquire);
}

// How many names an archive that already holds some could have in total. With a total of 100 and a
// reserve of 20, a mod's limit is 80; if 70 names are held, 10 of them its own, others hold 60 and
// the room is 20. This is only a snapshot, and HoldNames makes the binding decision.
size_t ArchiveManager::NamesRoom(bool mod, size_t held) {
    const NamesHeldBounds bounds = sNamesHeldBounds;
    // A reserve larger than the total leaves mods a limit of zero instead of a wrapped number.
    const size_t limit = mod ? bounds.total - std::min(bounds.ownReserve, bounds.total) : bounds.total;
    const size_t others = NamesHeld() - std::min(held, NamesHeld());
    return limit - std::min(limit, others);
}

// Adds the names to the shared count in one step or leaves it unchanged. On success the caller
// owes a ReturnNames of the same number.
bool ArchiveManager::HoldNames(const std::string& archivePath, size_t declared, bool mod, bool atLeast) {
    const NamesHeldBounds bounds = sNamesHeldBounds;
    const size_t limit = mod ? bounds.total - std::min(bounds.ownReserve, bounds.total) : bounds.total;
    // Both engines' managers may open archives at once.
    size_t held = sNamesHeld.load(std::memory_order_acquire);
    // When another thread changed the count in between, the failed exchange loads the new value
    // into held, and the limit is judged again with it.
    do {
        // The first test keeps the subtraction in the second from wrapping. With a limit of 100
        // and 70 held, 30 names pass and 31 are refused.
        if (declared > limit || held > limit - declared) {
            const char* const more = atLeast ? "at least " : "";
            if (mod) {
                SPDLOG_ERROR("Mod {} lists {}{} names; with the {} all archives hold, past the {} mods may hold "
                             "together (the last {} of the {} stay for the program's own archives); it is not added",
                             archivePath, more, declared, held, limit, bounds.total - limit, bounds.total);
            } else {
                SPDLOG_ERROR("Archive {} lists {}{} names; with the {} all archives hold, past the {} the program "
                             "may hold; it is not loaded",
                             archivePath, more, declared, held, limit);
            }
            return false;
        }
    } while (!sNamesHeld.compare_exchange_weak(held, held + declared, std::memory_order_acq_rel));
    return true;
}

// Expects exactly what HoldNames granted. A larger number would wrap the unsigned count and block
// later archives.
void ArchiveManager::ReturnNames(size_t names) {
    sNamesHeld.fetch_sub(names, std::memory_order_acq_rel);
}

ArchiveManager::~ArchiveManager() {
    SPDLOG_TRACE("destruct archive manager");
    // Archives may outlive the manager through other shared pointers, so their raw pointer back to
    // it is cleared first.
    for (const auto& archive : mArchives) {
        Release(archive);
    }
    mArchives.clear();
    // The list is empty by now, so this reloads nothing and only clears the indexes.
    ResetVirtualFileSystem();
}

void ArchiveManager::Init(const std::vector<std::string>& archivePaths) {
    // An empty set of versions accepts every game version.
    Init(archivePaths, {});
}

void ArchiveManager::Init(const std::vector<std::string>& archivePaths,
                          const std::unordered_set<uint32_t>& validGameVersions) {
    // Set before anything is opened, because Archive::Load asks this manager whether a version is
    // accepted.
    mValidGameVersions = validGameVersions;
    const std::vector<ListedArchive> listed = ListArchives(archivePaths);
    std::vector<std::string> modsLeftOut;
    // Starts with nothing used: no names listed before, and all names and the whole floor still
    // left.
    Archive::ModShare share{mMaxModNames, 0, mMaxModNames, mModFloor, mModFloor};
    // Listing the open descriptors costs as many steps as there are: it is
    // done once, and again only when the count kept along (each mod taken
    // to hold kDescriptorsPerArchive) comes near the reserve, so that
    // thousands of mods do not make the start quadratic. A mod that holds
    // more is caught by the count taken there.
    long free = Platform::FreeDescriptors();
    size_t modsOpened = 0;
    bool pastCount = false;
    for (const ListedArchive& entry : listed) {
        // Archives that are not mods open without a share, and neither the mod count nor the
        // descriptor reserve holds them back.
        if (!entry.mMod) {
            AddArchive(entry.mPath);
            continue;
        }
        // Mods open first, and every archive holds descriptors for the whole
        // run: once only the reserve is left, the rest stay out, and the
        // program's own archives after them still open.
        if (free >= 0 && free < mReservedDescriptors + kRecountMargin && modsLeftOut.empty()) {
            free = Platform::FreeDescriptors();
        }
        // Counts the mods tried, not those that loaded: a mod that fails to open still uses up a
        // place.
        if (modsLeftOut.empty() && modsOpened >= mMaxMods) {
            pastCount = true;
        }
        // Once one mod is left out, the later ones are too, so those opened are the first in the
        // list and none is skipped in the middle. A negative descriptor count switches the
        // descriptor test off.
        if (!modsLeftOut.empty() || pastCount || (free >= 0 && free < mReservedDescriptors + kDescriptorsPerArchive)) {
            modsLeftOut.push_back(entry.mPath);
            continue;
        }
        modsOpened++;
        // What the mods before it left of the names and the floor all mods
        // share is judged at open, from what the mod declares, before any of
        // its names is indexed.
        share.namesLeft = mMaxModNames - share.namesBefore;
        const std::shared_ptr<Archive> archive = LoadArchive(entry.mPath, share);
        // Also subtracted for a mod that then fails, which makes the estimate too low rather than
        // too high; the recount near the reserve corrects it.
        if (free >= 0) {
            free -= kDescriptorsPerArchive;
        }
        if (archive == nullptr) {
            continue;
        }
        // Load has logged its reason, so the archive is detached here without the further warning
        // that AddArchive would give.
        if (!archive->IsLoaded()) {
            Release(archive);
            continue;
        }
        // Only a mod that was really added is charged. If mods may list 1000 names and two added
        // ones declare 300 and 200, the third finds 500 left.
        if (AddArchive(archive) != nullptr) {
            share.namesBefore += archive->mDeclaredNames;
            // Limited to what is left, so the unsigned floor cannot wrap below zero.
            share.floorLeft -= std::min(share.floorLeft, archive->mListedOverOwn);
        }
    }
    if (!modsLeftOut.empty()) {
        std::string named;
        // Names only the first few by file name, so thousands of mods do not fill the log; the
        // rest are given as a number.
        for (size_t i = 0; i < modsLeftOut.size() && i < kModsNamedLeftOut; i++) {
            named += (i == 0 ? "" : ", ") + std::filesystem::path(modsLeftOut[i]).filename().string();
        }
        if (modsLeftOut.size() > kModsNamedLeftOut) {
            named += fmt::format(" and {} more", modsLeftOut.size() - kModsNamedLeftOut);
        }
        // The flag tells which limit ended the loading, since both fill the same list.
        if (pastCount) {
            SPDLOG_ERROR("{} mods are not loaded: {} mods may load: {}", modsLeftOut.size(), mMaxMods, named);
        } else {
            SPDLOG_ERROR("{} mods are not loaded: only {} more files may be open, and {} stay free for the "
                         "program's own archives, settings, logs and saves: {}",
                         modsLeftOut.size(), std::max<long>(Platform::FreeDescriptors(), 0), mReservedDescriptors,
                         named);
        }
    }
}

// Lists what Init would consider, without opening it or applying its limits.
std::vector<std::string> ArchiveManager::GetArchiveListInPaths(const std::vector<std::string>& archivePaths) {
    std::vector<std::string> list;
    for (const ListedArchive& entry : ListArchives(archivePaths)) {
        list.push_back(entry.mPath);
    }
    return list;
}

// A file is listed as itself. A folder stands for the archives directly inside it, each marked as
// a mod; a folder that holds none is listed itself as one archive. The order of the result is the
// order of loading, which decides whose files win.
std::vector<ArchiveManager::ListedArchive> ArchiveManager::ListArchives(const std::vector<std::string>& archivePaths) {
    std::vector<ListedArchive> list;
    for (const std::string& path : archivePaths) {
        if (path.empty()) {
            SPDLOG_WARN("No archive path supplied");
            continue;
        }
        // The paths come from the settings: a name the file system refuses (too
        // long, a loop of links, no permission) counts as a missing archive.
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(path, ec);
        // A path that does not exist passes this test and reaches the last branch, which logs it
        // with its absolute path.
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
            SPDLOG_WARN("The archive at path {} cannot be read: {}", path, ec.message());
            continue;
        }
        if (std::filesystem::is_directory(status)) {
            std::vector<std::string> found;
            std::filesystem::directory_iterator entries(path,
                                                        std::filesystem::directory_options::skip_permission_denied, ec);
            // ec is tested at each step, because a failed increment also turns the iterator into
            // the end one and would look like a complete listing.
            for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
                if (IsArchiveExtension(entries->path().extension().string())) {
                    found.push_back(AbsolutePath(entries->path()));
                }
            }
            // A listing that broke off gives none of its archives, not the part found so far.
            if (ec) {
                SPDLOG_WARN("The archive folder {} cannot be listed: {}", path, ec.message());
                continue;
            }
            if (found.empty()) {
                list.push_back({AbsolutePath(path), false});
            } else {
                // The file system's listing order differs between systems; priority must not.
                std::sort(found.begin(), found.end());
                // The order is by character, so a10.kva comes before a2.kva, and a2.kva, added
                // later, wins for a file that both hold.
                for (std::string& mod : found) {
                    list.push_back({std::move(mod), true});
                }
            }
        } else if (std::filesystem::is_regular_file(status)) {
            list.push_back({AbsolutePath(path), false});
        } else {
            SPDLOG_WARN("The archive at path {} does not exist", AbsolutePath(path));
        }
    }
    return list;
}

// A null from LoadArchive passes through the other overload and comes back as null.
std::shared_ptr<Archive> ArchiveManager::AddArchive(const std::string& archivePath) {
    return AddArchive(LoadArchive(archivePath));
}

// Chooses the kind by extension, then opens it. Null means a file system error; an archive refused
// for another reason is still returned, so callers must check IsLoaded.
std::shared_ptr<Archive> ArchiveManager::LoadArchive(const std::string& archivePath,
                                                     const std::optional<Archive::ModShare>& share) {
    SPDLOG_INFO("Reading archive: {}", archivePath);
    const std::string extension = std::filesystem::path(archivePath).extension().string();
    const std::string lower = ToLowerAscii(extension);

    std::shared_ptr<Archive> archive;
    if (lower == ".k2a" || lower == ".zip") {
        archive = std::make_shared<K2aArchive>(archivePath);
    } else if (lower == ".kva" || lower == ".mpq") {
        archive = std::make_shared<KvaArchive>(archivePath);
    } else if (lower.empty()) {
        archive = std::make_shared<FolderArchive>(archivePath);
    } else {
        SPDLOG_WARN("File extension \"{}\" not recognized, trying to create an k2a archive.", extension);
        archive = std::make_shared<K2aArchive>(archivePath);
    }

    // Has to be set before Load, because the name and size limits applied while opening depend on
    // it.
    archive->mModShare = share;
    // Adopted before Load so that version checks and hash lookups ask this manager and not the
    // active context's.
    Adopt(archive);
    try {
        archive->Load();
    } catch (const std::filesystem::filesystem_error& e) {
        SPDLOG_WARN("The archive at path {} cannot be read: {}", archivePath, e.what());
        // Detached before the last reference goes, and counted as a change like any other release.
        Release(archive);
        return nullptr;
    }
    return archive;
}

// Indexes an archive that is already loaded and gives it the highest priority so far. An archive
// that is turned away is released, since LoadArchive may have adopted it earlier.
std::shared_ptr<Archive> ArchiveManager::AddArchive(std::shared_ptr<Archive> archive) {
    if (archive == nullptr) {
        return nullptr;
    }
    if (!archive->IsLoaded()) {
        SPDLOG_WARN("Attempting to add unloaded Archive at {} to Archive Manager", archive->GetPath());
        Release(archive);
        return nullptr;
    }
    if (!IsGameVersionValid(archive->GetGameVersion())) {
        SPDLOG_WARN("Attempting to add Archive at {} with invalid Game Version {} to Archive Manager",
                    archive->GetPath(), archive->GetGameVersion());
        Release(archive);
        return nullptr;
    }

    SPDLOG_INFO("Adding Archive {} to Archive Manager", archive->GetPath());
    // Needed for archives handed in from outside. For one adopted before, it only counts another
    // change.
    Adopt(archive);
    mArchives.push_back(archive);
    // The priority is the position in the list: the first archive gets 0, later ones more, in line
    // with later names winning below.
    archive->SetPriority(static_cast<int32_t>(mArchives.size() - 1));
    if (archive->HasGameVersion()) {
        AddGameVersion(archive->GetGameVersion());
    }
    for (const auto& [hash, path] : *archive->ListFiles()) {
        // Overwrites what earlier archives entered for the same hash, which is how a later archive
        // replaces a file.
        mPathsByHash[hash] = path;
        mArchivesByHash[hash] = archive;
        // Records only the folder that directly holds the file: a/b/c.txt adds a/b but not a, and
        // a path without a slash adds nothing.
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            mDirectories.insert(path.substr(0, slash));
        }
    }
    return archive;
}

void ArchiveManager::AddGameVersion(uint32_t newGameVersion) {
    // Not checked for duplicates, so two archives of the same version list it twice.
    mGameVersions.push_back(newGameVersion);
}

// Finds the archive by its exact path text and returns how many were removed, 0 or 1. The others
// are reloaded afterwards, which brings back files that the removed archive had replaced.
uint64_t ArchiveManager::RemoveArchive(const std::string& archivePath) {
    const auto it = std::find_if(mArchives.begin(), mArchives.end(),
                                 [&](const std::shared_ptr<Archive>& a) { return a->GetPath() == archivePath; });
    if (it == mArchives.end()) {
        return 0;
    }
    // A reference of its own, because the erase below ends the list's one and Release still needs
    // the archive.
    const std::shared_ptr<Archive> archive = *it;
    archive->Unload();
    mArchives.erase(it);
    Release(archive);
    ResetVirtualFileSystem();
    return 1;
}

// Matches by path, so a different object opened from the same path removes the listed one.
uint64_t ArchiveManager::RemoveArchive(std::shared_ptr<Archive> archive) {
    return archive == nullptr ? 0 : RemoveArchive(archive->GetPath());
}

// Releases the old archives before the list changes, then takes the new ones and lets the reset
// load and index them. Null leaves the manager empty.
void ArchiveManager::SetArchives(std::shared_ptr<std::vector<std::shared_ptr<Archive>>> archives) {
    for (const auto& archive : mArchives) {
        Release(archive);
    }
    mArchives.clear();
    if (archives != nullptr) {
        mArchives.insert(mArchives.end(), archives->begin(), archives->end());
    }
    ResetVirtualFileSystem();
}

void ArchiveManager::ResetVirtualFileSystem() {
    // Moved to a local list because AddArchive appends to mArchives while the loop runs.
    const std::vector<std::shared_ptr<Archive>> archives = std::move(mArchives);
    // A moved-from vector may hold anything, so it is emptied explicitly.
    mArchives.clear();
    mGameVersions.clear();
    mPathsByHash.clear();
    mArchivesByHash.clear();
    // Keeps the old order, and with it which archive wins. An archive that no longer loads is
    // turned away by AddArchive and drops out of the list.
    for (const auto& archive : archives) {
        // Comes first so that the version check inside Load asks this manager, also for archives
        // that SetArchives has just put in.
        Adopt(archive);
        archive->Unload();
        archive->Load();
        AddArchive(archive);
    }
}

std::shared_ptr<std::vector<std::shared_ptr<Archive>>> ArchiveManager::GetArchives() {
    // A copy of the list: changing it does not change the manager, though the archives in it are
    // shared.
    return std::make_shared<std::vector<std::shared_ptr<Archive>>>(mArchives);
}

bool ArchiveManager::IsLoaded() {
    // True as soon as one archive is listed, whether or not others were refused.
    return !mArchives.empty();
}

std::vector<uint32_t> ArchiveManager::GetGameVersions() {
    return mGameVersions;
}

bool ArchiveManager::IsGameVersionValid(uint32_t gameVersion) const {
    // An empty set means no restriction, not that nothing is accepted.
    return mValidGameVersions.empty() || mValidGameVersions.contains(gameVersion);
}

bool ArchiveManager::HasFile(const std::string& filePath) {
    return HasFile(CRC64(filePath.c_str()));
}

bool ArchiveManager::HasFile(uint64_t hash) {
    return mArchivesByHash.contains(hash);
}

// Returns the archive that currently supplies the path, the last one indexed with it, or null when
// no archive has it.
std::shared_ptr<Archive> ArchiveManager::GetArchiveFromFile(const std::string& filePath) {
    const auto it = mArchivesByHash.find(CRC64(filePath.c_str()));
    return it == mArchivesByHash.end() ? nullptr : it->second;
}

int32_t ArchiveManager::GetFilePriority(const std::string& filePath) {
    const std::shared_ptr<Archive> archive = GetArchiveFromFile(filePath);
    // -1 sets a missing file apart from one in the first archive, whose priority is 0.
    return archive == nullptr ? -1 : archive->GetPriority();
}

// The pointer leads into the index, so it must not be kept across a reset.
const std::string* ArchiveManager::HashToString(uint64_t hash) const {
    const auto it = mPathsByHash.find(hash);
    return it == mPathsByHash.end() ? nullptr : &it->second;
}

// Borrowed from the same index entry, with the same lifetime.
const char* ArchiveManager::HashToCString(uint64_t hash) const {
    const std::string* path = HashToString(hash);
    return path == nullptr ? nullptr : path->c_str();
}

std::shared_ptr<File> ArchiveManager::LoadFile(const std::string& filePath) {
    if (filePath.empty()) {
        return nullptr;
    }
    return LoadFile(CRC64(filePath.c_str()));
}

std::shared_ptr<File> ArchiveManager::LoadFile(uint64_t hash) {
    const auto it = mArchivesByHash.find(hash);
    if (it == mArchivesByHash.end()) {
        return nullptr;
    }
    // The path comes from this manager's own index, never from the active
    // context's, so a suspended engine's loads stay in its own archives.
    const std::string* path = HashToString(hash);
    // Both maps are filled together, but each is checked before its result is used.
    if (path == nullptr) {
        return nullptr;
    }
    return it->second->LoadFile(*path);
}

// Looks the file up like LoadFile and leaves the size check to the archive, so null can mean
// either a missing file or one that is too large.
std::shared_ptr<File> ArchiveManager::LoadFileWithin(const std::string& filePath, uint64_t maxSize) {
    if (filePath.empty()) {
        return nullptr;
    }
    const uint64_t hash = CRC64(filePath.c_str());
    const auto it = mArchivesByHash.find(hash);
    const std::string* path = HashToString(hash);
    if (it == mArchivesByHash.end() || path == nullptr) {
        return nullptr;
    }
    return it->second->LoadFileWithin(*path, maxSize);
}

std::shared_ptr<std::vector<std::string>> ArchiveManager::ListFiles(const std::string& searchMask) {
    if (searchMask.empty()) {
        // With no include masks the other overload lists every indexed file.
        return ListFiles(std::list<std::string>{}, std::list<std::string>{});
    }
    return ListFiles(std::list<std::string>{searchMask}, std::list<std::string>{});
}

// A file is listed when it matches an include mask, or when there are none, and no exclude mask.
// Exclusion wins when both match.
std::shared_ptr<std::vector<std::string>> ArchiveManager::ListFiles(const std::list<std::string>& includeMasks,
                                                                    const std::list<std::string>& excludeMasks) {
    auto result = std::make_shared<std::vector<std::string>>();
    const auto matchesAny = [](const std::list<std::string>& masks, const std::string& path) {
        return std::any_of(masks.begin(), masks.end(),
                           [&](const std::string& mask) { return glob_match(mask.c_str(), path.c_str()); });
    };
    for (const auto& [hash, path] : mPathsByHash) {
        const bool included = includeMasks.empty() || matchesAny(includeMasks, path);
        if (included && !matchesAny(excludeMasks, path)) {
            result->push_back(path);
        }
    }
    return result;
}

// The mask goes to glob_match as it is; unlike in ListFiles, an empty one gets no special
// treatment.
std::shared_ptr<std::vector<std::string>> ArchiveManager::ListDirectories(const std::string& searchMask) {
    auto result = std::make_shared<std::vector<std::string>>();
    for (const std::string& directory : mDirectories) {
        if (glob_match(searchMask.c_str(), directory.c_str())) {
            result->push_back(directory);
        }
    }
    return result;
}

// The archive is written first, and only a success changes the index. From then on the path is
// served by this archive, even if one of higher priority supplied it before.
bool ArchiveManager::WriteFile(std::shared_ptr<Archive> archive, const std::string& filePath,
                               const std::vector<uint8_t>& data) {
    if (archive == nullptr) {
        return false;
    }
    if (!archive->WriteFile(filePath, data)) {
        return false;
    }
    const uint64_t hash = CRC64(filePath.c_str());
    mPathsByHash[hash] = filePath;
    mArchivesByHash[hash] = archive;
    // Counted after both maps are updated, so whoever sees the new number finds the new entry in
    // them.
    mChanges.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

// Meant to be compared with a number read earlier: a difference says that archives were adopted or
// released or a file was written. It can rise without the set of files having changed.
uint64_t ArchiveManager::Changes() const {
    return mChanges.load(std::memory_order_acquire);
}

// Stores a raw pointer, which Release has to clear before this manager goes away.
void ArchiveManager::Adopt(const std::shared_ptr<Archive>& archive) {
    archive->mManager = this;
    mChanges.fetch_add(1, std::memory_order_acq_rel);
}

void ArchiveManager::Release(const std::shared_ptr<Archive>& archive) {
    mChanges.fetch_add(1, std::memory_order_acq_rel);
    // Leaves the pointer alone when another manager has adopted the archive since; the change is
    // counted in either case.
    if (archive->mManager == this) {
        archive->mManager = nullptr;
    }
}

} // namespace Vorn
