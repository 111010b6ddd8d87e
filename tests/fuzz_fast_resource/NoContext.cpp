// The fuzz builds of the resource part have no runtime context and no crash
// handler: the loader finds no manager to look for ".meta" sidecars through,
// and the resource workers that the loader's library brings along need no
// signal stack.
#include "platform/crash/ExceptionFilter.h"
#include "vorn/ActiveContext.h"

namespace Vorn {

std::shared_ptr<ResourceManager> ActiveResourceManager() {
    return nullptr;
}

} // namespace Vorn

namespace Platform {

void PrepareThreadForCrashes() {}

} // namespace Platform
