/*
 * Holds what the kinds of archive share: the load sequence, lookups by path hash and the budgets
 * on names and sizes. Load opens the archive, reads its version entry and then its manifest, and
 * marks it loaded unless the version declared last is refused. The budgets work from declared
 * numbers, so names are reserved before they are indexed and sizes are summed while they are
 * listed. An archive opened as a mod is also held to mModShare, which must be set before Load.
 * Sums for aliases and decoded entries are kept under mAliasMutex, against the limit that a
 * ListedSizes sets.
 */
#include "vorn/resource/archive/Archive.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "ActiveArchiveManager.h"
#include "vorn/resource/ArchiveJson.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/resource/stream/BinaryReader.h"
#include "vorn/resource/stream/MemoryStream.h"
#include "vorn/utils/CRC64.h"
#include "vorn/utils/ContentLineGate.h"
#include "vorn/utils/GlobMatch.h"
#include "vorn/utils/LogText.h"

namespace Vorn {

namespace {

// Stands for a manifest that gives no game version. A manifest that spells out 4294967295 is
// treated the same way.
constexpr uint32_t kNoGameVersion = 0xFFFFFFFF;
constexpr const char* kDefaultWebsite = "https://github.com/tolvane/libquenzel";

// The fallback is for a missing key only: an empty string in the manifest stays empty, and a value
// that is not a string throws, which ReadManifest catches.
std::string ReadString(const nlohmann::json& manifest, const char* key, const std::string& absent) {
    const auto it = manifest.find(key);
    if (it == manifest.end()) {
        return absent;
    }
    return it->get<std::string>();
}

// nlohmann converts any number silently; the manifest's numbers must be whole
// numbers in range, so "code_version": 1.9 or "game_version": -1 is an error.
int32_t ReadInt32(const nlohmann::json& manifest, const char* key, int32_t absent) {
    const auto it = manifest.find(key);
    if (it == manifest.end()) {
        return absent;
    }
    // Unsigned values are compared as unsigned because a huge one turns negative as int64_t:
    // 18446744073709551615 would read as -1 and pass both signed tests. The range is checked
    // before the final conversion, which would cut the number silently.
    if (!it->is_number_integer() || it->get<int64_t>() < std::numeric_limits<int32_t>::min() ||
        (it->is_number_unsigned() ? it->get<uint64_t>() > std::numeric_limits<int32_t>::max()
                                  : it->get<int64_t>() > std::numeric_limits<int32_t>::max())) {
        throw std::invalid_argument(
            fmt::format("\"{}\" must be a 32-bit integer, not {}", key, DescribeJsonValue(*it)));
    }
    return it->get<int32_t>();
}

uint32_t ReadUInt32(const nlohmann::json& manifest, const char* key, uint32_t absent) {
    const auto it = manifest.find(key);
    if (it == manifest.end()) {
        return absent;
    }
    // The parser stores a whole number without a minus sign as unsigned, so -1 and 1.5 fail the
    // first test and 4294967296 fails the second.
    if (!it->is_number_unsigned() || it->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
        throw std::invalid_argument(
            fmt::format("\"{}\" must be an unsigned 32-bit integer, not {}", key, DescribeJsonValue(*it)));
    }
    return it->get<uint32_t>();
}

} // namespace

// The index exists from the start, so the lookups use mHashes without testing it for null.
Archive::Archive(const std::string& path)
    : mPath(path), mHashes(std::make_shared<std::unordered_map<uint64_t, std::string>>()) {}

Archive::~Archive() {
    SPDLOG_TRACE("destruct archive: {}", mPath);
    ReturnNames();
}

// Gives this archive's names back to the count that all managers share. Setting the number to zero
// makes a second call harmless; otherwise the same names would be subtracted twice and the
// unsigned count could wrap.
void Archive::ReturnNames() {
    ArchiveManager::ReturnNames(mNamesHeld);
    mNamesHeld = 0;
}

// The order matters: the entries can be read only after Open, and the manifest comes second so
// that a game version in it overrides the verdict on the version file. May be called again on the
// same archive, as ArchiveManager does when it rebuilds its index.
void Archive::Load() {
    // Nothing more is read of an archive refused at open: its refusal may be
    // the very budget that its version and manifest would break.
    if (!Open()) {
        SetLoaded(false);
        Close();
        // Open may have reserved names before it was refused for another reason.
        ReturnNames();
        return;
    }
    // A version declared by an earlier load still stands unless this load declares another.
    bool valid = !mHasGameVersion || IsGameVersionAccepted(mGameVersion);

    ReadVersionFile(valid);
    ReadManifest(valid);

    // An archive that declares no version is loaded whatever versions the manager accepts.
    if (mHasGameVersion && !valid) {
        SetLoaded(false);
        Close();
    } else {
        SetLoaded(true);
    }
}

void Archive::ReadVersionFile(bool& valid) {
    const std::shared_ptr<File> file = LoadFileWithin("version", kMaxVersionFileSize);
    // The version entry is optional: without it the verdict passed in stands.
    if (file == nullptr || !file->IsLoaded) {
        return;
    }
    try {
        BinaryReader reader(std::make_shared<MemoryStream>(file->Buffer));
        // The first byte gives the byte order of the 32-bit number after it, so it has to be
        // applied before that number is read.
        reader.SetEndianness(static_cast<Endianness>(reader.ReadInt8()));
        const uint32_t gameVersion = reader.ReadUInt32();
        // Set even when the version turns out to be refused, because Load closes the archive only
        // if a version counts as declared.
        mHasGameVersion = true;
        SetGameVersion(gameVersion);
        valid = IsGameVersionAccepted(gameVersion);
        if (!valid) {
            SPDLOG_WARN("Attempting to load Archive \"{}\" with invalid version {}", mPath, gameVersion);
        }
    } catch (const std::exception& e) {
        // A truncated version file makes the archive unusable, not the engine.
        SPDLOG_ERROR("Failed to read the version file of archive \"{}\": {}", mPath, e.what());
        mHasGameVersion = true;
        valid = false;
    }
}

void Archive::ReadManifest(bool& valid) {
    const std::shared_ptr<File> file = LoadFileWithin("manifest.json", kMaxManifestSize);
    if (file == nullptr || !file->IsLoaded) {
        return;
    }
    // The fields are filled one by one, so an error midway keeps those already set. The game
    // version is judged last, so a manifest that fails to parse leaves the verdict of the version
    // file as it was.
    try {
        const std::vector<char>& bytes = *file->Buffer;
        const nlohmann::json manifest =
            ParseArchiveJson(std::string_view(bytes.data(), bytes.size()), "the manifest", false);
        if (!manifest.is_object()) {
            throw std::invalid_argument("the manifest is not a JSON object");
        }
        // The name is the one required key; the others fall back to a default.
        if (!manifest.contains("name")) {
            throw std::invalid_argument("the manifest has no \"name\"");
        }
        mManifest.name = ReadString(manifest, "name", "");
        mManifest.icon = ReadString(manifest, "icon", "");
        mManifest.author = ReadString(manifest, "author", "Unknown");
        mManifest.version = ReadString(manifest, "version", "1.0");
        mManifest.website = ReadString(manifest, "website", kDefaultWebsite);
        mManifest.description = ReadString(manifest, "description", "No description provided.");
        mManifest.license = ReadString(manifest, "license", "All rights reserved");
        mManifest.code_version = ReadInt32(manifest, "code_version", 1);
        mManifest.game_version = ReadUInt32(manifest, "game_version", kNoGameVersion);
        mManifest.main = ReadString(manifest, "main", "");
        const auto binaries = manifest.find("binaries");
        // A missing key gives an empty map, so nothing from an earlier load remains. A value that
        // is not an object of strings throws and ends the reading here.
        mManifest.binaries = binaries == manifest.end() ? std::unordered_map<std::string, std::string>()
                                                        : binaries->get<std::unordered_map<std::string, std::string>>();
        const auto dependencies = manifest.find("dependencies");
        mManifest.dependencies =
            dependencies == manifest.end() ? std::vector<std::string>() : dependencies->get<std::vector<std::string>>();
        mManifest.checksum = ReadString(manifest, "checksum", "");
        mManifest.signature = ReadString(manifest, "signature", "");
        mManifest.public_key = ReadString(manifest, "public_key", "");

        // Without a declared version neither mGameVersion nor the verdict is touched.
        if (mManifest.game_version != kNoGameVersion) {
            mHasGameVersion = true;
            SetGameVersion(mManifest.game_version);
            valid = IsGameVersionAccepted(mManifest.game_version);
            if (!valid) {
                SPDLOG_WARN("Attempting to load Archive \"{}\" with invalid version {}", mPath, mManifest.game_version);
            }
        }
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Failed to read the manifest of archive \"{}\": {}", mPath, e.what());
    }
}

