#include "vorn/debug/CrashHandler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "vorn/ActiveContext.h"
#include "vorn/debug/ActiveCrashHandler.h"

#include "platform/crash/DebugHelp.h"
#include "platform/crash/EscapedText.h"
#include "platform/crash/ExceptionFilter.h"
#include "platform/crash/MiniDump.h"
#include "platform/win32/FileReplace.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Module.h"
#include "platform/win32/StandardStreams.h"
#if defined(__linux__)
#include "platform/x11/X11ConnectionWatch.h"
#endif

using namespace Platform;

namespace {

constexpr uint64_t kLastIndex = Vorn::CrashHandler::TextCapacity - 1;
// The registers' neighbourhood and every thread, so that a dump read without
// the report still shows what the crashing code was looking at.
constexpr MINIDUMP_TYPE kDumpType = static_cast<MINIDUMP_TYPE>(
    MiniDumpWithThreadInfo | MiniDumpWithIndirectlyReferencedMemory | MiniDumpScanMemory | MiniDumpWithUnloadedModules);
// Readable names with source lines, symbols loaded on first use, and only from
// the search path.
constexpr uint32_t kSymbolOptions = SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES | SYMOPT_NO_IMAGE_SEARCH;
constexpr uint32_t kSymbolNameRoom = 2000;
constexpr uint32_t kModuleNameRoom = 512;
constexpr uint32_t kProgramPathRoom = 260; // MAX_PATH
// How long the crash report may take to reach the log file.
constexpr long kLogDrainMilliseconds = 2000;

std::atomic<Vorn::CrashHandler*> gNewestHandler{nullptr};

// Filled by any thread, read by the crashing one: slots are claimed by count
// and published by their store.
std::atomic<CrashExitCallback> gExitCallbacks[Vorn::CrashHandler::kExitCallbackCapacity]{};
std::atomic<size_t> gExitCallbackCount{0};
std::atomic<bool> gExitCallbacksRan{false};

// The process's own report, for a crash while no engine's runtime context has
// a crash handler (before the first is made, after the last has ended): set
// once at the program's start (InstallProcessCrashReport), never freed.
std::atomic<Vorn::CrashHandler*> gProcessHandler{nullptr};
char gProcessName[64];
std::atomic<void (*)(const char*)> gProcessLineWriter{nullptr};

// What the report needs of the engine that is running: its crash handler,
// its name (the dump file and the message) and its logger.
struct ReportTarget {
    Vorn::CrashHandler* handler = nullptr;
    std::string name;
    std::shared_ptr<spdlog::logger> logger;
};

ReportTarget ActiveTarget() {
    ReportTarget target;
    target.handler = Vorn::ActiveCrashHandler();
    target.name = Vorn::ActiveName();
    target.logger = Vorn::ActiveLogger();
    if (target.logger == nullptr) {
        target.logger = spdlog::default_logger();
        if (target.logger != nullptr && target.name.empty()) {
            target.name = target.logger->name();
        }
    }
    return target;
}

// A full standard error (a pipe nobody reads) never holds the report up.
void WriteStderr(std::string_view text) {
    Platform::WriteStandardStream(STDERR_FILENO, text.data(), text.size());
}

// The report's copy on the terminal: its own line breaks stay, every other
// control byte (an engine callback's) is escaped, as the log file's copy is.
void WriteReportToStderr(const char* text) {
    static char piece[1024];
    size_t left = std::strlen(text);
    while (left > 0) {
        size_t used = 0;
        const size_t length =
            Platform::AppendEscaped(piece, 0, sizeof piece, text, left, Platform::LineBreaks::kKeep, &used);
        if (used == 0) {
            return;
        }
        WriteStderr(std::string_view(piece, length));
        text += used;
        left -= used;
    }
}

// Appends a name from outside the report (a path, a symbol) with every
// control byte escaped, its line breaks included: it stays on its line.
void AppendName(Vorn::CrashHandler& handler, const char* name) {
    if (name == nullptr) {
        return;
    }
    char piece[512];
    size_t left = std::strlen(name);
    while (left > 0) {
        size_t used = 0;
        Platform::AppendEscaped(piece, 0, sizeof piece, name, left, Platform::LineBreaks::kEscape, &used);
        if (used == 0) {
            return;
        }
        handler.AppendStr(piece);
        name += used;
        left -= used;
    }
}

// Receives the marker message that follows the report through the logger's
// queue: once it arrives, the worker has written everything before it.
class DrainMarkSink final : public spdlog::sinks::sink {
public:
    explicit DrainMarkSink(std::atomic<bool>& reached) : mReached(reached) {}
    void log(const spdlog::details::log_msg&) override { mReached.store(true); }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    std::atomic<bool>& mReached;
};

// An asynchronous logger's flush only queues a request. Send a marker through
// the same worker behind the report and wait for it, bounded, then flush the
// file sinks from here.
void DrainLogger(const std::shared_ptr<spdlog::logger>& logger) {
    if (logger == nullptr) {
        return;
    }
    logger->flush();
    static std::atomic<bool> reached;
    reached.store(false);
    try {
        // a clone shares the original's worker thread and queue
        auto marker = logger->clone(logger->name() + ".drain");
        marker->sinks().clear();
        marker->sinks().push_back(std::make_shared<DrainMarkSink>(reached));
        marker->set_level(spdlog::level::trace);
        marker->log(spdlog::level::critical, "");
    } catch (const std::exception&) {
    }
    for (long waited = 0; !reached.load() && waited < kLogDrainMilliseconds; waited++) {
        const timespec oneMillisecond{0, 1000000};
        nanosleep(&oneMillisecond, nullptr);
    }
    for (const auto& sink : logger->sinks()) {
        sink->flush();
    }
}

void FinishLog() {
    const ReportTarget target = ActiveTarget();
    DrainLogger(target.logger);
    // the report went through the default logger, which is normally the same
    if (auto fallback = spdlog::default_logger(); fallback != nullptr && fallback != target.logger) {
        DrainLogger(fallback);
    }
    spdlog::shutdown();
}

std::string DumpPath(const std::string& name) {
    return Vorn::AppPath("logs/" + name + "-crash.dmp");
}

// The dump's file, kept out of the crash path's stack.
DumpFile gDumpFile;

// False, with the reason in `failure`, when the dump cannot be written.
// `kept` names where an earlier crash's dump at the name went, if one stood
// there.
bool WriteMiniDump(const std::string& path, EXCEPTION_POINTERS* exceptionPointers, std::string& failure,
                   std::string& kept) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    DumpFile& file = gDumpFile;
    if (!CreateDumpFile(path.c_str(), file)) {
        failure = file.notRegular ? "not a regular file" : std::strerror(file.error);
        return false;
    }
    MINIDUMP_EXCEPTION_INFORMATION info{};
    info.ThreadId = GetCurrentThreadId();
    info.ExceptionPointers = exceptionPointers;
    info.ClientPointers = 0;
    if (!MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file.handle, kDumpType, &info, nullptr,
                           nullptr)) {
        DiscardDumpFile(file);
        failure = "the dump could not be written whole";
        return false;
    }
    if (!CommitDumpFile(file)) {
        failure = file.notRegular ? "not a regular file" : std::strerror(file.error);
        return false;
    }
    kept = file.kept;
    return true;
}

