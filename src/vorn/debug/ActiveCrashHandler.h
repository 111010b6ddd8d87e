#pragma once

#include <string>

namespace Vorn {

class CrashHandler;

// The crash handler of the active context; when it has none, the crash
// handler made last that still exists; null when there is neither.
CrashHandler* ActiveCrashHandler();

// Removes what crash dumps that were cut short (the process killed while
// writing one) left beside their names in the logs folder, naming each in a
// line: every dump name's (each engine's, the process's own), of the
// program's marked form only, unlocked and a minute old. Run at start, never
// on the crash path.
void ClearCutShortDumps();

// Gives the process a crash report of its own for a crash while no engine's
// runtime context has a crash handler (before the first is made, after the
// last has ended): its dump goes to logs/<name>-crash.dmp by the rules of the
// engines' dumps, and its lines, one call each, to `writeLine` (signal-safe:
// it runs on the crash path), or to standard error when null. Installs the
// crash handling for the whole process. The first call counts.
void InstallProcessCrashReport(const std::string& name, void (*writeLine)(const char*));

} // namespace Vorn
