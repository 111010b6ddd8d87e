#pragma once

#include <cstddef>
#include <cstdint>

#include "vorn/Export.h"

namespace Platform {
struct CONTEXT;
struct EXCEPTION_POINTERS;
} // namespace Platform

// Lets an engine add its own state to a crash report: append text at
// buffer + *length and advance *length. The whole report, the callback's text
// included, must stay below 32767 characters so it keeps its terminating NUL;
// the handler cuts the length back to that bound after the call. The callback
// runs on the crashing thread, inside the crash handling, once.
using CrashReportCallback = void (*)(char* buffer, uint64_t* length);

// Lets a program end what must not outlive it (the processes it started): the
// crash path calls it once, on the crashing thread, after the report is
// written and before the message box, so it runs even when nobody closes the
// box.
using CrashExitCallback = void (*)();

namespace Vorn {

// Turns an unhandled exception (on Linux: a fatal signal or an uncaught C++
// exception) into a report: the exception, the minidump's path, the
// registers, a symbolised stack trace and the engine's callback text. The text
// goes to the log at critical level, the minidump to the "logs" folder, and
// the user sees a message box. One handler serves the process; a shared
// context holds a second reference to the first context's handler.
class QNZ_API CrashHandler {
public:
    static constexpr size_t TextCapacity = 32768;

    // Installs seh_filter as the process's unhandled-exception filter,
    // replacing whatever filter was there.
    CrashHandler();
    explicit CrashHandler(CrashReportCallback callback);
    // The filter stays installed.
    ~CrashHandler();
    CrashHandler(const CrashHandler&) = delete;
    CrashHandler& operator=(const CrashHandler&) = delete;

    // Replaces the callback (null removes it).
    void RegisterCallback(CrashReportCallback callback);

    // Adds a callback for the crash path of the whole process, kept whether
    // or not a handler exists yet. At most kExitCallbackCapacity; false when
    // the list is full or the callback null.
    static constexpr size_t kExitCallbackCapacity = 8;
    static bool AddExitCallback(CrashExitCallback callback);
    // Runs the exit callbacks, each once, the first call only.
    static void RunExitCallbacks();

    // Appends to the report; text beyond 32767 characters in all is dropped.
    void AppendStr(const char* str);
    void AppendLine(const char* str);

    // Appends "Registers:" and one line per register of the context.
    void PrintRegisters(Platform::CONTEXT* context);
    // Appends the registers and the traceback of the crashing thread, then
    // finishes the report (PrintCommon) and shuts the log down.
    void PrintStack(Platform::CONTEXT* context);
    // Runs the callback, then logs the whole report at critical level.
    void PrintCommon();

    const char* GetText() const;
    uint64_t GetTextLength() const;

private:
    bool CheckStrLen(const char* str) const;
    void AppendStrTrunc(const char* str);

    CrashReportCallback mCallback = nullptr;
    char* mText = nullptr;
    uint64_t mTextLength = 0;
};

} // namespace Vorn

// The process's unhandled-exception filter: writes the crash report of the
// active context's crash handler, the minidump and the message box, on the
// crashing thread. Returns 1 (execute handler): the process then ends.
QNZ_C_API long seh_filter(Platform::EXCEPTION_POINTERS* exceptionPointers);
