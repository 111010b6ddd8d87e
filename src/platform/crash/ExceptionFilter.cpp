#include "platform/crash/ExceptionFilter.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/crash/DebugHelp.h"
#include "platform/crash/EscapedText.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Process.h"
#include "platform/win32/StandardError.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace Platform {
namespace {

// The requests to stop the process: a service manager's or timeout's, Ctrl+C,
// a closed terminal.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Room for the handler's first steps and the unwinder after a stack overflow,
// with sanitizer-sized frames.
constexpr size_t kAltStackSize = 1 << 20;
// The report itself runs on a stack of its own, whatever the signal stack of
// the crashing thread is: a thread the runtime did not start may have a small
// one (the sanitizers give every thread 32 KiB), or none.
constexpr size_t kReportStackSize = 4 << 20;
constexpr size_t kGuardSize = 64 * 1024;
constexpr unsigned kDefaultWatchdogSeconds = 30;
// A fault this close to the stack pointer is taken for a stack overflow.
constexpr uint64_t kStackOverflowReach = 64 * 1024;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> gFilter{nullptr};
std::atomic<pid_t> gReportingThread{0};
std::atomic<int> gReportingSignal{0};
std::atomic<bool> gHandlersInstalled{false};
// The process that is crashing, for the processes it starts meanwhile.
std::atomic<pid_t> gCrashingProcess{0};
// A stop request that came while they were held (its signal), and whether
// the crashing thread holds them.
std::atomic<int> gHeldStopRequest{0};
bool gStopRequestsHeld = false;
// The top of the report stack (it grows down), null when it could not be made.
char* gReportStackTop = nullptr;

// Set by the terminate handler just before it raises SIGABRT.
struct PendingCppException {
    std::atomic<bool> set{false};
    uint64_t typeInfo = 0;
};
PendingCppException gPendingCpp;

struct AltStack {
    void* base = nullptr;
    ~AltStack() {
        if (base == nullptr) {
            return;
        }
        // A sanitizer's own thread clean-up may have taken the stack down first.
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != base) {
            return;
        }
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        munmap(base, kAltStackSize);
    }
};
thread_local AltStack tAltStack;

void SetDefaultAction(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

// Ends the process by the signal that brought it here, at once: with its
// default action restored and unblocked, the raise does not return.
[[noreturn]] void EndBySignal(int sig) {
    SetDefaultAction(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// The stop requests the process does not ignore.
sigset_t StopRequestsHeeded() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int sig : kStopSignals) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == SIG_IGN) {
            continue;
        }
        sigaddset(&stops, sig);
    }
    return stops;
}

