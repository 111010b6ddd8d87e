#include "vorn/bridge/CrashHandlerBridge.h"

#include "vorn/debug/ActiveCrashHandler.h"
#include "vorn/debug/CrashHandler.h"

extern "C" void CrashHandlerRegisterCallback(CrashReportCallback callback) {
    if (Vorn::CrashHandler* handler = Vorn::ActiveCrashHandler(); handler != nullptr) {
        handler->RegisterCallback(callback);
    }
}
