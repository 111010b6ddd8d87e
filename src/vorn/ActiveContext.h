#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace Vorn {

class Audio;
class Config;
class Console;
class ConsoleVariable;
class ControlDeck;
class CrashHandler;
class EventSystem;
class FileDropMgr;
class Gui;
class ResourceManager;
class Window;
struct CoordsF;

// The parts of the active context (Context::GetRawInstance), for the runtime's
// own files. Each is null when no context is active or the active one has no
// such part. Ask afresh at every use rather than keep the result: the host
// switches the active context between engines.
std::shared_ptr<Config> ActiveConfig();
std::shared_ptr<ConsoleVariable> ActiveConsoleVariables();
std::shared_ptr<ResourceManager> ActiveResourceManager();
std::shared_ptr<ControlDeck> ActiveControlDeck();
std::shared_ptr<EventSystem> ActiveEventSystem();
std::shared_ptr<Console> ActiveConsole();
std::shared_ptr<Window> ActiveWindow();
std::shared_ptr<Audio> ActiveAudio();
std::shared_ptr<FileDropMgr> ActiveFileDropMgr();
std::shared_ptr<spdlog::logger> ActiveLogger();
// The GUI of the active context's window.
std::shared_ptr<Gui> ActiveGui();
// The console variables without a reference taken: for reads that finish
// before the caller returns (the store is used by one thread at a time).
ConsoleVariable* ActiveConsoleVariablesRaw();
// The integer variable of the active context's store; `fallback` when the
// variable is absent or there is no store.
int32_t ActiveIntegerVariable(const char* name, int32_t fallback);
// The crash handler the active context made, without a reference taken (the
// crash path reads it).
CrashHandler* ActiveContextCrashHandler();
// The active context's name; empty when none is active.
std::string ActiveName();
// Where the program keeps the file `name` (settings, saves, logs): the
// working folder.
std::string AppPath(const std::string& name);

// What input asks of the active window and its GUI; input knows neither.
// The key's name in the active window's back end; null without a window.
const char* ActiveKeyName(int32_t scancode);
// The active window's wheel motion since the last read (reading resets it);
// none without a window.
CoordsF TakeActiveMouseWheel();
// Whether key presses go to the game rather than the GUI (see
// Gui::GameHasKeyboard); true without a GUI.
bool GameHasKeyboard();
// Whether the pointer is on the game view (see Gui::GameHasMouse); false
// without a GUI.
bool GameHasMouse();
// The active window's GUI shows its menu or its menu bar.
bool GuiMenuShown();
// The pointer is over the top-most popup of the active window's GUI and over
// none of its items.
bool PointerOnGuiPopupBackground();
// Dear ImGui's frame counter; 0 without a Dear ImGui context.
int32_t GuiFrameCount();

} // namespace Vorn