// Once a crash is being reported, a request to stop the process ends it at
// once, by the signal's default action, even while the message box waits for
// a click. Before, it reached the program's own handler, if any; SDL's only
// queues a quit event that the crashed thread never reads again. A signal the
// program ignores stays ignored.
void EndOnStopRequests() {
    const sigset_t stops = StopRequestsHeeded();
    for (const int sig : kStopSignals) {
        if (sigismember(&stops, sig) == 1) {
            SetDefaultAction(sig);
        }
    }
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

void OnHeldStopRequest(int sig) {
    gHeldStopRequest.store(sig);
}

// Whether a stop request came while they were held: taken by another thread's
// handler, or still pending where every thread blocks it.
bool StopRequestHeld(const sigset_t& stops) {
    if (gHeldStopRequest.load() != 0) {
        return true;
    }
    sigset_t pending;
    if (sigpending(&pending) != 0) {
        return false;
    }
    for (const int sig : kStopSignals) {
        if (sigismember(&stops, sig) == 1 && sigismember(&pending, sig) == 1) {
            return true;
        }
    }
    return false;
}

// In a process forked while a crash is reported (SDL shows its message box
// from one): it goes when the crashing process goes, so that a box nobody
// clicked is not left behind when the process is ended.
void EndWithTheCrashingProcess() {
    const pid_t crashing = gCrashingProcess.load();
    if (crashing == 0) {
        return;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != crashing) {
        _exit(1); // ended before the setting above took hold
    }
}

void OnWatchdog(int) {
    WriteStderr("crash report did not finish in time\n");
    const int sig = gReportingSignal.load();
    EndBySignal(sig != 0 ? sig : SIGKILL);
}

void ArmWatchdog() {
    unsigned seconds = kDefaultWatchdogSeconds;
    if (const char* env = std::getenv("QNZ_CRASH_WATCHDOG"); env != nullptr && *env != '\0') {
        seconds = static_cast<unsigned>(std::strtoul(env, nullptr, 10));
    }
    struct sigaction action {};
    action.sa_handler = OnWatchdog;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    sigaction(SIGALRM, &action, nullptr);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(seconds);
}

void FillContext(CONTEXT& ctx, const ucontext_t* uc) {
    const greg_t* g = uc->uc_mcontext.gregs;
    ctx.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
    ctx.Rax = static_cast<uint64_t>(g[REG_RAX]);
    ctx.Rcx = static_cast<uint64_t>(g[REG_RCX]);
    ctx.Rdx = static_cast<uint64_t>(g[REG_RDX]);
    ctx.Rbx = static_cast<uint64_t>(g[REG_RBX]);
    ctx.Rsp = static_cast<uint64_t>(g[REG_RSP]);
    ctx.Rbp = static_cast<uint64_t>(g[REG_RBP]);
    ctx.Rsi = static_cast<uint64_t>(g[REG_RSI]);
    ctx.Rdi = static_cast<uint64_t>(g[REG_RDI]);
    ctx.R8 = static_cast<uint64_t>(g[REG_R8]);
    ctx.R9 = static_cast<uint64_t>(g[REG_R9]);
    ctx.R10 = static_cast<uint64_t>(g[REG_R10]);
    ctx.R11 = static_cast<uint64_t>(g[REG_R11]);
    ctx.R12 = static_cast<uint64_t>(g[REG_R12]);
    ctx.R13 = static_cast<uint64_t>(g[REG_R13]);
    ctx.R14 = static_cast<uint64_t>(g[REG_R14]);
    ctx.R15 = static_cast<uint64_t>(g[REG_R15]);
    ctx.Rip = static_cast<uint64_t>(g[REG_RIP]);
    ctx.EFlags = static_cast<uint32_t>(g[REG_EFL]);
    // cs, gs, fs and ss share one slot, 16 bits each
    const uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]);
    ctx.SegCs = static_cast<uint16_t>(segments);
    ctx.SegGs = static_cast<uint16_t>(segments >> 16);
    ctx.SegFs = static_cast<uint16_t>(segments >> 32);
    ctx.SegSs = static_cast<uint16_t>(segments >> 48);
    if (uc->uc_mcontext.fpregs != nullptr) {
        static_assert(sizeof(*uc->uc_mcontext.fpregs) == sizeof(XMM_SAVE_AREA32));
        std::memcpy(&ctx.FltSave, uc->uc_mcontext.fpregs, sizeof(XMM_SAVE_AREA32));
        ctx.MxCsr = ctx.FltSave.MxCsr;
        ctx.ContextFlags |= CONTEXT_FLOATING_POINT;
    }
}

