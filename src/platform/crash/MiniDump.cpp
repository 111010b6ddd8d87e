/*
 * Writes a minidump of the running process through a file descriptor and looks after the file that
 * receives it. MiniDumpWriteDump fixes the list of streams, reserves room for header and
 * directory, appends the raw data before the records that refer to it, and writes the header last.
 * Each piece written yields a Location, which later records embed as a file offset. Other threads
 * are held in a signal handler only while their registers and stacks are copied. The steps share
 * static tables (gModules, gSnapshots, gThreads, gReferenced, gStreams), so one dump can be
 * written at a time. Around it, CreateDumpFile opens a temporary file, and CommitDumpFile or
 * DiscardDumpFile ends its life.
 */
#include "platform/crash/MiniDump.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include <cpuid.h>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/win32/FileReplace.h"
#include "platform/win32/Module.h"

namespace Platform {
namespace {

// Everything below uses static storage and plain system calls: the writer
// runs inside a signal handler, possibly after the stack overflowed.

constexpr uint32_t kSignature = 0x504D444D; // "MDMP"
constexpr uint32_t kVersion = 0xA793;
// Must match what StreamTable::WriteHeader emits before the entries: six 32-bit fields and one
// 64-bit field, 6 * 4 + 8 = 32.
constexpr uint32_t kHeaderSize = 32;
// A stream type and a Location: 4 + 8 bytes.
constexpr uint32_t kDirectoryEntrySize = 12;

// These values go into the directory as they stand, so they are part of the file format and cannot
// be renumbered. LinuxMapsStream carries the plain text of /proc/self/maps.
enum StreamType : uint32_t {
    ThreadListStream = 3,
    ModuleListStream = 4,
    MemoryListStream = 5,
    ExceptionStream = 6,
    SystemInfoStream = 7,
    UnloadedModuleListStream = 14,
    MiscInfoStream = 15,
    ThreadInfoListStream = 17,
    LinuxMapsStream = 0x47670009,
};

constexpr uint16_t kProcessorArchitectureAmd64 = 9;
constexpr uint32_t kPlatformIdLinux = 0x8201;
constexpr uint32_t kCodeViewElfSignature = 0x4270454C; // "BpEL": an ELF build id
// The System V AMD64 ABI lets a function use 128 bytes below the stack pointer without moving it,
// so live data may lie there and the stack copy starts that far down.
constexpr uint64_t kRedZone = 128;
// Bounds the copy above each stack pointer, and also how far above a stray stack pointer
// DumpThread looks for its stack.
constexpr uint64_t kMaxStackBytes = 64 * 1024;
// Bytes taken on either side of a register's value, so at most 256 per register before ranges are
// merged.
constexpr uint64_t kAroundRegister = 128;
constexpr int kMaxModules = 512;
constexpr int kMaxNameBytes = 512;
constexpr int kMaxBuildIdBytes = 64;
// DumpReferencedMemory looks at 15 registers and adds at most one range for each, so 24 leaves
// room to spare.
constexpr int kMaxRanges = 24;
constexpr int kMaxThreads = 1024;
// Threads past this number get no context or stack in the dump, though the thread info list can
// still name them.
constexpr int kMaxSnapshots = 64;
constexpr int kSnapshotWaitMilliseconds = 250;

// Size and file offset of a piece of the dump, in the order the format stores them. A size of 0
// stands for an absent or empty piece.
struct Location {
    uint32_t size = 0;
    uint32_t rva = 0;
};

// A little-endian record under construction.
struct Record {
    // Raw does not check the room, so a record must stay within 1536 bytes. The largest built here
    // is the exception record with 168. Bytes past size are uninitialised and are not written out.
    uint8_t bytes[1536];
    uint32_t size = 0;

    // Copies values in memory order, which is little-endian on x86-64, and without padding: a
    // record's layout is exactly the sequence of calls that built it.
    void Raw(const void* data, uint32_t n) {
        std::memcpy(bytes + size, data, n);
        size += n;
    }
    void U8(uint8_t v) { Raw(&v, 1); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void Loc(Location l) {
        U32(l.size);
        U32(l.rva);
    }
    void Zero(uint32_t n) {
        std::memset(bytes + size, 0, n);
        size += n;
    }
};

// Sequential writer whose running position doubles as the offset of the next piece. The first
// failure clears mOk for good and later writes are skipped, so callers need not check each step
// and ask Ok once at the end.
class DumpWriter {
public:
    explicit DumpWriter(int fd) : mFd(fd) {}

    bool Ok() const { return mOk; }
    // Cut to 32 bits because the format's file offsets have that width.
    uint32_t Position() const { return static_cast<uint32_t>(mPosition); }

    // The position advances by the full size even after a failure, so the returned location is
    // usable arithmetic either way; only Ok tells whether the bytes are there.
    Location Append(const void* data, uint32_t size) {
        const Location where{size, Position()};
        const auto* p = static_cast<const uint8_t*>(data);
        uint32_t left = size;
        while (mOk && left > 0) {
            // A short write is normal: the loop moves p on and writes the rest.
            const ssize_t n = write(mFd, p, left);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A return of 0 counts as failure too, otherwise the loop could spin without progress.
            if (n <= 0) {
                mOk = false;
                break;
            }
            p += n;
            left -= static_cast<uint32_t>(n);
        }
        mPosition += size;
        return where;
    }

    Location Append(const Record& record) { return Append(record.bytes, record.size); }

    // Copies process memory into the file; the kernel reports memory that
    // cannot be read (EFAULT), and those bytes are written as zeros.
    Location AppendMemory(uint64_t address, uint32_t size) {
        const Location where{size, Position()};
        static const uint8_t zeros[4096] = {};
        uint64_t at = address;
        uint32_t left = size;
        while (mOk && left > 0) {
            // No chunk crosses a page, so an unreadable page costs only its own bytes. For address
            // 0x1F80 and size 0x100 the chunks are 0x80 bytes up to 0x2000 and 0x80 bytes after
            // it.
            const uint32_t pageLeft = static_cast<uint32_t>(4096 - (at & 4095));
            const uint32_t chunk = std::min(left, pageLeft);
            // straight to the kernel: a sanitizer's write() would check
            // memory that the dump copies on purpose, whatever its state
            const auto n = static_cast<ssize_t>(syscall(SYS_write, mFd, at, chunk));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EFAULT) {
                Append(zeros, chunk);
                mPosition -= chunk; // Append counted it already; keep the total right below
            } else if (n != static_cast<ssize_t>(chunk)) {
                // Unlike in Append, a short write ends the dump here.
                mOk = false;
                break;
            }
            mPosition += chunk;
            at += chunk;
            left -= chunk;
        }
        return where;
    }

