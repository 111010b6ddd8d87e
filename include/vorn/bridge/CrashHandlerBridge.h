#pragma once

#include "vorn/Export.h"
#include "vorn/debug/CrashHandler.h"

// Registers the engine's crash-report callback on the crash handler of the
// active context, replacing the one registered before (one slot serves the
// process: an engine registers again when it becomes the active one).
// Needs an active context with a crash handler; without one it does nothing.
QNZ_C_API void CrashHandlerRegisterCallback(CrashReportCallback callback);