// Load may follow later on the same object, which is how ArchiveManager refreshes its archives.
void Archive::Unload() {
    Close();
    SetLoaded(false);
}

// Entries are read by path, so the hash is turned into one first; a hash that nobody knows gives
// null.
std::shared_ptr<File> Archive::LoadFile(uint64_t hash) {
    const std::string* path = ResolveHash(hash);
    if (path == nullptr) {
        return nullptr;
    }
    return LoadFile(*path);
}

// Asks the manager that adopted this archive, else the active context's, else the archive's own
// index. The first one present decides: if it does not know the hash, the next is not asked. The
// pointer leads into that index and is good only while the entry stays there.
const std::string* Archive::ResolveHash(uint64_t hash) const {
    if (mManager != nullptr) {
        return mManager->HashToString(hash);
    }
    if (const std::shared_ptr<ArchiveManager> active = GetActiveArchiveManager(); active != nullptr) {
        return active->HashToString(hash);
    }
    const auto it = mHashes->find(hash);
    return it == mHashes->end() ? nullptr : &it->second;
}

// Picks the manager in the same order as ResolveHash. An archive with no manager to ask accepts
// every version.
bool Archive::IsGameVersionAccepted(uint32_t gameVersion) const {
    if (mManager != nullptr) {
        return mManager->IsGameVersionValid(gameVersion);
    }
    if (const std::shared_ptr<ArchiveManager> active = GetActiveArchiveManager(); active != nullptr) {
        return active->IsGameVersionValid(gameVersion);
    }
    return true;
}

