#pragma once

#include <string>

namespace Vorn {

class CrashHandler;

// The crash handler of the active context; when it has none, the crash
// handler made last that still exists; null when there is neither.
CrashHandler* ActiveCrashHandler();

// Removes what crash dumps of the engine `name` that were cut short (the
// process killed while writing one) left beside the dump's name, naming each
// in a line. Run at start, never on the crash path.
void ClearCutShortDumps(const std::string& name);

} // namespace Vorn
