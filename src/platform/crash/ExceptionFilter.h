#pragma once

#include <cstddef>
#include <cstdint>

// Stand-in for the Windows unhandled-exception filter on Linux: the fatal
// signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS) and uncaught C++
// exceptions reach one filter function with the records a Windows filter gets,
// on the thread that crashed.
//
// Stands in for: SetUnhandledExceptionFilter, EXCEPTION_POINTERS,
// EXCEPTION_RECORD, CONTEXT (AMD64), EXCEPTION_EXECUTE_HANDLER and the
// exception codes below, EXCEPTION_READ_FAULT, EXCEPTION_WRITE_FAULT,
// EXCEPTION_EXECUTE_FAULT, GetCurrentProcessId, GetCurrentThreadId.
namespace Platform {

struct alignas(16) M128A {
    uint64_t Low;
    int64_t High;
};

// The 512-byte FXSAVE image, the same bytes Linux keeps in the signal frame.
struct alignas(16) XMM_SAVE_AREA32 {
    uint16_t ControlWord;
    uint16_t StatusWord;
    uint8_t TagWord;
    uint8_t Reserved1;
    uint16_t ErrorOpcode;
    uint32_t ErrorOffset;
    uint16_t ErrorSelector;
    uint16_t Reserved2;
    uint32_t DataOffset;
    uint16_t DataSelector;
    uint16_t Reserved3;
    uint32_t MxCsr;
    uint32_t MxCsr_Mask;
    M128A FloatRegisters[8];
    M128A XmmRegisters[16];
    uint8_t Reserved4[96];
};

// The processor context record of 64-bit x86, laid out byte for byte as the
// Windows one, so it goes into a minidump unchanged.
struct alignas(16) CONTEXT {
    uint64_t P1Home, P2Home, P3Home, P4Home, P5Home, P6Home;
    uint32_t ContextFlags;
    uint32_t MxCsr;
    uint16_t SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
    uint32_t EFlags;
    uint64_t Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
    uint64_t Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
    uint64_t R8, R9, R10, R11, R12, R13, R14, R15;
    uint64_t Rip;
    XMM_SAVE_AREA32 FltSave;
    M128A VectorRegister[26];
    uint64_t VectorControl;
    uint64_t DebugControl;
    uint64_t LastBranchToRip;
    uint64_t LastBranchFromRip;
    uint64_t LastExceptionToRip;
    uint64_t LastExceptionFromRip;
};
static_assert(sizeof(CONTEXT) == 1232, "AMD64 CONTEXT is 1232 bytes");
static_assert(offsetof(CONTEXT, Rip) == 0xF8, "RIP sits at 0xF8 in the AMD64 CONTEXT");

constexpr uint32_t CONTEXT_AMD64 = 0x00100000;
constexpr uint32_t CONTEXT_CONTROL = CONTEXT_AMD64 | 0x1;
constexpr uint32_t CONTEXT_INTEGER = CONTEXT_AMD64 | 0x2;
constexpr uint32_t CONTEXT_SEGMENTS = CONTEXT_AMD64 | 0x4;
constexpr uint32_t CONTEXT_FLOATING_POINT = CONTEXT_AMD64 | 0x8;

constexpr uint32_t EXCEPTION_MAXIMUM_PARAMETERS = 15;

struct EXCEPTION_RECORD {
    uint32_t ExceptionCode;
    uint32_t ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    void* ExceptionAddress;
    uint32_t NumberParameters;
    uint64_t ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

// How an access violation touched the memory (its first parameter; the
// second is the address).
constexpr uint64_t EXCEPTION_READ_FAULT = 0;
constexpr uint64_t EXCEPTION_WRITE_FAULT = 1;
constexpr uint64_t EXCEPTION_EXECUTE_FAULT = 8;

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};

// The codes the filter sees, by the Linux cause that raises them.
constexpr uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005;      // SIGSEGV, SIGBUS
constexpr uint32_t EXCEPTION_IN_PAGE_ERROR = 0xC0000006;         // SIGBUS past a mapped file
constexpr uint32_t EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002; // SIGBUS, misaligned
constexpr uint32_t EXCEPTION_BREAKPOINT = 0x80000003;            // SIGTRAP
constexpr uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;   // SIGILL
constexpr uint32_t EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;      // SIGILL, privileged
constexpr uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;    // SIGFPE
constexpr uint32_t EXCEPTION_INT_OVERFLOW = 0xC0000095;
constexpr uint32_t EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D;
constexpr uint32_t EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr uint32_t EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
constexpr uint32_t EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
constexpr uint32_t EXCEPTION_FLT_OVERFLOW = 0xC0000091;
constexpr uint32_t EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
constexpr uint32_t EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
constexpr uint32_t EXCEPTION_STACK_OVERFLOW = 0xC00000FD;      // SIGSEGV near the stack pointer
constexpr uint32_t STATUS_INVALID_SYSTEM_SERVICE = 0xC000001C; // SIGSYS
constexpr uint32_t STATUS_FATAL_APP_EXIT = 0x40000015;         // abort()
constexpr uint32_t EXCEPTION_CPP = 0xE06D7363;                 // uncaught C++ exception ("msc")
constexpr uint32_t EXCEPTION_CPP_MAGIC = 0x19930520;

constexpr long EXCEPTION_EXECUTE_HANDLER = 1;
constexpr long EXCEPTION_CONTINUE_SEARCH = 0;

// The names of the codes above ("EXCEPTION_ACCESS_VIOLATION"), or null.
const char* ExceptionCodeName(uint32_t code);

using LPTOP_LEVEL_EXCEPTION_FILTER = long (*)(EXCEPTION_POINTERS*);

// Installs the filter for the whole process and returns the one it replaces
// (null the first time). The handlers run on an alternate signal stack of the
// installing thread, so a stack overflow on it is reported too; other threads
// get one through PrepareThreadForCrashes. The filter itself runs on a stack
// of its own made here, so a thread whose signal stack is small (or that has
// none and crashed for another reason than an overflow) gets the whole
// report as well. Whatever the filter returns, the
// process then ends by the original signal (SIGABRT for an uncaught
// exception), so a parent sees how it died. A second fault while the filter
// runs ends the process at once; another thread that crashes meanwhile waits
// for the first report. The filter's work is bounded by a watchdog
// (QNZ_CRASH_WATCHDOG seconds, 30 by default) until the message box. From
// the crash on, SIGTERM, SIGINT and SIGHUP end the process at once (unless
// it ignores them, or they are held: HoldStopRequests), message box or not,
// and a process forked meanwhile (the box's) ends with it.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Gives the calling thread its own alternate signal stack, so the filter also
// runs when this thread overflows its stack. Idempotent.
void PrepareThreadForCrashes();

// True from the moment a fatal signal reaches the filter.
bool CrashInProgress();

// The signal of the crash being reported; 0 when there is none.
int CrashSignal();

// When another thread is reporting a crash, waits for the crash path to end
// the process by the crash's signal, and so never returns; returns at once
// when no crash is under way, and on the crashing thread itself.
void WaitOutCrash();

// Called on the crashing thread around the crash path's last steps (the
// exit callbacks: a host ends the processes it started, waiting a bounded
// time for one to finish its file). A request to stop the process (SIGTERM,
// SIGINT, SIGHUP, unless ignored) that comes meanwhile is held: it neither
// cuts them short nor ends the process by its own signal. Release then ends
// the process at once by the crash's signal when one came; otherwise such a
// request ends the process at once again. Elsewhere both do nothing.
void HoldStopRequests();
void ReleaseStopRequests();

// Stops the crash watchdog: the report is written and what follows waits for
// the user (the message box).
void DisarmCrashWatchdog();

// Fills the integer, control, segment and floating-point parts of ctx from a
// signal handler's ucontext_t.
void ContextFromSignal(CONTEXT& ctx, const void* ucontext);

// The real-time signal the dump writer stops the other threads with.
int SnapshotSignal();

uint32_t GetCurrentProcessId();
uint32_t GetCurrentThreadId();

} // namespace Platform
