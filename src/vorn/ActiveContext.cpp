/*
 * Gives the runtime short functions for reaching the active context's parts without including the
 * context itself. The lookups read the active context afresh and follow a chain, from context to
 * window to GUI, that ends in null or a fallback value at the first missing link. A returned
 * shared pointer keeps its part alive for the caller even if the active context changes meanwhile.
 */
#include "vorn/ActiveContext.h"

#include "vorn/Context.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/Gui.h"

namespace Vorn {
namespace {

// The member pointer picks the getter: ActiveAudio passes &Context::GetAudio, which is then called
// on the context read here. The context is read once, so the null test and the call see the same
// one.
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

int32_t ActiveIntegerVariable(const char* name, int32_t fallback) {
    ConsoleVariable* variables = ActiveConsoleVariablesRaw();
    return variables != nullptr ? variables->GetInteger(name, fallback) : fallback;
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

std::shared_ptr<FileDropMgr> ActiveFileDropMgr() {
    return FromActive(&Context::GetFileDropMgr);
}

std::shared_ptr<spdlog::logger> ActiveLogger() {
    return FromActive(&Context::GetLogger);
}

std::shared_ptr<Gui> ActiveGui() {
    // The local reference keeps the window alive while its GUI is fetched, even if the active
    // context is switched in between.
    const auto window = ActiveWindow();
    return window ? window->GetGui() : nullptr;
}

CrashHandler* ActiveContextCrashHandler() {
    Context* context = Context::GetRawInstance();
    // The getter's shared pointer is a temporary that ends with this statement. The raw pointer
    // stays valid only as long as something else, normally the context, holds the handler.
    return context != nullptr ? context->GetCrashHandler().get() : nullptr;
}

std::string ActiveName() {
    Context* context = Context::GetRawInstance();
    return context != nullptr ? context->GetName() : std::string();
}

std::string AppPath(const std::string& name) {
    return Context::GetPathRelativeToAppDirectory(name);
}

const char* ActiveKeyName(int32_t scancode) {
    const auto window = ActiveWindow();
    return window ? window->GetKeyName(scancode) : nullptr;
}

CoordsF TakeActiveMouseWheel() {
    const auto window = ActiveWindow();
    return window ? window->GetMouseWheel() : CoordsF{0.0f, 0.0f};
}

bool GameHasKeyboard() {
    const auto gui = ActiveGui();
    return gui == nullptr || gui->GameHasKeyboard();
}

bool GameHasMouse() {
    const auto gui = ActiveGui();
    return gui != nullptr && gui->GameHasMouse();
}

bool GuiMenuShown() {
    const auto gui = ActiveGui();
    return gui && gui->GetMenuOrMenubarVisible();
}

bool PointerOnGuiPopupBackground() {
    const auto gui = ActiveGui();
    return gui && !gui->IsMouseOverAnyGuiItem() && gui->IsMouseOverActivePopup();
}

int32_t GuiFrameCount() {
    return Gui::FrameCount();
}

} // namespace Vorn
