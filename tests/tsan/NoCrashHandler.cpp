// The resource parts built alone have no crash handler: worker threads need no
// signal stack of their own here (ThreadSanitizer keeps its own).
#include "platform/crash/ExceptionFilter.h"

namespace Platform {

void PrepareThreadForCrashes() {}

} // namespace Platform