// Program folder, its "debug" subfolder, and "debug" under the working folder.
std::string SymbolSearchPath() {
    char program[kProgramPathRoom];
    const uint32_t length = GetModuleFileNameA(nullptr, program, kProgramPathRoom);
    if (length == 0 || length >= kProgramPathRoom) {
        return "debug";
    }
    const std::string_view path(program, length);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) {
        return "debug";
    }
    const std::string folder(path.substr(0, slash));
    return folder + ";" + folder + "/debug;debug";
}

// Appends "Traceback:" and one line per frame of the crashing thread, from
// the context on: symbol, source line, address and module.
void AppendTraceback(Vorn::CrashHandler& handler, CONTEXT* ctx) {
    CONTEXT copy = *ctx;
    STACKFRAME64 frame{};
    frame.AddrPC.Offset = copy.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrStack.Offset = copy.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = copy.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;

    HANDLE process = GetCurrentProcess();
    HANDLE thread = GetCurrentThread();
    SymSetOptions(kSymbolOptions);
    const std::string searchPath = SymbolSearchPath();
    SymInitialize(process, searchPath.c_str(), true);

    handler.AppendLine("Traceback:");
    alignas(SYMBOL_INFO) char symbolBuffer[sizeof(SYMBOL_INFO) + kSymbolNameRoom];
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(symbolBuffer);
    char text[128];
    int frameIndex = 0;
    while (StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, thread, &frame, &copy, nullptr, SymFunctionTableAccess64,
                       SymGetModuleBase64, nullptr)) {
        const uint64_t pc = frame.AddrPC.Offset;
        // Above the first frame pc is a return address, which after a call
        // that never returns already lies in the next function: the call
        // itself is one byte back.
        const uint64_t lookup = frameIndex++ == 0 || pc == 0 ? pc : pc - 1;
        handler.AppendStr("    ");

        std::memset(symbol, 0, sizeof(SYMBOL_INFO));
        symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol->MaxNameLen = kSymbolNameRoom;
        uint64_t displacement = 0;
        if (SymFromAddr(process, lookup, &displacement, symbol)) {
            AppendName(handler, symbol->Name);
            std::snprintf(text, sizeof(text), "+0x%" PRIX64, displacement + (pc - lookup));
            handler.AppendStr(text);
            IMAGEHLP_LINE64 line{};
            line.SizeOfStruct = sizeof(line);
            uint32_t lineDisplacement = 0;
            if (SymGetLineFromAddr64(process, lookup, &lineDisplacement, &line)) {
                handler.AppendStr(" in ");
                AppendName(handler, line.FileName);
                std::snprintf(text, sizeof(text), " Line: %d", static_cast<int>(line.LineNumber));
                handler.AppendStr(text);
            }
        } else {
            handler.AppendStr("<no symbol>");
        }

        HMODULE module = nullptr;
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<const void*>(pc), &module)) {
            const uint64_t base = reinterpret_cast<uint64_t>(module);
            std::snprintf(text, sizeof(text), " [0x%016" PRIX64 " base 0x%016" PRIX64 " rva 0x%" PRIX64 "]", pc, base,
                          pc - base);
            handler.AppendStr(text);
            char moduleName[kModuleNameRoom];
            if (GetModuleFileNameA(module, moduleName, kModuleNameRoom) > 0) {
                handler.AppendStr(" in ");
                AppendName(handler, moduleName);
            } else {
                handler.AppendStr(" in ???");
            }
        } else {
            std::snprintf(text, sizeof(text), " [0x%016" PRIX64 "]", pc);
            handler.AppendStr(text);
            handler.AppendStr(" in ???");
        }
        handler.AppendStr("\n");
    }
    SymCleanup(process);
}

