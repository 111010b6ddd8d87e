// The standalone fuzz build has no runtime context: the loader finds no
// manager to look for ".meta" sidecars through.
#include "vorn/ActiveContext.h"

namespace Vorn {

std::shared_ptr<ResourceManager> ActiveResourceManager() {
    return nullptr;
}

} // namespace Vorn
