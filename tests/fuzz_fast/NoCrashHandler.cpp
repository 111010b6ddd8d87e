// The standalone fuzz build has no crash handler: the resource workers that
// the texture resource's library brings along need no signal stack.
#include "platform/crash/ExceptionFilter.h"

namespace Platform {

void PrepareThreadForCrashes() {}

} // namespace Platform