// With no engine's crash handler to take it, the report is the process's own,
// when the program gave it one: its handler and name, and no engine's log.
bool TakeProcessReport(ReportTarget& target) {
    Vorn::CrashHandler* handler = gProcessHandler.load();
    if (handler == nullptr) {
        return false;
    }
    target.handler = handler;
    target.name = gProcessName;
    target.logger = nullptr;
    return true;
}

// The rest of the process's own report: the registers and the trace, then the
// whole of it line by line through the program's writer (its log), or on
// standard error when it has none. Whatever an engine's log still holds is
// written out first.
void FinishProcessReport(Vorn::CrashHandler& handler, CONTEXT* ctx) {
    handler.PrintRegisters(ctx);
    AppendTraceback(handler, ctx);
    FinishLog();
    const auto writeLine = gProcessLineWriter.load();
    if (writeLine == nullptr) {
        WriteReportToStderr(handler.GetText());
        return;
    }
    static char line[4096];
    const char* signalName = sigabbrev_np(Platform::CrashSignal());
    std::snprintf(line, sizeof line, "ERROR: fatal signal SIG%s; the crash report follows",
                  signalName != nullptr ? signalName : "?");
    writeLine(line);
    const char* text = handler.GetText();
    while (*text != '\0') {
        const char* end = std::strchr(text, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
        const size_t kept = std::min(length, sizeof line - 1);
        std::memcpy(line, text, kept);
        line[kept] = '\0';
        writeLine(line);
        text += length + (end != nullptr ? 1 : 0);
    }
}

} // namespace