    // Pads with zeros to the next multiple: at position 45 with alignment 4 the pad is 3, at 48
    // the outer remainder turns 4 into 0. The zero block limits the alignment to 16.
    void Align(uint32_t alignment) {
        static const uint8_t zeros[16] = {};
        const uint32_t pad = (alignment - Position() % alignment) % alignment;
        if (pad != 0) {
            Append(zeros, pad);
        }
    }

    // pwrite leaves the file offset and mPosition alone, so earlier bytes can be overwritten
    // without disturbing the appends. After a failure it does nothing, which leaves the header
    // area zeroed.
    void WriteAt(uint32_t rva, const void* data, uint32_t size) {
        if (mOk && pwrite(mFd, data, size, rva) != static_cast<ssize_t>(size)) {
            mOk = false;
        }
    }

    // A MINIDUMP_STRING: its byte length, then UTF-16 and a NUL.
    Location AppendString(const char* utf8) {
        // The loop starts a character only below 1024 units, and a surrogate pair begun at 1023
        // ends at 1025. The NUL then takes index 1025, the last of the 1026 elements.
        static uint16_t units[kMaxNameBytes * 2 + 2];
        uint32_t count = 0;
        const auto* s = reinterpret_cast<const uint8_t*>(utf8);
        while (*s != 0 && count < kMaxNameBytes * 2) {
            uint32_t cp = *s++;
            // The lead byte tells how many continuation bytes follow. For C3 A9, extra is 1, the
            // mask leaves 3, and (3 << 6) | 0x29 gives U+00E9.
            int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
            cp &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
            // Stops at the first byte that is not a continuation byte, so a sequence cut off by
            // the end of the string does not carry s past the NUL.
            while (extra-- > 0 && (*s & 0xC0) == 0x80) {
                cp = (cp << 6) | (*s++ & 0x3F);
            }
            if (cp >= 0x10000) {
                // Beyond 16 bits UTF-16 needs a surrogate pair: U+1F600 leaves 0xF600, which gives
                // 0xD800 + 0x3D and 0xDC00 + 0x200, that is D83D DE00.
                cp -= 0x10000;
                units[count++] = static_cast<uint16_t>(0xD800 + (cp >> 10));
                units[count++] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                units[count++] = static_cast<uint16_t>(cp);
            }
        }
        units[count] = 0;
        Align(4);
        // The stored length leaves out the NUL, though the NUL is written, hence bytes + 2 below.
        // The returned offset points at the length field, which is what records refer to.
        const uint32_t bytes = count * 2;
        const Location where{bytes, Position()};
        Append(&bytes, 4);
        Append(units, bytes + 2);
        return where;
    }

private:
    int mFd;
    uint64_t mPosition = 0;
    bool mOk = true;
};

// One loaded ELF object. buildId holds buildIdSize valid bytes; a size of 0 means that no build id
// was found.
struct Module {
    uint64_t base;
    uint64_t size;
    char name[kMaxNameBytes];
    uint8_t buildId[kMaxBuildIdBytes];
    uint32_t buildIdSize;
};

struct ModuleTable {
    Module modules[kMaxModules];
    int count;
};
// About 300 KB, far too much for a signal stack.
ModuleTable gModules;

// Callback of dl_iterate_phdr: a non-zero return ends the walk, 0 goes on to the next object. The
// count rises only at the very end, so an object given up halfway leaves its slot to the next one.
int CollectModule(dl_phdr_info* info, size_t, void* arg) {
    auto* table = static_cast<ModuleTable*>(arg);
    if (table->count >= kMaxModules) {
        return 1;
    }
    // Stays at this value when the object has no PT_LOAD segment, which is tested after the loop.
    uint64_t low = UINT64_MAX;
    uint64_t high = 0;
    Module& module = table->modules[table->count];
    // The slot may still hold data of a skipped object or of an earlier dump.
    module.buildIdSize = 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD) {
            // The lowest segment address is rounded down to its 4096-byte page, where the mapping
            // really begins; the end is not rounded.
            low = std::min<uint64_t>(low, ph.p_vaddr & ~uint64_t{0xFFF});
            high = std::max<uint64_t>(high, ph.p_vaddr + ph.p_memsz);
        } else if (ph.p_type == PT_NOTE && module.buildIdSize == 0) {
            // Notes are read from the loaded image, so the object's file need not be opened or
            // even exist any more.
            const auto* note = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
            const uint8_t* end = note + ph.p_memsz;
            while (note + sizeof(ElfW(Nhdr)) <= end) {
                const auto* header = reinterpret_cast<const ElfW(Nhdr)*>(note);
                const uint8_t* name = note + sizeof(ElfW(Nhdr));
                // Name and descriptor are each padded to 4 bytes: a name size of 4 puts the
                // descriptor 4 bytes after the name, a size of 5 would put it 8 bytes after.
                const uint8_t* desc = name + ((header->n_namesz + 3) & ~3u);
                // The size of 4 counts the NUL of "GNU", which memcmp compares as well.
                if (header->n_type == NT_GNU_BUILD_ID && header->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                    // Longer ids are cut to 64 bytes, the size of the field.
                    module.buildIdSize = std::min<uint32_t>(header->n_descsz, kMaxBuildIdBytes);
                    std::memcpy(module.buildId, desc, module.buildIdSize);
                    break;
                }
                note = desc + ((header->n_descsz + 3) & ~3u);
            }
        }
    }
    if (low == UINT64_MAX) {
        return 0;
    }
    // dlpi_addr is the load bias, not the start of the image. A program linked at 0x400000 has
    // bias 0 and gets its base from low; a library linked at 0 gets it from the bias.
    module.base = info->dlpi_addr + low;
    module.size = high - low;
    const char* name = info->dlpi_name;
    // The loader lists the main program first and without a name, so only a nameless object met
    // while the table is empty is given the program's path.
    if (name == nullptr || name[0] == '\0') {
        // the program itself
        const uint32_t n = table->count == 0 ? GetModuleFileNameA(nullptr, module.name, kMaxNameBytes) : 0;
        // A nameless object met later, or a program whose path cannot be had, is left out and the
        // walk goes on.
        if (n == 0) {
            module.name[0] = '\0';
            return 0;
        }
    } else {
        // strncpy does not terminate a name that fills the room, so the last byte is set by hand.
        std::strncpy(module.name, name, kMaxNameBytes - 1);
        module.name[kMaxNameBytes - 1] = '\0';
    }
    table->count++;
    return 0;
}

