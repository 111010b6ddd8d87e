// The standalone fuzz build has no contexts: archives resolve hashes through
// the manager that lists them, or through their own index.
#include "vorn/resource/archive/ActiveArchiveManager.h"

namespace Vorn {

std::shared_ptr<ArchiveManager> GetActiveArchiveManager() {
    return nullptr;
}

} // namespace Vorn
