#pragma once

#include <memory>

namespace Vorn {

class ConsoleVariable;
class ControlDeck;
class Window;

// The parts of the active context that input reaches; null while there is no
// active context or it lacks the part. Mappings and controller parts read and
// write the active context's console variables.
std::shared_ptr<ControlDeck> ActiveControlDeck();
std::shared_ptr<ConsoleVariable> ActiveConsoleVariables();
std::shared_ptr<Window> ActiveWindow();

} // namespace Vorn
