/*
 * Gives C callers access to crash reporting: callbacks, a report for a whole process, and waiting
 * out a crash. A callback registered while no handler is active is dropped silently.
 */
#include "vorn/bridge/CrashHandlerBridge.h"

#include "vorn/debug/ActiveCrashHandler.h"
#include "vorn/debug/CrashHandler.h"

#include "platform/crash/ExceptionFilter.h"

extern "C" void CrashHandlerRegisterCallback(CrashReportCallback callback) {
    Platform::PrepareThreadForCrashes();
    if (Vorn::CrashHandler* handler = Vorn::ActiveCrashHandler(); handler != nullptr) {
        handler->RegisterCallback(callback);
    }
}

// AddExitCallback is a static member, so this works without an active handler.
extern "C" bool CrashHandlerAddExitCallback(CrashExitCallback callback) {
    Platform::PrepareThreadForCrashes();
    return Vorn::CrashHandler::AddExitCallback(callback);
}

extern "C" void CrashHandlerReportForProcess(const char* name, void (*writeLine)(const char* line)) {
    Platform::PrepareThreadForCrashes();
    Vorn::InstallProcessCrashReport(name != nullptr ? name : "process", writeLine);
}

extern "C" void CrashHandlerWaitOutCrash() {
    Platform::PrepareThreadForCrashes();
    Platform::WaitOutCrash();
}
