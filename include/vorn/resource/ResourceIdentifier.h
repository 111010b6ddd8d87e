#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "vorn/Export.h"

namespace Vorn {

class Archive;

// Cache key of a resource: its path, an opaque owner that keeps entries of one
// path apart, and optionally the archive the file must come from.
struct QNZ_API ResourceIdentifier {
    friend struct ResourceIdentifierHash;

    ResourceIdentifier(const std::string& path, uint64_t owner, std::shared_ptr<Archive> parent);
    ResourceIdentifier(std::string&& path, uint64_t owner, std::shared_ptr<Archive> parent);

    // Owners and paths equal, and the same archive object (the stored hash is not compared).
    bool operator==(const ResourceIdentifier& rhs) const;

    std::string Path = "";
    uint64_t Owner = 0;
    std::shared_ptr<Archive> Parent = nullptr;

private:
    size_t GetHash() const;
    size_t CalculateHash();

    size_t mHash;
};

struct QNZ_API ResourceIdentifierHash {
    size_t operator()(const ResourceIdentifier& rcd) const;
};

// Which files a list operation takes: paths matching an include mask (all when
// there is none) and no exclude mask; owner and parent go into each identifier.
struct QNZ_API ResourceFilter {
    ResourceFilter(const std::list<std::string>& includeMasks, const std::list<std::string>& excludeMasks,
                   uint64_t owner, std::shared_ptr<Archive> parent);

    const std::list<std::string> IncludeMasks;
    const std::list<std::string> ExcludeMasks;
    const uint64_t Owner = 0;
    const std::shared_ptr<Archive> Parent = nullptr;
};

} // namespace Vorn