// A half-open address range: end is the first address outside it.
struct Range {
    uint64_t start;
    uint64_t end;
};

// The mapping of /proc/self/maps that contains address or, failing that, the
// lowest one that starts less than reach above it (after a stack overflow the
// stack pointer has left the stack). Read line by line through a small static
// buffer.
bool FindMapping(uint64_t address, uint64_t reach, Range* found) {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    static char buffer[4096];
    static char line[512];
    // Lives across reads, so a line split between two buffers is joined again.
    size_t lineLength = 0;
    bool hit = false;
    bool above = false;
    ssize_t n;
    while (!hit && (n = read(fd, buffer, sizeof(buffer))) > 0) {
        for (ssize_t i = 0; i < n && !hit; i++) {
            if (buffer[i] != '\n') {
                // Over-long lines lose their tail only; the address range stands at the front and
                // survives.
                if (lineLength < sizeof(line) - 1) {
                    line[lineLength++] = buffer[i];
                }
                continue;
            }
            line[lineLength] = '\0';
            lineLength = 0;
            uint64_t start = 0;
            uint64_t end = 0;
            const char* c = line;
            // Reads lower-case hex digits up to the first other character: for "1a-" it computes
            // 1, then 1 * 16 + 10 = 26, and stops at the dash.
            auto hex = [&c](uint64_t& out) {
                for (; (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'); c++) {
                    out = out * 16 + static_cast<uint64_t>(*c <= '9' ? *c - '0' : *c - 'a' + 10);
                }
            };
            hex(start);
            if (*c == '-') {
                c++;
            }
            hex(end);
            if (address >= start && address < end) {
                *found = {start, end};
                hit = true;
                // An exact match overrides a mapping above the address that was noted earlier, and
                // ends both loops.
                above = false;
            } else if (start > address && start - address <= reach && (!above || start < found->start)) {
                *found = {start, end};
                // Only a candidate so far: the search goes on, since a later line may contain the
                // address or start lower.
                above = true;
            }
        }
    }
    close(fd);
    return hit || above;
}

// Rounding down to 8 bytes keeps the probed word inside one page, the page of the address itself.
bool Readable(uint64_t address) {
    uint64_t ignored = 0;
    return ReadProcessWord(address & ~uint64_t{7}, &ignored);
}

// Copies until the end of the file instead of asking for its size first, as files under /proc
// report a size of 0. A file that cannot be opened gives an empty location at the current
// position.
Location AppendFile(DumpWriter& writer, const char* path) {
    const Location start{0, writer.Position()};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return start;
    }
    static char buffer[4096];
    uint32_t total = 0;
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) {
        writer.Append(buffer, static_cast<uint32_t>(n));
        total += static_cast<uint32_t>(n);
    }
    close(fd);
    return {total, start.rva};
}

Location WriteSystemInfo(DumpWriter& writer) {
    utsname name{};
    uname(&name);
    uint32_t version[3] = {0, 0, 0};
    const char* c = name.release;
    // Takes up to three numbers from the release: "6.8.0-45-generic" gives 6, 8 and 0. At a
    // character that is neither digit, dot nor dash the remaining numbers stay 0.
    for (int i = 0; i < 3 && *c != '\0'; i++) {
        for (; *c >= '0' && *c <= '9'; c++) {
            version[i] = version[i] * 10 + static_cast<uint32_t>(*c - '0');
        }
        if (*c == '.' || *c == '-') {
            c++;
        }
    }
    // The texts added around the three fields need 9 bytes, "Linux ", two spaces and the NUL, so
    // 16 is enough.
    static char csd[sizeof(name.release) + sizeof(name.version) + sizeof(name.machine) + 16];
    csd[0] = '\0';
    std::strcat(csd, "Linux ");
    std::strcat(csd, name.release);
    std::strcat(csd, " ");
    std::strcat(csd, name.version);
    std::strcat(csd, " ");
    std::strcat(csd, name.machine);
    // Written before the record, which needs its offset.
    const Location csdString = writer.AppendString(csd);

    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    uint32_t vendor[3] = {0, 0, 0};
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) != 0) {
        // CPUID returns the vendor name in the order EBX, EDX, ECX; copied so, the twelve bytes
        // read as text.
        vendor[0] = ebx;
        vendor[1] = edx;
        vendor[2] = ecx;
    }
    unsigned signature = 0, features = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
        signature = eax;
        features = edx;
    }
    // The extended family is added, while the extended model forms the high half of the model.
    // Signature 0x906EA gives family 6, model 0x9E and stepping 0xA, and the revision field below
    // becomes 0x9E0A.
    const uint32_t family = ((signature >> 8) & 0xF) + ((signature >> 20) & 0xFF);
    const uint32_t model = ((signature >> 4) & 0xF) | ((signature >> 12) & 0xF0);
    const uint32_t stepping = signature & 0xF;
    unsigned extended = 0;
    if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0) {
        extended = edx;
    }
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);

    Record r;
    r.U16(kProcessorArchitectureAmd64);
    r.U16(static_cast<uint16_t>(family));
    r.U16(static_cast<uint16_t>((model << 8) | stepping));
    // The field is one byte: 256 processors are stored as 255, and a failed sysconf (-1) as 1.
    r.U8(static_cast<uint8_t>(std::clamp<long>(processors, 1, 255)));
    r.U8(1); // VER_NT_WORKSTATION
    r.U32(version[0]);
    r.U32(version[1]);
    r.U32(version[2]);
    r.U32(kPlatformIdLinux);
    r.U32(csdString.rva);
    r.U16(0);
    r.U16(0);
    r.U32(vendor[0]);
    r.U32(vendor[1]);
    r.U32(vendor[2]);
    r.U32(signature);
    r.U32(features);
    r.U32(extended);
    writer.Align(4);
    return writer.Append(r);
}

// Six 32-bit fields, which make up the 24 bytes stated in the first. The flag declares only the
// process id valid; the remaining zeros are fields it does not claim.
Location WriteMiscInfo(DumpWriter& writer, uint32_t processId) {
    Record r;
    r.U32(24);  // SizeOfInfo
    r.U32(0x1); // MINIDUMP_MISC1_PROCESS_ID
    r.U32(processId);
    r.U32(0);
    r.U32(0);
    r.U32(0);
    writer.Align(4);
    return writer.Append(r);
}