bool Archive::IsLoaded() const {
    return mIsLoaded;
}

const std::string& Archive::GetPath() const {
    return mPath;
}

const ArchiveManifest& Archive::GetManifest() const {
    return mManifest;
}

bool Archive::HasGameVersion() const {
    return mHasGameVersion;
}

uint32_t Archive::GetGameVersion() const {
    return mGameVersion;
}

int32_t Archive::GetPriority() const {
    return mPriority;
}

void Archive::SetPriority(int32_t priority) {
    mPriority = priority;
}

bool Archive::IsSigned() const {
    return mIsSigned;
}

bool Archive::IsChecksumValid() const {
    return mIsChecksumValid;
}

// Answers from the index of path hashes alone, without reading the entry.
bool Archive::HasFile(const std::string& filePath) const {
    return mHashes->contains(CRC64(filePath.c_str()));
}

bool Archive::HasFile(uint64_t hash) const {
    return mHashes->contains(hash);
}

// Hands out the live index, not a copy: a caller that changes it changes the archive's own.
std::shared_ptr<std::unordered_map<uint64_t, std::string>> Archive::ListFiles() const {
    return mHashes;
}

// Unlike the overload without a mask, this builds a new map that the caller may change freely.
std::shared_ptr<std::unordered_map<uint64_t, std::string>> Archive::ListFiles(const std::string& searchMask) const {
    auto result = std::make_shared<std::unordered_map<uint64_t, std::string>>();
    for (const auto& [hash, path] : *mHashes) {
        if (glob_match(searchMask.c_str(), path.c_str())) {
            result->emplace(hash, path);
        }
    }
    return result;
}

