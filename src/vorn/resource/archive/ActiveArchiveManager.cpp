#include "ActiveArchiveManager.h"

#include "vorn/resource/archive/ArchiveManager.h"

namespace Vorn {

std::shared_ptr<ArchiveManager> GetActiveArchiveManager() {
    // No context owns a resource manager yet in this build; archives are then
    // resolved by the manager that lists them, or by their own index.
    return nullptr;
}

} // namespace Vorn
