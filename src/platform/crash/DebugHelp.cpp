/*
 * Answers Debug Help style calls on Linux: symbol and line lookup through libdwfl, and a stack
 * walk that yields one frame per call. Lookups need SymInitialize to have opened the shared symbol
 * session and reported the process's modules. The walk first uses the C++ unwinder; where that
 * cannot get past the fault, it reads the return address at RSP and then follows saved frame
 * pointers. Those raw reads go through a pipe, so a bad address gives a failed read instead of a
 * second fault.
 */
#include "platform/crash/DebugHelp.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <string>

#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unwind.h>

#include "platform/win32/Module.h"

namespace Platform {
namespace {

// Pseudo handles, as Windows gives -1 and -2.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

constexpr int kMaxFrames = 256;
// A frame-pointer chain that wanders further than this from the stack
// pointer has left the stack.
constexpr uint64_t kMaxStackReach = 64ull * 1024 * 1024;

// Kept in the caller's STACKFRAME64 between calls. NotStarted is 0 so that a zeroed frame begins a
// new walk.
enum WalkMode : uint64_t { NotStarted = 0, Unwinder = 1, ReturnAtRsp = 2, FramePointers = 3, Done = 4 };

// exact is true when pc is the interrupted instruction itself, as in a signal frame, and false
// when it is a return address after a call.
struct UnwoundFrame {
    uint64_t pc;
    uint64_t cfa;
    bool exact;
};

struct Capture {
    UnwoundFrame frames[kMaxFrames];
    int count;
};

// The walk runs on the crashing thread only, one at a time; static storage
// keeps it off a stack that may have overflowed.
Capture gCapture;

_Unwind_Reason_Code CollectFrame(_Unwind_Context* context, void* arg) {
    auto* capture = static_cast<Capture*>(arg);
    if (capture->count >= kMaxFrames) {
        // A result other than _URC_NO_REASON ends the backtrace, so deeper frames are left out
        // once the array is full.
        return _URC_END_OF_STACK;
    }
    int beforeInstruction = 0;
    const uint64_t pc = _Unwind_GetIPInfo(context, &beforeInstruction);
    capture->frames[capture->count++] = {pc, static_cast<uint64_t>(_Unwind_GetCFA(context)), beforeInstruction != 0};
    return _URC_NO_REASON;
}

void CaptureStack() {
    gCapture.count = 0;
    _Unwind_Backtrace(CollectFrame, &gCapture);
}

// Created on first use by ReadProcessWord and kept open afterwards; the flag is set after both
// descriptors are valid.
int gProbePipe[2] = {-1, -1};
std::atomic<bool> gProbeReady{false};

// libdwfl keeps a pointer to callbacks, and callbacks points at debuginfoPath, so this object must
// stay in place while the session is open.
struct SymbolSession {
    Dwfl* dwfl = nullptr;
    char* debuginfoPath = nullptr;
    Dwfl_Callbacks callbacks{};
    uint32_t options = SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS;
};
SymbolSession gSymbols;

Dwfl_Module* ModuleAt(uint64_t address) {
    if (gSymbols.dwfl == nullptr) {
        return nullptr;
    }
    return dwfl_addrmodule(gSymbols.dwfl, static_cast<Dwarf_Addr>(address));
}

} // namespace

HANDLE GetCurrentProcess() {
    return kCurrentProcess;
}

HANDLE GetCurrentThread() {
    return kCurrentThread;
}

// Copies eight bytes from an address that may be invalid: write pushes them into the pipe and read
// takes them out again, which also leaves the pipe empty for the next probe.
bool ReadProcessWord(uint64_t address, uint64_t* value) {
    // A pipe takes the bytes through the kernel, which answers EFAULT for
    // memory that is not readable instead of faulting.
    if (!gProbeReady.load()) {
        static std::atomic<bool> creating{false};
        // exchange lets one thread create the pipe; another that arrives before it is ready gets
        // false rather than waiting. A failed creation is not tried again.
        if (!creating.exchange(true)) {
            if (pipe2(gProbePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
                gProbeReady.store(true);
            }
        }
        if (!gProbeReady.load()) {
            return false;
        }
    }
    // the system call itself, past any sanitizer's check of the buffer
    if (syscall(SYS_write, gProbePipe[1], address, sizeof(uint64_t)) != sizeof(uint64_t)) {
        return false;
    }
    return read(gProbePipe[0], value, sizeof(uint64_t)) == sizeof(uint64_t);
}

uint32_t SymSetOptions(uint32_t options) {
    gSymbols.options = options;
    return gSymbols.options;
}

bool SymInitialize(HANDLE, const char* searchPath, bool invadeProcess) {
    // Closes an earlier session first, so repeated calls do not leak it.
    SymCleanup(kCurrentProcess);
    static const char kStandardPath[] = ":.debug:/usr/lib/debug";
    std::string path = kStandardPath;
    if (searchPath != nullptr && *searchPath != '\0') {
        path += ':';
        for (const char* c = searchPath; *c != '\0'; c++) {
            // Windows separates search folders with semicolons and libdwfl with colons: "a;b"
            // becomes ":.debug:/usr/lib/debug:a:b".
            path += *c == ';' ? ':' : *c;
        }
    }
    // A heap copy, because SymCleanup releases it with free.
    gSymbols.debuginfoPath = strdup(path.c_str());
    gSymbols.callbacks.find_elf = dwfl_linux_proc_find_elf;
    gSymbols.callbacks.find_debuginfo = dwfl_standard_find_debuginfo;
    gSymbols.callbacks.debuginfo_path = &gSymbols.debuginfoPath;
    gSymbols.dwfl = dwfl_begin(&gSymbols.callbacks);
    if (gSymbols.dwfl == nullptr) {
        SymCleanup(kCurrentProcess);
        return false;
    }
    // Without this step the session has no modules, and address lookups find nothing.
    if (invadeProcess) {
        dwfl_report_begin(gSymbols.dwfl);
        const int failed = dwfl_linux_proc_report(gSymbols.dwfl, getpid());
        dwfl_report_end(gSymbols.dwfl, nullptr, nullptr);
        if (failed != 0) {
            SymCleanup(kCurrentProcess);
            return false;
        }
    }
    return true;
}

bool SymCleanup(HANDLE) {
    // The session ends before its path is freed, since its callbacks still refer to that path.
    // With nothing open this does no harm.
    if (gSymbols.dwfl != nullptr) {
        dwfl_end(gSymbols.dwfl);
        gSymbols.dwfl = nullptr;
    }
    std::free(gSymbols.debuginfoPath);
    gSymbols.debuginfoPath = nullptr;
    return true;
}

// Finds the symbol that covers the address. The caller sets MaxNameLen, and Name needs room for
// that many characters plus the terminating zero; longer names are cut.
bool SymFromAddr(HANDLE, uint64_t address, uint64_t* displacement, SYMBOL_INFO* symbol) {
    Dwfl_Module* module = ModuleAt(address);
    if (module == nullptr || symbol == nullptr) {
        return false;
    }
    GElf_Off offset = 0;
    GElf_Sym elfSymbol{};
    const char* name =
        dwfl_module_addrinfo(module, static_cast<GElf_Addr>(address), &offset, &elfSymbol, nullptr, nullptr, nullptr);
    if (name == nullptr) {
        return false;
    }
    char* demangled = nullptr;
    // Itanium C++ mangled names begin with _Z; others, such as C functions, are shown as they are.
    // If demangling fails, the raw name is used.
    if ((gSymbols.options & SYMOPT_UNDNAME) != 0 && name[0] == '_' && name[1] == 'Z') {
        int status = 0;
        demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    }
    const char* shown = demangled != nullptr ? demangled : name;
    const size_t length = std::min<size_t>(std::strlen(shown), symbol->MaxNameLen);
    std::memcpy(symbol->Name, shown, length);
    symbol->Name[length] = '\0';
    symbol->NameLen = static_cast<uint32_t>(length);
    std::free(demangled);
    Dwarf_Addr moduleBase = 0;
    dwfl_module_info(module, nullptr, &moduleBase, nullptr, nullptr, nullptr, nullptr, nullptr);
    symbol->ModBase = moduleBase;
    // offset is the distance from the symbol's start: address 0x1234 with offset 0x34 gives a
    // symbol at 0x1200.
    symbol->Address = address - offset;
    if (displacement != nullptr) {
        *displacement = offset;
    }
    return true;
}

bool SymGetLineFromAddr64(HANDLE, uint64_t address, uint32_t* displacement, IMAGEHLP_LINE64* line) {
    Dwfl_Module* module = ModuleAt(address);
    if (module == nullptr || line == nullptr) {
        return false;
    }
    Dwfl_Line* found = dwfl_module_getsrc(module, static_cast<Dwarf_Addr>(address));
    if (found == nullptr) {
        return false;
    }
    Dwarf_Addr lineAddress = 0;
    int lineNumber = 0;
    const char* file = dwfl_lineinfo(found, &lineAddress, &lineNumber, nullptr, nullptr, nullptr);
    if (file == nullptr) {
        return false;
    }
    // The string belongs to the symbol session, so the caller must copy it if it is needed after
    // SymCleanup.
    line->FileName = file;
    line->LineNumber = static_cast<uint32_t>(lineNumber);
    line->Address = lineAddress;
    if (displacement != nullptr) {
        *displacement = static_cast<uint32_t>(address - lineAddress);
    }
    return true;
}

// Asks the module layer and not the symbol session, so StackWalk64 can use it without
// SymInitialize. 0 means the address lies in no loaded module.
uint64_t SymGetModuleBase64(HANDLE, uint64_t address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<const void*>(address), &module)) {
        return 0;
    }
    return reinterpret_cast<uint64_t>(module);
}

