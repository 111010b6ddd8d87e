// The resource parts built alone have no contexts: every part of the active
// context is absent, as in a process where no engine has started one.
#include "vorn/ActiveContext.h"

namespace Vorn {

std::shared_ptr<Config> ActiveConfig() {
    return nullptr;
}

std::shared_ptr<ConsoleVariable> ActiveConsoleVariables() {
    return nullptr;
}

std::shared_ptr<ResourceManager> ActiveResourceManager() {
    return nullptr;
}

std::shared_ptr<ControlDeck> ActiveControlDeck() {
    return nullptr;
}

std::shared_ptr<EventSystem> ActiveEventSystem() {
    return nullptr;
}

std::shared_ptr<Console> ActiveConsole() {
    return nullptr;
}

} // namespace Vorn