// Works in two passes: all names and build ids go out first, because the list entries must lie
// back to back and hold the offsets of both.
Location WriteModuleList(DumpWriter& writer) {
    gModules.count = 0;
    dl_iterate_phdr(CollectModule, &gModules);
    static Location names[kMaxModules];
    static Location codeViews[kMaxModules];
    for (int i = 0; i < gModules.count; i++) {
        const Module& m = gModules.modules[i];
        names[i] = writer.AppendString(m.name);
        // The array is static, so a module without a build id must clear what an earlier dump left
        // here.
        codeViews[i] = {};
        if (m.buildIdSize > 0) {
            writer.Align(4);
            Record cv;
            cv.U32(kCodeViewElfSignature);
            cv.Raw(m.buildId, m.buildIdSize);
            codeViews[i] = writer.Append(cv);
        }
    }
    writer.Align(4);
    const uint32_t start = writer.Position();
    const uint32_t count = static_cast<uint32_t>(gModules.count);
    writer.Append(&count, 4);
    for (int i = 0; i < gModules.count; i++) {
        const Module& m = gModules.modules[i];
        Record r;
        r.U64(m.base);
        // The format has 32 bits for the size of an image.
        r.U32(static_cast<uint32_t>(m.size));
        r.U32(0); // CheckSum
        r.U32(0); // TimeDateStamp
        r.U32(names[i].rva);
        r.Zero(13 * 4); // VS_FIXEDFILEINFO
        r.Loc(codeViews[i]);
        r.Loc({}); // MiscRecord
        r.U64(0);
        r.U64(0);
        writer.Append(r);
    }
    // The size covers the count and 108 bytes per module: three modules give 4 + 324 = 328.
    return {writer.Position() - start, start};
}

// Reads the directory with the bare system call, as opendir would allocate memory, which a signal
// handler must avoid. Ids beyond room are dropped; an unreadable directory gives 0.
uint32_t CollectThreadIds(uint32_t* ids, uint32_t room) {
    const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    static char buffer[8192];
    uint32_t count = 0;
    long n;
    while ((n = syscall(SYS_getdents64, fd, buffer, sizeof(buffer))) > 0) {
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            uint32_t id = 0;
            const char* c = entry->d_name;
            for (; *c >= '0' && *c <= '9'; c++) {
                id = id * 10 + static_cast<uint32_t>(*c - '0');
            }
            // Accepts names made of digits only, which drops "." and "..".
            if (*c == '\0' && id != 0 && count < room) {
                ids[count++] = id;
            }
            at += entry->d_reclen;
        }
    }
    close(fd);
    return count;
}

// The other threads stop in a signal handler of their own while the dump
// copies their registers and stacks, then go on: the log's worker among them
// still has the report to write.
struct ThreadSnapshot {
    // Names the thread that owns the slot. The context may be read only once state is 1, because
    // the handler stores 1 after filling it.
    std::atomic<uint32_t> id{0};
    std::atomic<int> state{0}; // 0 asked, 1 taken, -1 not reachable
    CONTEXT context;
};
ThreadSnapshot gSnapshots[kMaxSnapshots];
std::atomic<int> gSnapshotCount{0};
// True outside a dump, so that a thread whose handler runs late does not stay parked.
std::atomic<bool> gReleaseThreads{true};

// Runs on each thread that was asked: it finds its slot by thread id, fills it, and stays until
// the release, so that its stack does not change while it is copied. A thread without a waiting
// slot returns at once.
void OnSnapshotSignal(int, siginfo_t*, void* ucontext) {
    // nanosleep can change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    const auto self = static_cast<uint32_t>(gettid());
    const int count = gSnapshotCount.load();
    for (int i = 0; i < count; i++) {
        if (gSnapshots[i].id.load() != self || gSnapshots[i].state.load() != 0) {
            continue;
        }
        std::memset(&gSnapshots[i].context, 0, sizeof(CONTEXT));
        ContextFromSignal(gSnapshots[i].context, ucontext);
        // Publishes the slot, so it has to come after the context is complete.
        gSnapshots[i].state.store(1);
        // Polls every millisecond, because nanosleep may be called in a signal handler and locks
        // or condition variables may not.
        const timespec pause{0, 1000000};
        while (!gReleaseThreads.load()) {
            nanosleep(&pause, nullptr);
        }
        break;
    }
    errno = savedErrno;
}

// Asks every other thread for its registers and waits for the answers, a
// little while at most: a thread that blocks the signal never answers.
int SnapshotOtherThreads(uint32_t crashingThread) {
    static uint32_t ids[kMaxThreads];
    const uint32_t total = CollectThreadIds(ids, kMaxThreads);
    struct sigaction action {};
    action.sa_sigaction = OnSnapshotSignal;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK uses the thread's alternate signal stack if it has one, and SA_RESTART lets many
    // interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigaction(SnapshotSignal(), &action, nullptr);

    // Has to precede the signals: a thread that still saw true would run on before its stack is
    // copied.
    gReleaseThreads.store(false);
    int count = 0;
    for (uint32_t i = 0; i < total && count < kMaxSnapshots; i++) {
        if (ids[i] == crashingThread) {
            continue;
        }
        gSnapshots[count].id.store(ids[i]);
        gSnapshots[count].state.store(0);
        count++;
    }
    // Set after the slots are filled and before the first signal, so the handler finds its slot
    // complete.
    gSnapshotCount.store(count);
    const pid_t process = getpid();
    for (int i = 0; i < count; i++) {
        // Fails for a thread that has ended since the listing, for instance; marking it -1 keeps
        // the wait below from counting on it.
        if (syscall(SYS_tgkill, process, gSnapshots[i].id.load(), SnapshotSignal()) != 0) {
            gSnapshots[i].state.store(-1);
        }
    }
    const timespec step{0, 1000000};
    // Up to 250 sleeps of one millisecond, fewer when no slot is left at 0.
    for (int waited = 0; waited < kSnapshotWaitMilliseconds; waited++) {
        bool pending = false;
        for (int i = 0; i < count && !pending; i++) {
            pending = gSnapshots[i].state.load() == 0;
        }
        if (!pending) {
            break;
        }
        nanosleep(&step, nullptr);
    }
    // The number of threads asked, not of those that answered: the caller has to check each state.
    return count;
}

// To be called once the stacks are copied; the parked threads notice at their next poll.
void ReleaseOtherThreads() {
    gReleaseThreads.store(true);
}