void* SymFunctionTableAccess64(HANDLE, uint64_t) {
    return nullptr;
}

// Each call fills the frame with the next entry, innermost first, and returns false at the end.
// The caller must zero the frame before the first call and pass the same frame and context each
// time; the context is read but not changed.
bool StackWalk64(uint32_t machineType, HANDLE, HANDLE, STACKFRAME64* frame, CONTEXT* context,
                 PREAD_PROCESS_MEMORY_ROUTINE64, PFUNCTION_TABLE_ACCESS_ROUTINE64, PGET_MODULE_BASE_ROUTINE64,
                 PTRANSLATE_ADDRESS_ROUTINE64) {
    if (machineType != IMAGE_FILE_MACHINE_AMD64 || frame == nullptr || context == nullptr) {
        return false;
    }
    uint64_t& index = frame->Reserved[0];
    uint64_t& mode = frame->Reserved[1];
    uint64_t& chain = frame->Reserved[2];

    auto emit = [&](uint64_t pc, uint64_t stack) {
        frame->AddrPC.Offset = pc;
        frame->AddrPC.Mode = AddrModeFlat;
        frame->AddrStack.Offset = stack;
        frame->AddrStack.Mode = AddrModeFlat;
        frame->AddrFrame.Offset = stack;
        frame->AddrFrame.Mode = AddrModeFlat;
        frame->AddrReturn.Offset = 0;
        frame->AddrReturn.Mode = AddrModeFlat;
        return true;
    };

    if (mode == NotStarted) {
        CaptureStack();
        // The context's own frame is the one the signal interrupted: the
        // unwinder reports its exact address after the signal trampoline.
        for (int i = 0; i < gCapture.count; i++) {
            // Starting at this match skips the crash handler's own frames, which lie above the
            // interrupted one.
            if (gCapture.frames[i].exact && gCapture.frames[i].pc == context->Rip) {
                index = static_cast<uint64_t>(i);
                mode = Unwinder;
                return emit(context->Rip, gCapture.frames[i].cfa);
            }
        }
        // Not on this thread's stack as unwound: start from the context alone.
        mode = ReturnAtRsp;
        chain = context->Rbp;
        return emit(context->Rip, context->Rsp);
    }

    if (mode == Unwinder) {
        const uint64_t next = index + 1;
        if (next < static_cast<uint64_t>(gCapture.count) && gCapture.frames[next].pc != 0) {
            index = next;
            return emit(gCapture.frames[next].pc, gCapture.frames[next].cfa);
        }
        // The unwinder found no CFI past the faulting frame (a jump into
        // memory that holds no code): go on from the return address the call
        // left at RSP, then along the frame pointers.
        const bool stuckAtFault = gCapture.frames[index].pc == context->Rip;
        // An unwinder that got past the fault, or stopped at a fault inside a loaded module, has
        // given all it can. Just a fault address outside every module goes on to the fallback.
        if (!stuckAtFault || SymGetModuleBase64(nullptr, context->Rip) != 0) {
            mode = Done;
            return false;
        }
        mode = ReturnAtRsp;
        chain = context->Rbp;
    }

    if (mode == ReturnAtRsp) {
        // Set before the read, so if no usable return address is at RSP, this same call falls
        // through to the frame pointers.
        mode = FramePointers;
        uint64_t returnAddress = 0;
        // The module check rejects ordinary data at RSP that is not a code address.
        if (ReadProcessWord(context->Rsp, &returnAddress) && returnAddress != 0 &&
            SymGetModuleBase64(nullptr, returnAddress) != 0) {
            return emit(returnAddress, context->Rsp + 8);
        }
    }

    if (mode == FramePointers) {
        uint64_t savedRbp = 0;
        uint64_t returnAddress = 0;
        // The order matters: the first test keeps the unsigned subtraction from wrapping. With RSP
        // 0x1000, a chain of 0x1040 passes, while 0x0ff8 is below RSP and 0x1044 is not a multiple
        // of 8.
        const bool onStack = chain >= context->Rsp && chain - context->Rsp < kMaxStackReach && (chain & 7) == 0;
        if (onStack && ReadProcessWord(chain, &savedRbp) && ReadProcessWord(chain + 8, &returnAddress) &&
            returnAddress != 0) {
            const uint64_t frameBase = chain;
            // Callers' frames lie at higher addresses, so a link that does not rise could loop for
            // ever. It becomes 0, which fails the onStack test on the next call and ends the walk.
            chain = savedRbp > chain ? savedRbp : 0;
            // The saved RBP and the return address take 8 bytes each: with a frame base of 0x2000
            // the return address is at 0x2008 and the caller's stack resumes at 0x2010.
            return emit(returnAddress, frameBase + 16);
        }
        mode = Done;
    }
    return false;
}

} // namespace Platform