void Describe(int sig, const siginfo_t* info, const ucontext_t* uc, const CONTEXT& ctx, EXCEPTION_RECORD& rec) {
    rec.ExceptionAddress = reinterpret_cast<void*>(ctx.Rip);
    const uint64_t address = reinterpret_cast<uint64_t>(info->si_addr);
    switch (sig) {
    case SIGSEGV:
    case SIGBUS: {
        // The page-fault error code says how the memory was touched:
        // bit 1 a write, bit 4 an instruction fetch.
        const greg_t err = uc->uc_mcontext.gregs[REG_ERR];
        const bool pageFault = uc->uc_mcontext.gregs[REG_TRAPNO] == 14;
        uint64_t kind = EXCEPTION_READ_FAULT;
        if (pageFault && (err & 0x10) != 0) {
            kind = EXCEPTION_EXECUTE_FAULT;
        } else if (pageFault && (err & 0x2) != 0) {
            kind = EXCEPTION_WRITE_FAULT;
        }
        const bool nearStack =
            sig == SIGSEGV && address + kStackOverflowReach >= ctx.Rsp && address <= ctx.Rsp + kStackOverflowReach;
        rec.ExceptionCode = nearStack ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
        rec.NumberParameters = 2;
        rec.ExceptionInformation[0] = kind;
        rec.ExceptionInformation[1] = address;
        break;
    }
    case SIGILL:
        rec.ExceptionCode = info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION
                                                                                       : EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV:
            rec.ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
            break;
        case FPE_INTOVF:
            rec.ExceptionCode = EXCEPTION_INT_OVERFLOW;
            break;
        case FPE_FLTDIV:
            rec.ExceptionCode = EXCEPTION_FLT_DIVIDE_BY_ZERO;
            break;
        case FPE_FLTOVF:
            rec.ExceptionCode = EXCEPTION_FLT_OVERFLOW;
            break;
        case FPE_FLTUND:
            rec.ExceptionCode = EXCEPTION_FLT_UNDERFLOW;
            break;
        case FPE_FLTRES:
            rec.ExceptionCode = EXCEPTION_FLT_INEXACT_RESULT;
            break;
        case FPE_FLTSUB:
            rec.ExceptionCode = EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
            break;
        default:
            rec.ExceptionCode = EXCEPTION_FLT_INVALID_OPERATION;
            break;
        }
        break;
    case SIGTRAP:
        rec.ExceptionCode = EXCEPTION_BREAKPOINT;
        break;
    case SIGSYS: // a system call the seccomp filter or the kernel refused
        rec.ExceptionCode = STATUS_INVALID_SYSTEM_SERVICE;
        break;
    default: // SIGABRT
        if (gPendingCpp.set.load()) {
            rec.ExceptionCode = EXCEPTION_CPP;
            rec.NumberParameters = 4;
            rec.ExceptionInformation[0] = EXCEPTION_CPP_MAGIC;
            rec.ExceptionInformation[2] = gPendingCpp.typeInfo;
        } else {
            rec.ExceptionCode = STATUS_FATAL_APP_EXIT;
        }
        break;
    }
}

