#pragma once

#include <string>
#include <vector>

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

// A write to the terminal from a run in its background (a shell job, with
// `stty tostop`) goes through instead of stopping the process for good, as
// a console write never stops a program on Windows: SIGTTOU is ignored when
// it was at its default action at start (a program started with a handler
// for it, or blocking it, is left as it is). Writes to the terminal stay
// non-blocking (StandardStreams.h). Call once, first thing in main.
void IgnoreTerminalOutputStops();

// A request to stop the process ends the run as SIGTERM does, as a closed
// console window does on Windows (CTRL_CLOSE_EVENT): every signal whose
// default action would end it at once with nothing saved, and that is no
// crash, is raised again as SIGTERM, whose handler (SDL's, once it is
// started) queues a quit that the run loop reads, so the shutdown writes what
// it writes on any other end: a closed terminal (SIGHUP), Ctrl+\ (SIGQUIT),
// the soft CPU-time limit (SIGXCPU, again each further second of CPU time;
// the time up to the hard limit goes to the shutdown), a power failure
// (SIGPWR), SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGSTKFLT,
// and the real-time signals SIGRTMIN to SIGRTMAX. A signal the program was
// started to ignore (nohup), or that something (a library) took before main,
// is left as it is. Once a crash report has begun, the
// crash handler ends the process at once on SIGTERM. Call once, first thing
// in main.
// SIGTERM and SIGINT themselves (unless ignored at start) are taken here too
// until the engines start: a request before then is only noted
// (StopSignalTaken), for the program to end the run at once with a line.
void EndStopSignalsAsTerminations();

// Called just before the engines load and start: SIGTERM and SIGINT go back
// to their default action, so that SDL, when an engine starts it, takes them
// (a quit event the engine reads), and are held on the calling thread
// meanwhile. False when a stop request came before (nothing is changed then:
// the run is to end at once).
bool HandStopRequestsToTheEngines();

// Called once the engines have started: a stop request held meanwhile now
// reaches SDL's handler (or, with none, ends the process as SIGTERM does).
void ReleaseStopRequestsHeldForTheEngines();

// The first of the signals above that came, 0 when none did.
int StopSignalTaken();

// A signal's name for a line: "SIGHUP", "SIGRTMIN+3", or "signal 32" for one
// that has no name.
std::string SignalName(int sig);

// The signals that are crashes (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGTRAP, SIGSYS): the crash filter takes them (ExceptionFilter.h).
std::vector<int> CrashSignals();

} // namespace Platform