// Two objects for the same path are equal whatever they have loaded.
bool Archive::operator==(const Archive& rhs) const {
    return mPath == rhs.mPath;
}

// A second path with the same hash replaces the first.
void Archive::IndexFile(const std::string& filePath) {
    (*mHashes)[CRC64(filePath.c_str())] = filePath;
}

// Sizes up to kFreeEntrySize pass at any ratio. Above that, the least stored size is the declared
// size divided by the ratio, rounded up: were the ratio 100, then 250 declared bytes would need 3
// stored ones, 250 / 100 = 2 and one more for the remainder.
bool Archive::WithinEntryExpansion(uint64_t declaredSize, uint64_t storedSize) {
    // declaredSize <= storedSize * kMaxEntryExpansion, without overflow
    const uint64_t leastStored = declaredSize / kMaxEntryExpansion + (declaredSize % kMaxEntryExpansion != 0 ? 1 : 0);
    return declaredSize <= kFreeEntrySize || storedSize >= leastStored;
}

std::shared_ptr<File> Archive::LoadFileWithin(const std::string& filePath, uint64_t maxSize) {
    // Kinds that can tell an entry's size before reading it check it first;
    // this is for those that cannot.
    std::shared_ptr<File> file = LoadFile(filePath);
    // A missing file or one without a buffer goes back as it is, so callers still have to test for
    // null and for IsLoaded.
    if (file == nullptr || file->Buffer == nullptr || DeclaredSizeFits(filePath, file->Buffer->size(), maxSize)) {
        return file;
    }
    return nullptr;
}

bool Archive::DeclaredSizeFits(const std::string& entry, uint64_t declaredSize, uint64_t maxSize) const {
    if (declaredSize <= maxSize) {
        return true;
    }
    // Refused again at each request, which a frame may repeat.
    if (FirstContentLine(kContentLineResourceFile, ContentLineKey(mPath) ^ ContentLineKey(entry))) {
        SPDLOG_ERROR("File {} in archive {} declares {} bytes, more than the {} it may hold; it is not loaded", entry,
                     mPath, declaredSize, maxSize);
    }
    return false;
}

bool Archive::EntryExpansionFits(const std::string& entry, uint64_t declaredSize, uint64_t storedSize) const {
    if (WithinEntryExpansion(declaredSize, storedSize)) {
        return true;
    }
    if (FirstContentLine(kContentLineResourceFile, ContentLineKey(mPath) ^ ContentLineKey(entry))) {
        SPDLOG_ERROR("File {} in archive {} declares {} bytes from {} stored, more than the {}:1 an entry may expand "
                     "to; it is not loaded",
                     entry, mPath, declaredSize, storedSize, kMaxEntryExpansion);
    }
    return false;
}

// Takes the larger of a fixed allowance and a multiple of the archive's size, so small archives
// are not held to a tiny limit. The division tests whether the product would overflow, in which
// case the limit is the largest number there is.
uint64_t Archive::ExpansionLimit(uint64_t archiveSize) {
    return std::max(kFreeArchiveTotal, archiveSize <= std::numeric_limits<uint64_t>::max() / kMaxArchiveExpansion
                                           ? archiveSize * kMaxArchiveExpansion
                                           : std::numeric_limits<uint64_t>::max());
}

