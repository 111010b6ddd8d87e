#include "vorn/ActiveContext.h"

#include "vorn/Context.h"

namespace Vorn {
namespace {

template <typename Part> std::shared_ptr<Part> FromActive(std::shared_ptr<Part> (Context::*get)()) {
    Context* context = Context::GetRawInstance();
    return context != nullptr ? (context->*get)() : nullptr;
}

} // namespace

std::shared_ptr<Config> ActiveConfig() {
    return FromActive(&Context::GetConfig);
}

std::shared_ptr<ConsoleVariable> ActiveConsoleVariables() {
    return FromActive(&Context::GetConsoleVariables);
}

ConsoleVariable* ActiveConsoleVariablesRaw() {
    Context* context = Context::GetRawInstance();
    return context != nullptr ? context->GetRawConsoleVariables() : nullptr;
}

std::shared_ptr<ResourceManager> ActiveResourceManager() {
    return FromActive(&Context::GetResourceManager);
}

std::shared_ptr<ControlDeck> ActiveControlDeck() {
    return FromActive(&Context::GetControlDeck);
}

std::shared_ptr<EventSystem> ActiveEventSystem() {
    return FromActive(&Context::GetEventSystem);
}

std::shared_ptr<Console> ActiveConsole() {
    return FromActive(&Context::GetConsole);
}

std::shared_ptr<Window> ActiveWindow() {
    return FromActive(&Context::GetWindow);
}

std::shared_ptr<Audio> ActiveAudio() {
    return FromActive(&Context::GetAudio);
}

} // namespace Vorn
