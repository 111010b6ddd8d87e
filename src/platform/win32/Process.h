#pragma once

#include <string>

// The process calls the host makes: its own program file, and ending the process
// at once (TerminateProcess on the current process).
namespace Platform {

// Full path of the running program file (GetModuleFileName of the program).
// Symbolic links are resolved; empty when the path cannot be read.
std::string ProgramPath();

// Ends the process at once with the exit code. Like TerminateProcess, nothing
// else runs: no exit handlers, no static destructors, no library finalisers,
// and every other thread ends with it.
[[noreturn]] void TerminateProcess(int exitCode);

// A write to a closed pipe or socket fails with an error instead of killing
// the process, as on Windows. Call once, first thing in main.
void IgnoreBrokenPipes();

} // namespace Platform