// False as well for an id that was never asked, such as a thread past the slot limit.
bool SnapshotTaken(uint32_t id) {
    const int count = gSnapshotCount.load();
    for (int i = 0; i < count; i++) {
        if (gSnapshots[i].id.load() == id) {
            return gSnapshots[i].state.load() == 1;
        }
    }
    return false;
}

Location WriteThreadInfoList(DumpWriter& writer, uint32_t crashingThread) {
    static uint32_t ids[kMaxThreads];
    // Lists the threads anew, so one started or ended since the snapshot can make this list differ
    // from the thread list.
    const uint32_t count = CollectThreadIds(ids, kMaxThreads);
    writer.Align(8);
    const uint32_t start = writer.Position();
    Record header;
    // Header size, entry size and number of entries. The entry size of 64 has to match the record
    // below: 4 + 4 + 56 zero bytes.
    header.U32(12);
    header.U32(64);
    header.U32(count);
    writer.Append(header);
    for (uint32_t i = 0; i < count; i++) {
        Record r;
        r.U32(ids[i]);
        // the writing thread, or one whose context and environment block are not in the dump
        r.U32(ids[i] == crashingThread ? 0x2 : SnapshotTaken(ids[i]) ? 0x0 : 0x30);
        r.Zero(4 + 4 + 6 * 8);
        writer.Append(r);
    }
    return {writer.Position() - start, start};
}

// The excepting thread first, then every other thread that answered: each
// with its context and its stack from below the red zone.
struct DumpedThread {
    uint32_t id;
    Location context;
    // Stays {0, 0} when no mapping fits the stack pointer; stackMemory is then empty and
    // WriteMemoryList passes the thread over.
    Range stack;
    Location stackMemory;
};

// Slot 0 belongs to the crashing thread, hence one more than the number of snapshots.
struct DumpedThreads {
    DumpedThread threads[kMaxSnapshots + 1];
    int count;

    // Keeps memory already copied as part of a stack from being copied again for a register. An
    // empty range matches no address.
    bool OnAStack(uint64_t address) const {
        for (int i = 0; i < count; i++) {
            if (address >= threads[i].stack.start && address < threads[i].stack.end) {
                return true;
            }
        }
        return false;
    }
};
DumpedThreads gThreads;

// Appends the context and then the stack, and notes both locations for the lists written later.
void DumpThread(DumpWriter& writer, uint32_t id, const CONTEXT& threadContext) {
    DumpedThread& t = gThreads.threads[gThreads.count++];
    t = {id, {}, {0, 0}, {}};
    writer.Align(16);
    t.context = writer.Append(&threadContext, sizeof(CONTEXT));
    Range mapping{};
    // The reach matters after a stack overflow, when the stack pointer lies below its stack and in
    // no mapping.
    if (FindMapping(threadContext.Rsp, kMaxStackBytes, &mapping)) {
        // With Rsp 0x7000 and a stack mapping that starts at 0x8000, the start is max(0x6F80,
        // 0x8000) = 0x8000 and the end at most 0x17000.
        t.stack.start = std::max(threadContext.Rsp - kRedZone, mapping.start);
        t.stack.end = std::min(threadContext.Rsp + kMaxStackBytes, mapping.end);
        writer.Align(16);
        t.stackMemory = writer.AppendMemory(t.stack.start, static_cast<uint32_t>(t.stack.end - t.stack.start));
    }
}

void DumpThreads(DumpWriter& writer, uint32_t crashingThread, const CONTEXT& context) {
    // Goes first because WriteException refers to the context in slot 0.
    DumpThread(writer, crashingThread, context);
    const int asked = SnapshotOtherThreads(crashingThread);
    for (int i = 0; i < asked; i++) {
        if (gSnapshots[i].state.load() == 1) {
            DumpThread(writer, gSnapshots[i].id.load(), gSnapshots[i].context);
        }
    }
    // Only now may the others run on: until here their stacks were still being copied.
    ReleaseOtherThreads();
}

struct ReferencedMemory {
    Range ranges[kMaxRanges];
    Location where[kMaxRanges];
    int count;

    // Ranges that overlap or merely touch become one: [0x1000, 0x1100) and [0x1100, 0x1180) give
    // [0x1000, 0x1180).
    void Add(Range r) {
        for (int i = 0; i < count; i++) {
            if (r.start <= ranges[i].end && ranges[i].start <= r.end) {
                ranges[i].start = std::min(ranges[i].start, r.start);
                ranges[i].end = std::max(ranges[i].end, r.end);
                return;
            }
        }
        if (count < kMaxRanges) {
            ranges[count++] = r;
        }
    }
};
ReferencedMemory gReferenced;

// Memory the registers point at, one page at most per register.
void DumpReferencedMemory(DumpWriter& writer, const CONTEXT& context) {
    // Rsp is not listed, since DumpThread has already copied the memory around it.
    const uint64_t values[] = {context.Rip, context.Rax, context.Rcx, context.Rdx, context.Rbx,
                               context.Rsi, context.Rdi, context.R8,  context.R9,  context.R10,
                               context.R11, context.R12, context.R13, context.R14, context.R15};
    for (const uint64_t value : values) {
        // Values below 4096 are null or small numbers rather than pointers; they are skipped
        // before the costlier checks.
        if (value < 4096 || gThreads.OnAStack(value) || !Readable(value)) {
            continue;
        }
        const uint64_t page = value & ~uint64_t{4095};
        // Clamped to the page that was probed, as its neighbours may not be mapped. For 0x5040 the
        // range is [0x5000, 0x50C0), not [0x4FC0, 0x50C0).
        gReferenced.Add({std::max(value - kAroundRegister, page), std::min(value + kAroundRegister, page + 4096)});
    }
    Range* ranges = gReferenced.ranges;
    // Sorting comes before the copy because where[i] belongs to ranges[i]; a later sort would part
    // the two.
    std::sort(ranges, ranges + gReferenced.count, [](const Range& a, const Range& b) { return a.start < b.start; });
    for (int i = 0; i < gReferenced.count; i++) {
        gReferenced.where[i] =
            writer.AppendMemory(ranges[i].start, static_cast<uint32_t>(ranges[i].end - ranges[i].start));
    }
}

