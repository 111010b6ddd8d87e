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

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file opened later takes the place of standard input, output or
// error (a log file on descriptor 1 would receive every line twice). Call
// first thing in main, before anything is opened.
void EnsureStandardDescriptors();

// A write to a closed pipe or socket fails with an error instead of killing
// the process, as on Windows. Call once, first thing in main.
void IgnoreBrokenPipes();

// A write past the file-size limit (RLIMIT_FSIZE, `ulimit -f`) fails with
// EFBIG instead of killing the process, and so takes the road of a full
// disk's write: said in a line, with the user's file kept. The programs the
// process starts get the default action back (ChildKeeper.h). Call once,
// first thing in main, before anything is written.
void IgnoreFileSizeLimitSignals();

// A closed terminal ends the run as a request to end it does, as a closed
// console window does on Windows (CTRL_CLOSE_EVENT): SIGHUP is raised again as
// SIGTERM, whose handler (SDL's, once it is started) queues a quit that the
// run loop reads, so the shutdown writes what it writes on any other end.
// A SIGHUP the program was started to ignore (nohup) stays ignored. Once a
// crash report has begun, the crash handler ends the process at once on
// either signal. Call once, first thing in main.
void EndHangupsAsTerminations();

// The soft CPU-time limit (RLIMIT_CPU, `ulimit -t`) ends the run as a request
// to end it does: SIGXCPU, whose default action would dump core with nothing
// saved, is raised again as SIGTERM, and the time left up to the hard limit
// goes to the shutdown. It comes again each further second of CPU time; each
// is one more request. A SIGXCPU the program was started to ignore stays
// ignored. Call once, first thing in main.
void EndCpuTimeLimitsAsTerminations();

} // namespace Platform
