#pragma once

#include "vorn/Export.h"
#include "vorn/debug/CrashHandler.h"

// Registers the engine's crash-report callback on the crash handler of the
// active context, replacing the one registered before (one slot serves the
// process: an engine registers again when it becomes the active one).
// Needs an active context with a crash handler; without one it does nothing.
QNZ_C_API void CrashHandlerRegisterCallback(CrashReportCallback callback);

// Adds a callback that the crash path runs before the process ends (see
// CrashExitCallback): a host ends the processes it started with it. Needs no
// context; callbacks stay for the process's life. False when the list (8) is
// full or the callback null.
QNZ_C_API bool CrashHandlerAddExitCallback(CrashExitCallback callback);

// Gives the process a crash report of its own, for a crash while no engine's
// runtime context has a crash handler (before the first engine's is made,
// after the last has ended): the report's lines go, one call each, to
// `writeLine` (null: standard error), which runs on the crash path and so
// may only make system calls; the dump goes to logs/<name>-crash.dmp. Its
// cut-short leftovers are cleared by the next start of an engine's context.
// Installs the crash handling at once: a program calls it first thing. The
// first call counts.
QNZ_C_API void CrashHandlerReportForProcess(const char* name, void (*writeLine)(const char* line));

// Called by a thread that is about to end the process itself (a host's
// shutdown): while another thread reports a crash, it waits for the crash
// path to end the process by the crash's signal, and never returns. Returns
// at once when no crash is under way.
QNZ_C_API void CrashHandlerWaitOutCrash();
