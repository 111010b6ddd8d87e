/*
 * Reaches the archive manager through the active resource manager, which is tested for null
 * because it is dereferenced next.
 */
#include "ActiveArchiveManager.h"

#include "vorn/ActiveContext.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"

namespace Vorn {

std::shared_ptr<ArchiveManager> GetActiveArchiveManager() {
    const auto resourceManager = ActiveResourceManager();
    return resourceManager == nullptr ? nullptr : resourceManager->GetArchiveManager();
}

} // namespace Vorn
