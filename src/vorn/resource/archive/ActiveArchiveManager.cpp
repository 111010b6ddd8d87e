#include "ActiveArchiveManager.h"

#include "vorn/Context.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"

namespace Vorn {

std::shared_ptr<ArchiveManager> GetActiveArchiveManager() {
    Context* context = Context::GetRawInstance();
    if (context == nullptr) {
        return nullptr;
    }
    const auto resourceManager = context->GetResourceManager();
    return resourceManager == nullptr ? nullptr : resourceManager->GetArchiveManager();
}

} // namespace Vorn