// One line on stderr before the filter runs, built without the heap or
// formatting functions, so that something is said even when the filter cannot
// finish (a crash inside the allocator leaves its lock held).
void AnnounceCrash(int sig, const EXCEPTION_RECORD& record) {
    static char line[160];
    size_t at = 0;
    auto put = [&](const char* text) {
        while (*text != '\0' && at < sizeof(line) - 2) {
            line[at++] = *text++;
        }
    };
    auto putHex = [&](uint64_t value) {
        char digits[19] = "0x";
        int count = 0;
        char reversed[16];
        do {
            reversed[count++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        for (int i = 0; i < count; i++) {
            digits[2 + i] = reversed[count - 1 - i];
        }
        digits[2 + count] = '\0';
        put(digits);
    };
    put("fatal signal SIG");
    const char* name = sigabbrev_np(sig);
    put(name != nullptr ? name : "?");
    put(" (");
    const char* codeName = ExceptionCodeName(record.ExceptionCode);
    if (codeName != nullptr) {
        put(codeName);
    } else {
        putHex(record.ExceptionCode);
    }
    put(") at ");
    putHex(reinterpret_cast<uint64_t>(record.ExceptionAddress));
    put(", writing the crash report");
    line[at++] = '\n';
    line[at] = '\0';
    WriteStderr(line);
}

EXCEPTION_POINTERS* gPointers = nullptr;

// Runs the filter with the records of the crash, then ends the process by its
// signal. Called on the report stack, or on the crashing thread's signal stack
// when there is no report stack.
[[noreturn]] void ReportAndEnd() {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
    if (const LPTOP_LEVEL_EXCEPTION_FILTER filter = gFilter.load(); filter != nullptr) {
        filter(gPointers);
    }
    alarm(0);
    EndBySignal(gReportingSignal.load());
}

// Runs on the alternate stack of the crashing thread. The records are built
// in static storage with no call that allocates or locks; the filter that
// follows does both (the report's names, symbols, the log), which is sound
// unless the crash struck while the allocator or one of those locks was held
// by this thread; then the watchdog ends the process by its own signal.
void OnFatalSignal(int sig, siginfo_t* info, void* ucontext) {
    const pid_t self = gettid();
    pid_t idle = 0;
    if (!gReportingThread.compare_exchange_strong(idle, self)) {
        if (idle == self) {
            // a fault inside the report itself: end as the first one would have
            WriteStderr("fault while writing the crash report\n");
            EndBySignal(gReportingSignal.load() != 0 ? gReportingSignal.load() : sig);
        }
        // Another thread is writing its report and will end the process.
        for (;;) {
            pause();
        }
    }
    gReportingSignal.store(sig);
    gCrashingProcess.store(getpid());
    EndOnStopRequests();
    ArmWatchdog();

    // Built in static storage: the stack may be the one that overflowed.
    static CONTEXT context;
    static EXCEPTION_RECORD record;
    static EXCEPTION_POINTERS pointers;
    std::memset(&context, 0, sizeof(context));
    std::memset(&record, 0, sizeof(record));
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    FillContext(context, uc);
    Describe(sig, info, uc, context, record);
    pointers.ExceptionRecord = &record;
    pointers.ContextRecord = &context;
    gPointers = &pointers;
    AnnounceCrash(sig, record);

    // The walk goes through the signal frame into the code that crashed, so
    // it is taken here; the rest of the report moves to the report stack.
    CaptureStackForWalk();
    if (gReportStackTop == nullptr) {
        ReportAndEnd();
    }
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(nullptr, gReportStackTop - kReportStackSize, kReportStackSize);
#endif
    asm volatile("mov %0, %%rsp\n\t"
                 "xor %%ebp, %%ebp\n\t"
                 "call *%1\n\t"
                 "ud2"
                 :
                 : "r"(gReportStackTop), "a"(&ReportAndEnd)
                 : "memory");
    __builtin_unreachable();
}

// Appends `text` to the NUL-terminated `line` of the terminate handler, with
// its control bytes escaped.
template <size_t Room> void AppendEscapedTo(char (&line)[Room], const char* text) {
    const size_t length = std::strlen(line);
    // room for what the caller appends after it
    AppendEscaped(line, length, Room - 3, text, std::strlen(text), LineBreaks::kEscape);
}

[[noreturn]] void OnTerminate() {
    static char line[1024];
    line[0] = '\0';
    if (const std::type_info* type = abi::__cxa_current_exception_type(); type != nullptr) {
        gPendingCpp.typeInfo = reinterpret_cast<uint64_t>(type);
        int status = 0;
        char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        const char* what = nullptr;
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::strncat(line, "terminate called after throwing an instance of '", sizeof(line) - 1);
        AppendEscapedTo(line, demangled != nullptr ? demangled : type->name());
        std::strncat(line, "'\n", sizeof(line) - std::strlen(line) - 1);
        if (what != nullptr) {
            std::strncat(line, "  what():  ", sizeof(line) - std::strlen(line) - 1);
            // the message may hold a name from outside: it stays one line
            AppendEscapedTo(line, what);
            std::strncat(line, "\n", sizeof(line) - std::strlen(line) - 1);
        }
        std::free(demangled);
        gPendingCpp.set.store(true);
    } else {
        std::strncat(line, "terminate called without an active exception\n", sizeof(line) - 1);
    }
    WriteStderr(line);
    raise(SIGABRT);
    std::abort();
}

} // namespace

const char* ExceptionCodeName(uint32_t code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_IN_PAGE_ERROR:
        return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_BREAKPOINT:
        return "EXCEPTION_BREAKPOINT";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_PRIV_INSTRUCTION:
        return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_INT_OVERFLOW:
        return "EXCEPTION_INT_OVERFLOW";
    case EXCEPTION_FLT_DENORMAL_OPERAND:
        return "EXCEPTION_FLT_DENORMAL_OPERAND";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case EXCEPTION_FLT_INEXACT_RESULT:
        return "EXCEPTION_FLT_INEXACT_RESULT";
    case EXCEPTION_FLT_INVALID_OPERATION:
        return "EXCEPTION_FLT_INVALID_OPERATION";
    case EXCEPTION_FLT_OVERFLOW:
        return "EXCEPTION_FLT_OVERFLOW";
    case EXCEPTION_FLT_UNDERFLOW:
        return "EXCEPTION_FLT_UNDERFLOW";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_STACK_OVERFLOW:
        return "EXCEPTION_STACK_OVERFLOW";
    case STATUS_INVALID_SYSTEM_SERVICE:
        return "STATUS_INVALID_SYSTEM_SERVICE";
    case STATUS_FATAL_APP_EXIT:
        return "STATUS_FATAL_APP_EXIT";
    case EXCEPTION_CPP:
        return "EXCEPTION_CPP";
    default:
        return nullptr;
    }
}