namespace Vorn {

CrashHandler* ActiveCrashHandler() {
    if (CrashHandler* handler = ActiveContextCrashHandler(); handler != nullptr) {
        return handler;
    }
    // An engine that made its handler itself, outside the context's start-up.
    return gNewestHandler.load();
}

CrashHandler::CrashHandler() {
    mText = new char[TextCapacity]();
    mTextLength = 0;
    gNewestHandler.store(this);
    SetUnhandledExceptionFilter(seh_filter);
}

CrashHandler::CrashHandler(CrashReportCallback callback) : CrashHandler() {
    mCallback = callback;
}

CrashHandler::~CrashHandler() {
    // after a report the logging library is shut down and has no default logger
    if (auto* logger = spdlog::default_logger_raw(); logger != nullptr) {
        SPDLOG_LOGGER_TRACE(logger, "destruct crash handler");
    }
    CrashHandler* self = this;
    gNewestHandler.compare_exchange_strong(self, nullptr);
    delete[] mText;
}

void ClearCutShortDumps() {
    // Every dump name that has leftovers in the folder, not only this
    // engine's: the other engine of a run may not start this time, and the
    // process's own report has a name of its own.
    const std::string folder = Vorn::AppPath("logs");
    static constexpr std::string_view kDumpEnd = "-crash.dmp";
    std::set<std::string> dumps;
    std::error_code error;
    for (auto entry = std::filesystem::directory_iterator(folder, error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const size_t mark = name.rfind(".~qnz~");
        const std::string_view dump = std::string_view(name).substr(0, mark == std::string::npos ? 0 : mark);
        if (dump.size() > kDumpEnd.size() && dump.substr(dump.size() - kDumpEnd.size()) == kDumpEnd) {
            dumps.emplace(dump);
        }
    }
    // only the marked form, unlocked and a minute old, as every leftover
    for (const std::string& dump : dumps) {
        for (const std::string& leftover : Platform::ClearLeftoversBeside(folder + "/" + dump)) {
            SPDLOG_WARN("Removed {}, left by a crash dump that was cut short", leftover);
        }
    }
}

void InstallProcessCrashReport(const std::string& name, void (*writeLine)(const char*)) {
    if (gProcessHandler.load() != nullptr) {
        return;
    }
    std::snprintf(gProcessName, sizeof gProcessName, "%s", name.c_str());
    gProcessLineWriter.store(writeLine);
    // Installs the filter; an engine's handler made before stays the newest.
    CrashHandler* previous = gNewestHandler.load();
    auto* handler = new CrashHandler();
    CrashHandler* self = handler;
    gNewestHandler.compare_exchange_strong(self, previous);
    gProcessHandler.store(handler);
}

void CrashHandler::RegisterCallback(CrashReportCallback callback) {
    mCallback = callback;
}

bool CrashHandler::CheckStrLen(const char* str) const {
    return std::strlen(str) + mTextLength < TextCapacity;
}

void CrashHandler::AppendStrTrunc(const char* str) {
    while (*str != '\0' && mTextLength < kLastIndex) {
        mText[mTextLength++] = *str++;
    }
    mText[kLastIndex] = '\0';
}

void CrashHandler::AppendStr(const char* str) {
    if (str == nullptr) {
        return;
    }
    if (CheckStrLen(str)) {
        const size_t length = std::strlen(str);
        std::memcpy(mText + mTextLength, str, length);
        mTextLength += length;
        mText[std::min(mTextLength, kLastIndex)] = '\0';
    } else {
        AppendStrTrunc(str);
    }
}

void CrashHandler::AppendLine(const char* str) {
    AppendStr(str);
    AppendStr("\n");
}

void CrashHandler::PrintRegisters(CONTEXT* ctx) {
    struct Register {
        const char* format;
        uint64_t value;
    };
    const Register registers[] = {
        {"    RAX: 0x%016" PRIX64, ctx->Rax}, {"    RCX: 0x%016" PRIX64, ctx->Rcx},
        {"    RDX: 0x%016" PRIX64, ctx->Rdx}, {"    RBX: 0x%016" PRIX64, ctx->Rbx},
        {"    RSP: 0x%016" PRIX64, ctx->Rsp}, {"    RBP: 0x%016" PRIX64, ctx->Rbp},
        {"    RSI: 0x%016" PRIX64, ctx->Rsi}, {"    RDI: 0x%016" PRIX64, ctx->Rdi},
        {"    R8:  0x%016" PRIX64, ctx->R8},  {"    R9:  0x%016" PRIX64, ctx->R9},
        {"    R10: 0x%016" PRIX64, ctx->R10}, {"    R11: 0x%016" PRIX64, ctx->R11},
        {"    R12: 0x%016" PRIX64, ctx->R12}, {"    R13: 0x%016" PRIX64, ctx->R13},
        {"    R14: 0x%016" PRIX64, ctx->R14}, {"    R15: 0x%016" PRIX64, ctx->R15},
        {"    RIP: 0x%016" PRIX64, ctx->Rip},
    };
    char line[64];
    AppendLine("Registers:");
    for (const Register& reg : registers) {
        std::snprintf(line, sizeof(line), reg.format, reg.value);
        AppendLine(line);
    }
    std::snprintf(line, sizeof(line), "    EFLAGS: 0x%08" PRIX32, ctx->EFlags);
    AppendLine(line);
}

void CrashHandler::PrintStack(CONTEXT* ctx) {
    PrintRegisters(ctx);
    AppendTraceback(*this, ctx);
    PrintCommon();
    FinishLog();
}

void CrashHandler::PrintCommon() {
    if (mCallback != nullptr) {
        mCallback(mText, &mTextLength);
        // the callback is told the bound but cannot be held to it
        if (mTextLength > kLastIndex) {
            mTextLength = kLastIndex;
        }
        mText[mTextLength] = '\0';
        mText[kLastIndex] = '\0';
    }
    if (auto* logger = spdlog::default_logger_raw(); logger != nullptr) {
        SPDLOG_LOGGER_CRITICAL(logger, "{}", std::string_view(mText, std::strlen(mText)));
    }
}

bool CrashHandler::AddExitCallback(CrashExitCallback callback) {
    if (callback == nullptr) {
        return false;
    }
    const size_t slot = gExitCallbackCount.fetch_add(1);
    if (slot >= kExitCallbackCapacity) {
        gExitCallbackCount.store(kExitCallbackCapacity);
        return false;
    }
    gExitCallbacks[slot].store(callback);
    return true;
}

void CrashHandler::RunExitCallbacks() {
    if (gExitCallbacksRan.exchange(true)) {
        return;
    }
    // A callback may wait, within its own bound, for a process to finish a
    // file and say how it ended: a request to stop the process cuts neither
    // short, and ends it after them by the crash's signal.
    HoldStopRequests();
    for (auto& slot : gExitCallbacks) {
        if (const CrashExitCallback callback = slot.load(); callback != nullptr) {
            callback();
        }
    }
    ReleaseStopRequests();
}

const char* CrashHandler::GetText() const {
    return mText;
}

uint64_t CrashHandler::GetTextLength() const {
    return mTextLength;
}

} // namespace Vorn

extern "C" long seh_filter(EXCEPTION_POINTERS* exceptionPointers) {
    ReportTarget target = ActiveTarget();
    const bool forProcess = target.handler == nullptr && TakeProcessReport(target);
    const EXCEPTION_RECORD* record = exceptionPointers->ExceptionRecord;
    char line[128];
    if (target.handler == nullptr) {
        std::snprintf(line, sizeof(line), "Exception: 0x%x\nno crash handler to report it\n", record->ExceptionCode);
        WriteStderr(line);
        Vorn::CrashHandler::RunExitCallbacks();
        return EXCEPTION_EXECUTE_HANDLER;
    }
    Vorn::CrashHandler& handler = *target.handler;

    handler.AppendStr("Exception: ");
    std::snprintf(line, sizeof(line), "0x%x", record->ExceptionCode);
    handler.AppendLine(line);

    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        const char* kind = "access of";
        switch (record->ExceptionInformation[0]) {
        case EXCEPTION_READ_FAULT:
            kind = "read from";
            break;
        case EXCEPTION_WRITE_FAULT:
            kind = "write to";
            break;
        case EXCEPTION_EXECUTE_FAULT:
            kind = "execute at";
            break;
        default:
            break;
        }
        std::snprintf(line, sizeof(line), "Invalid %s 0x%016" PRIX64, kind, record->ExceptionInformation[1]);
        handler.AppendLine(line);
    }
#if defined(__linux__)
    // Libraries go on after the display connection broke (Xlib hands their
    // requests no buffer, Mesa reads replies that never came): such a crash
    // is the connection's end, not the library's fault.
    if (Platform::DisplayConnectionLost() || Platform::DisplayWindowGone()) {
        handler.AppendLine("The connection to the X server had ended before this crash");
    }
#endif

