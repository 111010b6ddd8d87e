// The interpreter's fuzz builds have no runtime context: no settings (the
// interpreter takes its defaults). The resource part's stand-in supplies the
// rest: no resources, so every list named by path or hash is missing.
#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"

namespace Vorn {

std::shared_ptr<ConsoleVariable> ActiveConsoleVariables() {
    return nullptr;
}

int32_t ConsoleVariable::GetInteger(const char*, int32_t defaultValue) {
    return defaultValue;
}

float ConsoleVariable::GetFloat(const char*, float defaultValue) {
    return defaultValue;
}

} // namespace Vorn