// A mod gets its own multiple plus what is left of the shared floor, not the larger of the two.
// With a multiple of 1000 and 300 left, it may list 1300 bytes.
uint64_t Archive::ListedLimit(uint64_t archiveSize) const {
    if (!mModShare.has_value()) {
        return ExpansionLimit(archiveSize);
    }
    const uint64_t own = archiveSize <= std::numeric_limits<uint64_t>::max() / kMaxArchiveExpansion
                             ? archiveSize * kMaxArchiveExpansion
                             : std::numeric_limits<uint64_t>::max();
    // Compared by subtraction, since the sum itself could wrap to a small limit.
    return own > std::numeric_limits<uint64_t>::max() - mModShare->floorLeft ? std::numeric_limits<uint64_t>::max()
                                                                             : own + mModShare->floorLeft;
}

// Starts a new count for one listing and sets the limit that aliases and decoded entries are later
// held to. What those have already used is kept, so opening again does not refill their budget.
Archive::ListedSizes::ListedSizes(Archive& archive, uint64_t archiveSize)
    : mArchive(archive), mArchiveSize(archiveSize), mLimit(archive.ListedLimit(archiveSize)) {
    const std::lock_guard lock(archive.mAliasMutex);
    archive.mExpansionLimit = mLimit;
    archive.mListedTotal = 0;
    archive.mListedOverOwn = 0;
}

// Finds the size by loading the whole entry, so it costs a full read; an entry that cannot be
// loaded has no size.
std::optional<uint64_t> Archive::DeclaredFileSize(const std::string& filePath) {
    const std::shared_ptr<File> file = LoadFile(filePath);
    if (file == nullptr || file->Buffer == nullptr) {
        return std::nullopt;
    }
    return file->Buffer->size();
}

// The smallest of the archive's cap, what is left to mods and the room in the shared count. Names
// this archive holds already count as room, because opening it again returns them first.
size_t Archive::NamesAllowed() const {
    const size_t own = mModShare.has_value() ? std::min(kMaxNames, mModShare->namesLeft) : kMaxNames;
    return std::min(own, ArchiveManager::NamesRoom(mModShare.has_value(), mNamesHeld));
}

// Must run before the first name is indexed. The archive's own cap is judged first, then the mods'
// share, then the count shared by all managers; names are held only when all three allow it.
bool Archive::DeclaredNamesFit(uint64_t declared, const std::string& source, bool atLeast) {
    // This open indexes the names again: what the last one held is given back first.
    ReturnNames();
    // Kept for ArchiveManager::Init, which charges it to the mods' share once the mod is added.
    // Where size_t is narrower than 64 bits it stops at the largest value.
    mDeclaredNames = static_cast<size_t>(std::min<uint64_t>(declared, std::numeric_limits<size_t>::max()));
    const char* const more = atLeast ? "at least " : "";
    if (declared > kMaxNames) {
        SPDLOG_ERROR("Archive {} declares {}{} names in {}, more than the {} an archive may list; it is not loaded",
                     mPath, more, declared, source, kMaxNames);
        return false;
    }
    if (mModShare.has_value() && declared > mModShare->namesLeft) {
        SPDLOG_ERROR("Mod {} lists {}{} names, past the {} all mods may list together ({} listed before it); it is "
                     "not added",
                     mPath, more, declared, mModShare->namesTotal, mModShare->namesBefore);
        return false;
    }
    // Every archive of every manager comes here before it indexes a name.
    if (!ArchiveManager::HoldNames(mPath, static_cast<size_t>(declared), mModShare.has_value(), atLeast)) {
        return false;
    }
    // Must equal what HoldNames added, since ReturnNames subtracts exactly this.
    mNamesHeld = static_cast<size_t>(declared);
    return true;
}

// Charges the bytes a sidecar reads through its alias to one sum for the archive, once for each
// sidecar. A refused sidecar is not recorded, so it is judged again next time.
bool Archive::AliasReadFits(const std::string& sidecar, const std::string& target, uint64_t declaredSize) {
    const std::lock_guard lock(mAliasMutex);
    if (mAliasesCounted.contains(sidecar)) {
        // Read again (its resource was unloaded): the copy replaces the one counted.
        return true;
    }
    // Written as a subtraction so that the sum cannot overflow. With a limit of 100 and 70 already
    // read, 30 more fit and 31 do not.
    if (declaredSize > mExpansionLimit || mAliasBytes > mExpansionLimit - declaredSize) {
        SPDLOG_ERROR("Sidecar {} in archive {} aliases {} of {} bytes; with the {} its archive's aliases have read, "
                     "more than the {} they may read; it is not loaded",
                     LogText(sidecar), mPath, LogText(target), declaredSize, mAliasBytes, mExpansionLimit);
        return false;
    }
    mAliasBytes += declaredSize;
    mAliasesCounted.insert(sidecar);
    return true;
}

