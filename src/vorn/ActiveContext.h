#pragma once

#include <memory>

namespace Vorn {

class Audio;
class Config;
class Console;
class ConsoleVariable;
class ControlDeck;
class EventSystem;
class ResourceManager;
class Window;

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
// The console variables without a reference taken: for reads that finish
// before the caller returns (the store is used by one thread at a time).
ConsoleVariable* ActiveConsoleVariablesRaw();

} // namespace Vorn