// Has a fixed size of 168 bytes: all 15 parameter slots are written, the unused ones as 0.
Location WriteException(DumpWriter& writer, uint32_t threadId, const EXCEPTION_RECORD& exception) {
    Record r;
    r.U32(threadId);
    r.U32(0);
    r.U32(exception.ExceptionCode);
    r.U32(exception.ExceptionFlags);
    // Place of the link to a nested record; the chain is not followed.
    r.U64(0);
    r.U64(reinterpret_cast<uint64_t>(exception.ExceptionAddress));
    // Bounds the reads from ExceptionInformation, whatever count the record claims.
    const uint32_t parameters = std::min(exception.NumberParameters, EXCEPTION_MAXIMUM_PARAMETERS);
    r.U32(parameters);
    r.U32(0);
    for (uint32_t i = 0; i < EXCEPTION_MAXIMUM_PARAMETERS; i++) {
        r.U64(i < parameters ? exception.ExceptionInformation[i] : 0);
    }
    // Stays an empty location when no thread was dumped, as happens without a context.
    r.Loc(gThreads.count > 0 ? gThreads.threads[0].context : Location{});
    writer.Align(4);
    return writer.Append(r);
}

// A count and 48 bytes per thread. The contexts and stacks were appended earlier, so the entries
// only carry their locations; with no dumped thread the list is a bare count of 0.
Location WriteThreadList(DumpWriter& writer) {
    writer.Align(4);
    const uint32_t start = writer.Position();
    const auto count = static_cast<uint32_t>(gThreads.count);
    writer.Append(&count, 4);
    for (int i = 0; i < gThreads.count; i++) {
        const DumpedThread& t = gThreads.threads[i];
        Record r;
        r.U32(t.id);
        r.U32(0); // SuspendCount
        r.U32(0); // PriorityClass
        r.U32(0); // Priority
        r.U64(0); // Teb
        r.U64(t.stack.start);
        r.Loc(t.stackMemory);
        r.Loc(t.context);
        writer.Append(r);
    }
    return {writer.Position() - start, start};
}

// The stacks and the referenced ranges, by address.
Location WriteMemoryList(DumpWriter& writer) {
    // A start address with the place of its bytes in the file. Nothing is copied again: a stack in
    // this list shares its bytes with the thread list entry.
    struct Piece {
        uint64_t start;
        Location where;
    };
    // Room for every source at its limit: 65 stacks and 24 referenced ranges.
    static Piece pieces[kMaxSnapshots + 1 + kMaxRanges];
    int pieceCount = 0;
    for (int i = 0; i < gThreads.count; i++) {
        if (gThreads.threads[i].stackMemory.size > 0) {
            pieces[pieceCount++] = {gThreads.threads[i].stack.start, gThreads.threads[i].stackMemory};
        }
    }
    for (int i = 0; i < gReferenced.count; i++) {
        pieces[pieceCount++] = {gReferenced.ranges[i].start, gReferenced.where[i]};
    }
    std::sort(pieces, pieces + pieceCount, [](const Piece& a, const Piece& b) { return a.start < b.start; });
    writer.Align(4);
    const uint32_t start = writer.Position();
    const auto count = static_cast<uint32_t>(pieceCount);
    writer.Append(&count, 4);
    for (int i = 0; i < pieceCount; i++) {
        Record r;
        r.U64(pieces[i].start);
        r.Loc(pieces[i].where);
        writer.Append(r);
    }
    return {writer.Position() - start, start};
}

// No module is ever unloaded here: the header of an empty list.
Location WriteUnloadedModuleList(DumpWriter& writer) {
    Record r;
    r.U32(12); // SizeOfHeader
    r.U32(24); // SizeOfEntry
    r.U32(0);
    writer.Align(4);
    return writer.Append(r);
}

// Every stream a dump can hold, in the order of its directory.
constexpr StreamType kStreamOrder[] = {
    SystemInfoStream, MiscInfoStream,           ExceptionStream,      ThreadListStream, ModuleListStream,
    MemoryListStream, UnloadedModuleListStream, ThreadInfoListStream, LinuxMapsStream,
};
// With all nine streams, header and directory take 32 + 9 * 12 = 140 bytes.
constexpr uint32_t kMaxStreams = static_cast<uint32_t>(std::size(kStreamOrder));

// The stream directory. It precedes the streams, so which streams the dump
// holds is settled before the first is written; each is then filled in as it
// is written, and the header is complete once every planned stream is.
class StreamTable {
public:
    // Starts the table afresh and keeps the order of kStreamOrder. It must run before HeaderBytes
    // is used, as the number of entries fixes where the first stream begins.
    template <typename Wanted> void Plan(Wanted wanted) {
        mCount = 0;
        for (const StreamType type : kStreamOrder) {
            if (wanted(type)) {
                mEntries[mCount++] = {type, {}, false};
            }
        }
    }

    bool Has(StreamType type) const {
        return std::any_of(mEntries, mEntries + mCount, [type](const Entry& e) { return e.type == type; });
    }
    uint32_t HeaderBytes() const { return kHeaderSize + mCount * kDirectoryEntrySize; }

    // Does nothing for a stream that was not planned, since the directory has no room reserved for
    // it.
    void Fill(StreamType type, Location where) {
        if (Entry* entry = Find(type); entry != nullptr) {
            entry->where = where;
            entry->filled = true;
        }
    }

    // Tells whether every planned stream was given a location, not whether its bytes arrived;
    // DumpWriter::Ok answers that.
    bool Complete() const {
        return std::all_of(mEntries, mEntries + mCount, [](const Entry& e) { return e.filled; });
    }

    // Writes over the bytes reserved at the start, so the entry count must not have changed since.
    // Until this runs the file has no signature and does not read as a minidump.
    void WriteHeader(DumpWriter& writer, MINIDUMP_TYPE dumpType) const {
        Record header;
        header.U32(kSignature);
        header.U32(kVersion);
        header.U32(mCount);
        // Offset of the directory, which follows the header directly.
        header.U32(kHeaderSize);
        header.U32(0);
        header.U32(static_cast<uint32_t>(time(nullptr)));
        header.U64(dumpType);
        for (uint32_t i = 0; i < mCount; i++) {
            header.U32(mEntries[i].type);
            header.Loc(mEntries[i].where);
        }
        writer.WriteAt(0, header.bytes, header.size);
    }

private:
    struct Entry {
        StreamType type;
        Location where;
        bool filled;
    };

    Entry* Find(StreamType type) {
        Entry* end = mEntries + mCount;
        Entry* found = std::find_if(mEntries, end, [type](const Entry& e) { return e.type == type; });
        return found != end ? found : nullptr;
    }