// Works like AliasReadFits but keeps a sum of its own, so aliases and decoded entries may each use
// the full limit.
bool Archive::MadeSizeFits(const std::string& entry, uint64_t madeSize) {
    const std::lock_guard lock(mAliasMutex);
    if (mMadeCounted.contains(entry)) {
        // Made again (its resource was unloaded): the copy replaces the one counted.
        return true;
    }
    if (madeSize > mExpansionLimit || mMadeBytes > mExpansionLimit - madeSize) {
        SPDLOG_ERROR("Entry {} of archive {} decodes to {} bytes; with the {} its archive's entries have decoded to, "
                     "more than the {} they may make; it is not loaded",
                     LogText(entry), mPath, madeSize, mMadeBytes, mExpansionLimit);
        return false;
    }
    mMadeBytes += madeSize;
    mMadeCounted.insert(entry);
    return true;
}

uint64_t Archive::MadeBytes() const {
    const std::lock_guard lock(mAliasMutex);
    return mMadeBytes;
}

// Returns false once the running total is past the limit; the caller has to stop and may then log
// it through Refuse.
bool Archive::ListedSizes::Add(uint64_t declaredSize, uint64_t storedSize) {
    // An entry beyond its own ratio adds nothing, as EntryExpansionFits refuses those same sizes.
    // The answer is then about the entries summed so far.
    if (!WithinEntryExpansion(declaredSize, storedSize)) {
        return mTotal <= mLimit;
    }
    // Stops at the largest value, because a total that wrapped would look small and pass.
    mTotal = declaredSize > std::numeric_limits<uint64_t>::max() - mTotal ? std::numeric_limits<uint64_t>::max()
                                                                          : mTotal + declaredSize;
    // What a mod lists past its own kMaxArchiveExpansion times comes out of the floor all mods share.
    const uint64_t own = mLimit - (mArchive.mModShare.has_value() ? mArchive.mModShare->floorLeft : 0);
    mArchive.mListedTotal = mTotal;
    // With an own allowance of 1000 and a total of 1200 this is 200, which Init takes off the
    // floor left to later mods.
    mArchive.mListedOverOwn = mTotal > own ? mTotal - own : 0;
    return mTotal <= mLimit;
}

// Only writes the line, worded for a mod or for another archive; it changes no state.
void Archive::ListedSizes::Refuse(const std::string& entry) const {
    if (mArchive.mModShare.has_value()) {
        SPDLOG_ERROR("Mod {} lists {} bytes up to its file {}, more than the {} it may expand to ({} times its {} "
                     "bytes and the {} the mods before it left of the {} all mods share); it is not added",
                     mArchive.mPath, mTotal, LogText(entry), mLimit, kMaxArchiveExpansion, mArchiveSize,
                     mArchive.mModShare->floorLeft, mArchive.mModShare->floorTotal);
        return;
    }
    SPDLOG_ERROR("Archive {} lists {} bytes up to its file {}, more than the {} an archive of {} bytes may expand "
                 "to ({} times its size); it is not loaded",
                 mArchive.mPath, mTotal, LogText(entry), mLimit, mArchiveSize, kMaxArchiveExpansion);
}

void Archive::SetGameVersion(uint32_t gameVersion) {
    mGameVersion = gameVersion;
}

void Archive::SetLoaded(bool isLoaded) {
    mIsLoaded = isLoaded;
}

} // namespace Vorn
