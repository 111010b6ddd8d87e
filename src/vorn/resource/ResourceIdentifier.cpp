/*
 * Names a resource by path, owner and archive, and works out the hash of the three once, in the
 * constructor, so that GetHash costs nothing later. The archive enters the hash by its path but
 * equality by its address: two archive objects with the same path give equal hashes and unequal
 * identifiers.
 */
#include "vorn/resource/ResourceIdentifier.h"

#include "vorn/resource/IdentifierHash.h"
#include "vorn/resource/archive/Archive.h"
#include "vorn/utils/Math.h"

namespace Vorn {

uint64_t Fnv1a64(const void* data, size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // An empty input returns this start value, as the loop does not run.
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (size_t i = 0; i < length; i++) {
        hash ^= bytes[i];
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

size_t IdentifierHash(std::string_view path, uint64_t owner, const Archive* parent) {
    unsigned char ownerBytes[8];
    for (int i = 0; i < 8; i++) {
        // An owner of 0x0102 gives the bytes 02 01 00 00 00 00 00 00.
        ownerBytes[i] = static_cast<unsigned char>(owner >> (8 * i));
    }
    uint64_t hash = Math::HashCombine(Fnv1a64(path.data(), path.size()), Fnv1a64(ownerBytes, sizeof(ownerBytes)));
    if (parent != nullptr) {
        const std::string& archivePath = parent->GetPath();
        hash = Math::HashCombine(hash, Fnv1a64(archivePath.data(), archivePath.size()));
    }
    return static_cast<size_t>(hash);
}

ResourceIdentifier::ResourceIdentifier(const std::string& path, uint64_t owner, std::shared_ptr<Archive> parent)
    : Path(path), Owner(owner), Parent(std::move(parent)) {
    mHash = CalculateHash();
}

ResourceIdentifier::ResourceIdentifier(std::string&& path, uint64_t owner, std::shared_ptr<Archive> parent)
    : Path(std::move(path)), Owner(owner), Parent(std::move(parent)) {
    // `path` has been moved from by now, so CalculateHash has to read the members and not the
    // arguments.
    mHash = CalculateHash();
}

bool ResourceIdentifier::operator==(const ResourceIdentifier& rhs) const {
    return Owner == rhs.Owner && Path == rhs.Path && Parent == rhs.Parent;
}

size_t ResourceIdentifier::GetHash() const {
    return mHash;
}

size_t ResourceIdentifier::CalculateHash() {
    return IdentifierHash(Path, Owner, Parent.get());
}

size_t ResourceIdentifierHash::operator()(const ResourceIdentifier& rcd) const {
    return rcd.GetHash();
}

ResourceFilter::ResourceFilter(const std::list<std::string>& includeMasks, const std::list<std::string>& excludeMasks,
                               uint64_t owner, std::shared_ptr<Archive> parent)
    : IncludeMasks(includeMasks), ExcludeMasks(excludeMasks), Owner(owner), Parent(std::move(parent)) {}

} // namespace Vorn