    Entry mEntries[kMaxStreams];
    uint32_t mCount = 0;
};
StreamTable gStreams;

} // namespace

// Maps the Windows access and creation modes onto open flags. The unnamed parameters are ignored,
// and an unknown creation mode is refused.
HANDLE CreateFileA(const char* fileName, uint32_t desiredAccess, uint32_t shareMode, void*,
                   uint32_t creationDisposition, uint32_t, HANDLE) {
    if (fileName == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC;
    const bool reading = (desiredAccess & GENERIC_READ) != 0;
    const bool writing = (desiredAccess & GENERIC_WRITE) != 0;
    flags |= reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    switch (creationDisposition) {
    case CREATE_NEW:
        // O_EXCL makes the open fail when the name already exists.
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        return INVALID_HANDLE_VALUE;
    }
    // A FIFO or a device at the name is refused, never waited on: a crash
    // report must not hang on its dump file.
    std::string error;
    const int fd = Platform::OpenRegularFile(fileName, flags, 0644, error);
    if (fd < 0) {
        return INVALID_HANDLE_VALUE;
    }
    if (shareMode == 0) {
        // An advisory lock stands for exclusive access. It is tried without waiting and its result
        // is ignored, so a file locked by another process is still opened.
        flock(fd, LOCK_EX | LOCK_NB);
    }
    // The handle is the descriptor number itself; CloseHandle and MiniDumpWriteDump turn it back.
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

namespace {

// Copies `text` after the `length` characters of `into`; false when it does
// not fit.
bool AppendText(char* into, size_t& length, const char* text) {
    for (; *text != '\0'; text++) {
        // Holds back one byte for the NUL.
        if (length + 1 >= kDumpPathRoom) {
            return false;
        }
        into[length++] = *text;
    }
    into[length] = '\0';
    return true;
}

// "<stem>.<number>.dmp" for "<stem>.dmp"; "<path>.<number>" for a name
// without an extension.
bool EarlierDumpName(const char* path, int number, char* name) {
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(path, '.');
    // The dot must lie in the last path component and not open it: in "/a.b/crash" and "/a/.dump"
    // there is no extension.
    const bool extension = dot != nullptr && (slash == nullptr || dot > slash + 1);
    const size_t stem = extension ? size_t(dot - path) : std::strlen(path);
    // Covers the dot, up to ten digits and the NUL; the extension is checked by AppendText.
    if (stem + 16 >= kDumpPathRoom) {
        return false;
    }
    std::memcpy(name, path, stem);
    size_t length = stem;
    char digits[12];
    int count = 0;
    // Digits come out last one first and are copied in reverse: 12 yields '2', '1' and is written
    // "12". So "/x/crash.dmp" with 12 becomes "/x/crash.12.dmp".
    do {
        digits[count++] = char('0' + number % 10);
        number /= 10;
    } while (number > 0);
    name[length++] = '.';
    while (count > 0) {
        name[length++] = digits[--count];
    }
    name[length] = '\0';
    return extension ? AppendText(name, length, dot) : true;
}

// Gives the earlier dump at `file.path` the first free earlier-dump name
// (a second name by a hard link; where the file system has none, the file
// moves there without replacing anything); past the last, the newest copy is
// replaced.
bool KeepEarlierDump(DumpFile& file) {
    char name[kDumpPathRoom];
    for (int number = 1; number <= kMaxEarlierDumps; number++) {
        if (!EarlierDumpName(file.path, number, name)) {
            file.error = ENAMETOOLONG;
            return false;
        }
        // Both calls fail with EEXIST on a taken name, so testing and claiming are one step and no
        // other process can slip in between. With the link, the old dump also stays reachable at
        // its own name until the new one replaces it.
        if (link(file.path, name) == 0 || ((errno == EPERM || errno == ENOTSUP || errno == EXDEV || errno == EMLINK) &&
                                           renameat2(AT_FDCWD, file.path, AT_FDCWD, name, RENAME_NOREPLACE) == 0)) {
            // Tells the caller where the earlier dump went.
            std::memcpy(file.kept, name, sizeof(name));
            return true;
        }
        // A taken name leads to the next number; any other error would only repeat itself.
        if (errno != EEXIST) {
            file.error = errno;
            return false;
        }
    }
    // Here name still holds the last number tried, and a plain rename replaces that copy.
    if (rename(file.path, name) != 0) {
        file.error = errno;
        return false;
    }
    std::memcpy(file.kept, name, sizeof(name));
    return true;
}

} // namespace

// Opens a new file beside the target and leaves the target itself untouched until CommitDumpFile.
// On failure, notRegular or error gives the cause.
bool CreateDumpFile(const char* path, DumpFile& file) {
    file.handle = INVALID_HANDLE_VALUE;
    file.kept[0] = '\0';
    file.notRegular = false;
    file.error = 0;
    size_t length = 0;
    file.path[0] = '\0';
    if (!AppendText(file.path, length, path)) {
        file.error = ENAMETOOLONG;
        return false;
    }
    struct stat standing {};
    // lstat sees a symbolic link itself, and links are let through: the final rename replaces the
    // link, not the file it points to.
    if (lstat(path, &standing) == 0 && !S_ISREG(standing.st_mode) && !S_ISLNK(standing.st_mode)) {
        file.notRegular = true;
        return false;
    }
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; attempt++) {
        length = 0;
        // Being in the target's folder keeps the temporary file on the same file system, which
        // rename requires.
        if (!AppendText(file.temporary, length, path) || !AppendText(file.temporary, length, ".~qnz~XXXXXX")) {
            file.error = ENAMETOOLONG;
            return false;
        }
        unsigned char unique[6] = {};
        // GRND_NONBLOCK avoids waiting for the kernel's random pool. The fallback mixes in the
        // attempt number, so a name that is taken is followed by a different one.
        if (getrandom(unique, sizeof unique, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof unique)) {
            const uint64_t seed = uint64_t(time(nullptr)) * 2654435761u ^ uint64_t(getpid()) << 8 ^ uint64_t(attempt);
            for (size_t i = 0; i < sizeof unique; i++) {
                unique[i] = static_cast<unsigned char>(seed >> (8 * i));
            }
        }
        for (size_t i = 0; i < sizeof unique; i++) {
            // Replaces the six X at the end. A byte picks one of 62 characters: 63 gives index 1,
            // 'B'.
            file.temporary[length - sizeof unique + i] = kAlphabet[unique[i] % (sizeof kAlphabet - 1)];
        }
        // O_EXCL guarantees a newly made file, never one that stands there already, nor one
        // reached through a link.
        const int fd = open(file.temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // marks the file as in progress, as every temporary file of the program is
            flock(fd, LOCK_EX | LOCK_NB);
            file.handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
            return true;
        }
        // Only a name collision is worth another try.
        if (errno != EEXIST) {
            break;
        }
    }
    file.error = errno;
    file.temporary[0] = '\0';
    return false;
}

// The order matters: data to disk, earlier dump kept, rename, then the folder to disk. A crash in
// between does not leave a half-written dump under the final name.
bool CommitDumpFile(DumpFile& file) {
    const auto fd = static_cast<int>(reinterpret_cast<intptr_t>(file.handle));
    if (fd < 0) {
        return false;
    }
    if (fsync(fd) != 0) {
        file.error = errno;
        DiscardDumpFile(file);
        return false;
    }
    struct stat standing {};
    // Only a regular file counts as an earlier dump. If it cannot be kept, the new dump is given
    // up rather than the old one overwritten.
    if (lstat(file.path, &standing) == 0 && S_ISREG(standing.st_mode) && !KeepEarlierDump(file)) {
        DiscardDumpFile(file);
        return false;
    }
    if (rename(file.temporary, file.path) != 0) {
        file.error = errno;
        // A directory has appeared at the path since CreateDumpFile looked.
        file.notRegular = file.error == EISDIR;
        DiscardDumpFile(file);
        return false;
    }
    // Closing also drops the lock, so the file counts as in progress until it has its final name.
    close(fd);
    file.handle = INVALID_HANDLE_VALUE;
    // the new name reaches the disk with the data
    char folder[kDumpPathRoom];
    std::memcpy(folder, file.path, sizeof folder);
    char* slash = std::strrchr(folder, '/');
    if (slash != nullptr) {
        *slash = '\0';
    }
    // For "/tmp/a.dmp" this is "/tmp", for a bare file name the current directory.
    const int folderFd = open(slash != nullptr ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The dump is already in place, so a folder that cannot be opened or synced does not turn the
    // result into a failure.
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return true;
}

// The invalid handle left behind makes a second call, or one after a successful commit, do
// nothing.
void DiscardDumpFile(DumpFile& file) {
    const auto fd = static_cast<int>(reinterpret_cast<intptr_t>(file.handle));
    if (fd >= 0) {
        close(fd);
        unlink(file.temporary);
    }
    file.handle = INVALID_HANDLE_VALUE;
}

bool CloseHandle(HANDLE handle) {
    const auto fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
    return fd >= 0 && close(fd) == 0;
}

// Always dumps the calling process; the process handle is ignored. User streams and callbacks are
// refused rather than dropped silently. True means that all writes succeeded and every planned
// stream was filled.
bool MiniDumpWriteDump(HANDLE, uint32_t processId, HANDLE file, MINIDUMP_TYPE dumpType,
                       const MINIDUMP_EXCEPTION_INFORMATION* exceptionParam, const void* userStreamParam,
                       const void* callbackParam) {
    const auto fd = static_cast<int>(reinterpret_cast<intptr_t>(file));
    if (fd < 0 || userStreamParam != nullptr || callbackParam != nullptr) {
        return false;
    }
    // Offsets are counted from 0, so the file must be empty and positioned at its start; a
    // descriptor that cannot seek is refused.
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        return false;
    }
    const EXCEPTION_POINTERS* pointers = exceptionParam != nullptr ? exceptionParam->ExceptionPointers : nullptr;
    const CONTEXT* context = pointers != nullptr ? pointers->ContextRecord : nullptr;
    const EXCEPTION_RECORD* exception = pointers != nullptr ? pointers->ExceptionRecord : nullptr;
    const uint32_t threadId = exceptionParam != nullptr ? exceptionParam->ThreadId : 0;
    const bool withReferenced = (dumpType & (MiniDumpScanMemory | MiniDumpWithIndirectlyReferencedMemory)) != 0;

    // The streams without a case here are always present, even if their lists turn out empty.
    gStreams.Plan([&](StreamType type) {
        switch (type) {
        case ExceptionStream:
            return exception != nullptr;
        case UnloadedModuleListStream:
            return (dumpType & MiniDumpWithUnloadedModules) != 0;
        case ThreadInfoListStream:
            return (dumpType & MiniDumpWithThreadInfo) != 0;
        default:
            return true;
        }
    });

    DumpWriter writer(fd);
    // Zeros hold the place of the header and directory until the offsets are known.
    static const uint8_t placeholder[kHeaderSize + kMaxStreams * kDirectoryEntrySize] = {};
    writer.Append(placeholder, gStreams.HeaderBytes());

    gStreams.Fill(SystemInfoStream, WriteSystemInfo(writer));
    gStreams.Fill(MiscInfoStream, WriteMiscInfo(writer, processId));

    // thread contexts, stacks and referenced memory go first, the lists that point at them after
    gThreads.count = 0;
    gReferenced.count = 0;
    // Without a context no thread is stopped, and the thread and memory lists come out empty.
    if (context != nullptr && exceptionParam != nullptr) {
        DumpThreads(writer, threadId, *context);
    }
    if (context != nullptr && withReferenced) {
        // Runs after DumpThreads, since it leaves out addresses on the stacks recorded there.
        DumpReferencedMemory(writer, *context);
    }
    if (gStreams.Has(ExceptionStream)) {
        gStreams.Fill(ExceptionStream, WriteException(writer, threadId, *exception));
    }
    gStreams.Fill(ThreadListStream, WriteThreadList(writer));
    gStreams.Fill(ModuleListStream, WriteModuleList(writer));
    gStreams.Fill(MemoryListStream, WriteMemoryList(writer));
    if (gStreams.Has(UnloadedModuleListStream)) {
        gStreams.Fill(UnloadedModuleListStream, WriteUnloadedModuleList(writer));
    }
    if (gStreams.Has(ThreadInfoListStream)) {
        // Relies on the snapshot states that DumpThreads left behind.
        gStreams.Fill(ThreadInfoListStream, WriteThreadInfoList(writer, threadId));
    }
    // Fills its entry even when the file could not be read, with a size of 0, so a missing map
    // does not make the dump fail.
    gStreams.Fill(LinuxMapsStream, AppendFile(writer, "/proc/self/maps"));

    gStreams.WriteHeader(writer, dumpType);
    return writer.Ok() && gStreams.Complete();
}

} // namespace Platform