    const std::string dumpPath = DumpPath(target.name);
    std::string dumpFailure;
    std::string keptDump;
    if (WriteMiniDump(dumpPath, exceptionPointers, dumpFailure, keptDump)) {
        handler.AppendStr("Minidump: ");
        AppendName(handler, dumpPath.c_str());
        handler.AppendStr("\n");
        // the user may not have sent the earlier crash's dump yet
        if (!keptDump.empty()) {
            handler.AppendStr("Earlier minidump kept as ");
            AppendName(handler, keptDump.c_str());
            handler.AppendStr("\n");
        }
    } else {
        handler.AppendStr("Minidump: <failed to write> ");
        AppendName(handler, dumpPath.c_str());
        handler.AppendStr(": ");
        AppendName(handler, dumpFailure.c_str());
        handler.AppendStr("\n");
    }

    if (forProcess) {
        FinishProcessReport(handler, exceptionPointers->ContextRecord);
    } else {
        handler.PrintStack(exceptionPointers->ContextRecord);
        // a copy for whoever watches the console or the CI log
        WriteReportToStderr(handler.GetText());
    }

    Vorn::CrashHandler::RunExitCallbacks();
    char name[256];
    Platform::AppendEscaped(name, 0, sizeof name, target.name.c_str(), target.name.size(),
                            Platform::LineBreaks::kEscape);
    const std::string message =
        std::string(name) + " has crashed. Please upload the logs to the support channel in discord.";
    MessageBoxA(nullptr, message.c_str(), "Crash", MB_OK | MB_ICONERROR);
    return EXCEPTION_EXECUTE_HANDLER;
}
