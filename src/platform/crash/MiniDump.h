#pragma once

#include <cstdint>

#include "platform/crash/DebugHelp.h"
#include "platform/crash/ExceptionFilter.h"

// Stand-in for CreateFile and MiniDumpWriteDump: writes the standard minidump
// file format (as Windows' Debug Help writes it, and as LLVM's obj2yaml and
// lldb read it) of the running process, using only open, write and the
// loader's module list, so it can run inside a signal handler.
//
// Streams written: SystemInfo (AMD64, platform Linux), MiscInfo (process id),
// Exception (code, parameters, context), ThreadList (the excepting thread
// first, then every other thread that answers a real-time signal within
// 250 ms, each with its context and stack memory; the others stop in that
// signal's handler while the dump is written and then go on), ModuleList (every loaded ELF object with its build id as
// a CodeView record), MemoryList (the stack, and with MiniDumpScanMemory or
// MiniDumpWithIndirectlyReferencedMemory the memory around each register that
// points into readable memory), UnloadedModuleList (empty; with
// MiniDumpWithUnloadedModules), ThreadInfoList (every thread of the process;
// with MiniDumpWithThreadInfo) and LinuxMaps (/proc/self/maps).
//
// Stands in for: CreateFileA, CloseHandle, INVALID_HANDLE_VALUE, MINIDUMP_TYPE,
// MINIDUMP_EXCEPTION_INFORMATION, MiniDumpWriteDump; with MoveFileExA
// (without and with MOVEFILE_REPLACE_EXISTING) behind DumpFile.
namespace Platform {

constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// Opens a file; the handle is the file descriptor. A share mode of 0 takes an
// advisory exclusive lock, the nearest Linux has to a file nobody else may
// open. Only a regular file is opened, without waiting (a FIFO at the name
// never blocks the call). INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileA(const char* fileName, uint32_t desiredAccess, uint32_t shareMode, void* securityAttributes,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes, HANDLE templateFile);
bool CloseHandle(HANDLE handle);

// The crash dump's own file, made as every file the program writes whole:
// a new file beside the dump's name, created exclusively under a temporary
// name of the program's mark (never opened through a link), flushed, then
// renamed over the name. A link planted at the name is replaced, and what it
// leads to is left alone; a FIFO, device or folder there is refused. A dump
// an earlier crash left at the name is kept first under "<name>.1.dmp" to
// "<name>.<kMaxEarlierDumps>.dmp" (the first free one, taken without
// replacing another; past the last the newest copy is replaced, so the
// earliest stay). Fixed buffers and system calls only: it runs in the crash
// path's signal handler.
constexpr size_t kDumpPathRoom = 4096;
constexpr int kMaxEarlierDumps = 8;

struct DumpFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    char path[kDumpPathRoom] = {};
    char temporary[kDumpPathRoom] = {};
    // Where the earlier dump at the name was kept; empty when there was none.
    char kept[kDumpPathRoom] = {};
    // Why the last step failed: something other than a regular file or a
    // link stands at the name, or else the errno of the call.
    bool notRegular = false;
    int error = 0;
};

// Makes the temporary file for the dump at `path`; false when it cannot be
// made, or when the name holds what no dump may replace.
bool CreateDumpFile(const char* path, DumpFile& file);
// Flushes and closes the file, keeps an earlier dump, and renames the new
// one onto its name. False when the new dump did not take the name: it is
// then removed, and whatever stood at the name is as it was.
bool CommitDumpFile(DumpFile& file);
// Closes and removes the temporary file (a dump that could not be written
// whole): the name keeps what it held.
void DiscardDumpFile(DumpFile& file);

enum MINIDUMP_TYPE : uint32_t {
    MiniDumpNormal = 0x0,
    MiniDumpWithDataSegs = 0x1,
    MiniDumpWithFullMemory = 0x2,
    MiniDumpWithHandleData = 0x4,
    MiniDumpFilterMemory = 0x8,
    MiniDumpScanMemory = 0x10,
    MiniDumpWithUnloadedModules = 0x20,
    MiniDumpWithIndirectlyReferencedMemory = 0x40,
    MiniDumpWithThreadInfo = 0x1000,
};

struct MINIDUMP_EXCEPTION_INFORMATION {
    uint32_t ThreadId;
    EXCEPTION_POINTERS* ExceptionPointers;
    int ClientPointers;
};

// Writes the dump of the running process (process must be the current one)
// into file. Without exception information there is no Exception stream and
// no thread in the ThreadList. The user-stream and callback arguments are not
// supported and must be null. False when a write fails.
bool MiniDumpWriteDump(HANDLE process, uint32_t processId, HANDLE file, MINIDUMP_TYPE dumpType,
                       const MINIDUMP_EXCEPTION_INFORMATION* exceptionParam, const void* userStreamParam,
                       const void* callbackParam);

} // namespace Platform