namespace {

// A stack for the report with an inaccessible guard below it, so that a report
// that overflows it still faults (and ends the process) instead of writing
// over whatever lies below.
char* MakeReportStack() {
    void* base = mmap(nullptr, kGuardSize + kReportStackSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        return nullptr;
    }
    mprotect(base, kGuardSize, PROT_NONE);
    return static_cast<char*>(base) + kGuardSize + kReportStackSize;
}

} // namespace

void PrepareThreadForCrashes() {
    // Also reached from the report's own steps, which must not map memory.
    if (tAltStack.base != nullptr || CrashInProgress()) {
        return;
    }
    void* base =
        mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        return;
    }
    stack_t stack{};
    stack.ss_sp = base;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(base, kAltStackSize);
        return;
    }
    tAltStack.base = base;
}

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = gFilter.exchange(filter);
    PrepareThreadForCrashes();
    if (!gHandlersInstalled.exchange(true)) {
        gReportStackTop = MakeReportStack();
        struct sigaction action {};
        action.sa_sigaction = OnFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        // the crash-type signals of the one table of terminating signals
        for (const int sig : CrashSignals()) {
            sigaction(sig, &action, nullptr);
        }
        std::set_terminate(OnTerminate);
        pthread_atfork(nullptr, nullptr, EndWithTheCrashingProcess);
        // once a box is up the wait is the user's, not a hang
        SetMessageBoxWaitHook(DisarmCrashWatchdog);
    }
    return previous;
}

bool CrashInProgress() {
    return gReportingThread.load() != 0;
}

int CrashSignal() {
    return gReportingSignal.load();
}

void WaitOutCrash() {
    const pid_t reporting = gReportingThread.load();
    if (reporting == 0 || reporting == gettid()) {
        return;
    }
    for (;;) {
        pause();
    }
}

void HoldStopRequests() {
    if (gReportingThread.load() != gettid() || gStopRequestsHeld) {
        return;
    }
    const sigset_t stops = StopRequestsHeeded();
    // This thread's waits go on undisturbed; another thread's handler only
    // takes note.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    struct sigaction action {};
    action.sa_handler = OnHeldStopRequest;
    action.sa_mask = stops;
    action.sa_flags = SA_RESTART;
    for (const int sig : kStopSignals) {
        if (sigismember(&stops, sig) == 1) {
            sigaction(sig, &action, nullptr);
        }
    }
    gStopRequestsHeld = true;
}

void ReleaseStopRequests() {
    if (!gStopRequestsHeld) {
        return;
    }
    gStopRequestsHeld = false;
    const sigset_t stops = StopRequestsHeeded();
    if (!StopRequestHeld(stops)) {
        EndOnStopRequests();
        // one taken by a handler before its default action came back
        if (gHeldStopRequest.load() == 0) {
            return;
        }
    }
    WriteStderr("the process was asked to stop during the crash report; ending it now\n");
    EndBySignal(gReportingSignal.load());
}

void DisarmCrashWatchdog() {
    if (CrashInProgress()) {
        alarm(0);
    }
}

void ContextFromSignal(CONTEXT& ctx, const void* ucontext) {
    FillContext(ctx, static_cast<const ucontext_t*>(ucontext));
}

int SnapshotSignal() {
    // clear of glibc's own real-time signals and of the ones programs pick first
    return SIGRTMIN + 6;
}

uint32_t GetCurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

uint32_t GetCurrentThreadId() {
    return static_cast<uint32_t>(gettid());
}

} // namespace Platform
