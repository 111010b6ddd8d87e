#pragma once

#include <cstdint>

#include "platform/crash/ExceptionFilter.h"
#include "platform/win32/WindowsTypes.h"

// Stand-in for the Windows Debug Help library and the module lookups the crash
// report makes. Symbols and source lines come from the ELF symbol tables and
// DWARF through libdw; the stack walk unwinds the calling thread through the
// signal frame with the CFI of each module (libgcc's unwinder) and falls back
// to the frame-pointer chain where no CFI goes on (a call through a null
// pointer); modules are the ELF objects the dynamic loader has mapped (the
// lookups by address are in win32/Module.h).
//
// Stands in for: GetCurrentProcess, GetCurrentThread, SymSetOptions,
// SymInitialize, SymCleanup, SymFromAddr, SymGetLineFromAddr64,
// SymFunctionTableAccess64, SymGetModuleBase64, StackWalk64.
namespace Platform {

// Pseudo handles of the running process and thread, as on Windows.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();

constexpr uint32_t SYMOPT_UNDNAME = 0x00000002;
constexpr uint32_t SYMOPT_DEFERRED_LOADS = 0x00000004;
constexpr uint32_t SYMOPT_LOAD_LINES = 0x00000010;
constexpr uint32_t SYMOPT_NO_IMAGE_SEARCH = 0x00020000;
constexpr uint32_t SYMOPT_IGNORE_IMAGEDIR = 0x00200000;
constexpr uint32_t SYMOPT_DEBUG = 0x80000000;

constexpr uint32_t IMAGE_FILE_MACHINE_AMD64 = 0x8664;

struct SYMBOL_INFO {
    uint32_t SizeOfStruct;
    uint32_t NameLen;
    // room in Name, not counting the terminating NUL
    uint32_t MaxNameLen;
    uint64_t ModBase;
    uint64_t Address;
    char Name[1];
};

struct IMAGEHLP_LINE64 {
    uint32_t SizeOfStruct;
    uint32_t LineNumber;
    // owned by the symbol handler; valid until SymCleanup
    const char* FileName;
    uint64_t Address;
};

enum ADDRESS_MODE { AddrMode1616, AddrMode1632, AddrModeReal, AddrModeFlat };

struct ADDRESS64 {
    uint64_t Offset;
    uint16_t Segment;
    ADDRESS_MODE Mode;
};

struct STACKFRAME64 {
    ADDRESS64 AddrPC;
    ADDRESS64 AddrReturn;
    ADDRESS64 AddrFrame;
    ADDRESS64 AddrStack;
    ADDRESS64 AddrBStore;
    void* FuncTableEntry;
    uint64_t Params[4];
    int Far;
    int Virtual;
    // the walker's own state between calls
    uint64_t Reserved[3];
};

using PREAD_PROCESS_MEMORY_ROUTINE64 = int (*)(HANDLE, uint64_t, void*, uint32_t, uint32_t*);
using PFUNCTION_TABLE_ACCESS_ROUTINE64 = void* (*)(HANDLE, uint64_t);
using PGET_MODULE_BASE_ROUTINE64 = uint64_t (*)(HANDLE, uint64_t);
using PTRANSLATE_ADDRESS_ROUTINE64 = uint64_t (*)(HANDLE, HANDLE, ADDRESS64*);

// Options for the next SymInitialize; returns the options now in force.
uint32_t SymSetOptions(uint32_t options);

// Opens the symbol handler for the running process (the only process it
// serves). searchPath lists folders separated by ";" where separate debug
// files are looked for besides the standard places; invadeProcess reports
// every module mapped now. Initialising again replaces the earlier session.
bool SymInitialize(HANDLE process, const char* searchPath, bool invadeProcess);
bool SymCleanup(HANDLE process);

// The symbol that contains address: its name (demangled with
// SYMOPT_UNDNAME, cut to MaxNameLen), its start, and in *displacement the
// distance from the start. False when no module or symbol covers address.
bool SymFromAddr(HANDLE process, uint64_t address, uint64_t* displacement, SYMBOL_INFO* symbol);

// The source line of address from the module's DWARF line table.
bool SymGetLineFromAddr64(HANDLE process, uint64_t address, uint32_t* displacement, IMAGEHLP_LINE64* line);

// The module base that contains address, or 0.
uint64_t SymGetModuleBase64(HANDLE process, uint64_t address);
// The unwinder finds each module's CFI itself; this returns null.
void* SymFunctionTableAccess64(HANDLE process, uint64_t address);

// Records the calling thread's stack as the unwinder sees it, for the next
// StackWalk64 to use in place of walking the stack it runs on. The crash
// filter calls this on the crashing thread's signal stack before the report
// moves to a stack of its own.
void CaptureStackForWalk();

// One frame per call, innermost first: the first call (AddrPC set from the
// context's RIP) returns the frame of the context, each later call the one
// that called it; false when the walk ends. Only the calling thread can be
// walked, from a context taken on its own stack (a signal handler's or
// terminate's); the callbacks are accepted and not needed.
bool StackWalk64(uint32_t machineType, HANDLE process, HANDLE thread, STACKFRAME64* frame, CONTEXT* context,
                 PREAD_PROCESS_MEMORY_ROUTINE64 readMemory, PFUNCTION_TABLE_ACCESS_ROUTINE64 functionTableAccess,
                 PGET_MODULE_BASE_ROUTINE64 getModuleBase, PTRANSLATE_ADDRESS_ROUTINE64 translateAddress);

// True when the 8 bytes at address can be read; *value receives them.
bool ReadProcessWord(uint64_t address, uint64_t* value);

} // namespace Platform
