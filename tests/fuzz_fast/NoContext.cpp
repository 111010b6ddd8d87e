// The standalone fuzz build has no runtime context: no settings (the
// interpreter takes its defaults) and no resources (every list named by path
// or hash is missing).
#include "vorn/Context.h"
#include "vorn/config/ConsoleVariable.h"

namespace Vorn {

Context* Context::GetRawInstance() {
    return nullptr;
}

std::shared_ptr<ConsoleVariable> Context::GetConsoleVariables() {
    return nullptr;
}

std::shared_ptr<ResourceManager> Context::GetResourceManager() {
    return nullptr;
}

int32_t ConsoleVariable::GetInteger(const char*, int32_t defaultValue) {
    return defaultValue;
}

float ConsoleVariable::GetFloat(const char*, float defaultValue) {
    return defaultValue;
}

} // namespace Vorn
