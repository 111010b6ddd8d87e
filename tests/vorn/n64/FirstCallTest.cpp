// A game thread's first call into the runtime may be any of its exported C
// functions: whichever it is, the thread comes out of it with the runtime's
// alternate signal stack, so that its stack overflow is reported. (The crash
// itself, in a child process: CrashProcessReport.) The table of calls is
// checked against the exports of the built libquenzel.so, so an export added
// later cannot be left out.
#include <bzlib.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/SignalStack.h"
#include "vorn/AbiId.h"
#include "vorn/bridge/AudioPlayerBridge.h"
#include "vorn/bridge/ConsoleVariableBridge.h"
#include "vorn/bridge/ControllerBridge.h"
#include "vorn/bridge/CrashHandlerBridge.h"
#include "vorn/bridge/UnsavedFilesBridge.h"
#include "vorn/bridge/GfxDebuggerBridge.h"
#include "vorn/bridge/LogBridge.h"
#include "vorn/bridge/ResourceBridge.h"
#include "vorn/bridge/WindowBridge.h"
#include "vorn/events/EventSystem.h"
#include "vorn/fast/ColorCombiner.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/n64/Os.h"
#include "vorn/utils/GlobMatch.h"

namespace {

// One row of the table: the first test compares the name with the library's dynamic symbols, and
// the second runs the closure on a thread of its own. The name has to be spelled exactly as the
// exported symbol, and the closure has to call that same function, since the tests compare only
// the name with the exports.
struct FirstCall {
    const char* name;
    std::function<void()> call;
};

// Shared by the rows for the message queue, so their order matters: the osCreateMesgQueue row sets
// the queue up over gMessages before the send, jam and receive rows use it, each from another
// thread. No lock is needed, because each thread is joined before the next one starts.
OSMesgQueue gQueue{};
OSMesg gMessages[2]{};
OSContStatus gStatus[4]{};
// One EEPROM block, handed to the read rows as their target and to the write rows as their source.
// The long calls also pass kEepromBlockSize as the length, so buffer and length stay in step.
uint8_t gBlock[kEepromBlockSize]{};
// The cache calls are given a length of 8 for this buffer, so it must not become shorter. Static
// storage keeps the address valid after the thread that passed it to AudioDma_Register has ended.
uint8_t gDmaTarget[8]{};
// A block past the chip's end: the EEPROM calls refuse it before any file.
constexpr uint8_t kOutsideTheChip = 255;

// Exported, but not a call an engine makes into the runtime: the crash filter
// runs on a thread that has crashed already; Xlib's XOpenDisplay,
// XCloseDisplay and XGetGeometry, which the runtime's own stand before to
// watch every connection and answer for a broken one, are Xlib's calls,
// whoever makes them.
const std::set<std::string> kNotCalls = {"seh_filter", "XOpenDisplay", "XCloseDisplay", "XGetGeometry"};

// Gives CrashHandlerAddExitCallback a real function to take instead of a null pointer. Its empty
// body means that nothing happens if it is ever run.
void NoCrashExit() {}

// Every C function the runtime exports, with arguments each one takes without
// an active context and without effects beyond the process's own state.
std::vector<FirstCall> Calls() {
    // These locals are static for two reasons: closures without captures may name them, and they
    // outlive Calls(), which has returned before any closure runs. An ordinary local captured by
    // reference would dangle by then.
    static const Color_RGBA8 rgba{};
    static const Color_RGB8 rgb{};
    // Two slots, matching the 2 that the ResourceGetGameVersions row passes as a literal: change
    // both together.
    static uint32_t versions[2]{};
    static size_t versionCount = 0;
    static char unsavedPath[64] = {};
    // The row for gfx_cc_get_features passes this as its features argument, while the framebuffer
    // texture rows only need some valid address. Register and unregister must be given the same
    // one, in that order.
    static Fast::CCFeatures features{};
    // All zero, so its state pointer is null. libbz2 answers such a stream with BZ_PARAM_ERROR
    // before it touches any data.
    static bz_stream stream{};
    // The second test runs the rows from top to bottom in one process, so what one row leaves
    // behind is there for the next: gFirstCall is read before it is set, input is blocked with 7
    // and then unblocked with 7, and the queue is created before it is used. Results are dropped,
    // since only the thread's signal stack is examined. A new row needs arguments that neither
    // block nor end the process.
    return {
        {"QNZ_GetAbiId", [] { QNZ_GetAbiId(); }},
        {"AudioPlayerBuffered", [] { AudioPlayerBuffered(); }},
        {"AudioPlayerGetDesiredBuffered", [] { AudioPlayerGetDesiredBuffered(); }},
        {"AudioPlayerPlayFrame", [] { AudioPlayerPlayFrame(nullptr, 0); }},
        {"GetAudioChannels", [] { GetAudioChannels(); }},
        {"GetNumAudioChannels", [] { GetNumAudioChannels(); }},
        {"SetAudioChannels", [] { SetAudioChannels(audioStereo); }},
        {"CVarGetInteger", [] { CVarGetInteger("gFirstCall", 0); }},
        {"CVarGetFloat", [] { CVarGetFloat("gFirstCall", 0.0f); }},
        {"CVarGetString", [] { CVarGetString("gFirstCall", ""); }},
        {"CVarGetColor", [] { CVarGetColor("gFirstCall", rgba); }},
        {"CVarGetColor24", [] { CVarGetColor24("gFirstCall", rgb); }},
        {"CVarSetInteger", [] { CVarSetInteger("gFirstCall", 1); }},
        {"CVarSetFloat", [] { CVarSetFloat("gFirstCall", 1.0f); }},
        {"CVarSetString", [] { CVarSetString("gFirstCall", "x"); }},
        {"CVarSetColor", [] { CVarSetColor("gFirstCall", rgba); }},
        {"CVarSetColor24", [] { CVarSetColor24("gFirstCall", rgb); }},
        {"CVarRegisterInteger", [] { CVarRegisterInteger("gFirstCall", 0); }},
        {"CVarRegisterFloat", [] { CVarRegisterFloat("gFirstCall", 0.0f); }},
        {"CVarRegisterString", [] { CVarRegisterString("gFirstCall", ""); }},
        {"CVarRegisterColor", [] { CVarRegisterColor("gFirstCall", rgba); }},
        {"CVarRegisterColor24", [] { CVarRegisterColor24("gFirstCall", rgb); }},
        {"CVarClear", [] { CVarClear("gFirstCall"); }},
        {"CVarClearBlock", [] { CVarClearBlock("gFirstCall"); }},
        {"CVarCopy", [] { CVarCopy("gFirstCall", "gFirstCallCopy"); }},
        {"CVarLoad", [] { CVarLoad(); }},
        {"CVarSave", [] { CVarSave(); }},
        {"ControllerBlockGameInput", [] { ControllerBlockGameInput(7); }},
        {"ControllerUnblockGameInput", [] { ControllerUnblockGameInput(7); }},
        {"CrashHandlerRegisterCallback", [] { CrashHandlerRegisterCallback(nullptr); }},
        {"CrashHandlerAddExitCallback", [] { CrashHandlerAddExitCallback(&NoCrashExit); }},
        // returns at once: no crash is under way
        {"CrashHandlerWaitOutCrash", [] { CrashHandlerWaitOutCrash(); }},
        // this process's own report, for a crash no engine's runtime takes
        {"CrashHandlerReportForProcess", [] { CrashHandlerReportForProcess("first-call", nullptr); }},
        {"EventSystemRegisterEvent", [] { EventSystemRegisterEvent("FirstCall"); }},
        {"EventSystemRegisterListener",
         [] { EventSystemRegisterListener(0, nullptr, EventPriority::Normal, __FILE__, __LINE__); }},
        {"EventSystemUnregisterListener", [] { EventSystemUnregisterListener(0, 0); }},
        {"EventSystemCallEvent", [] { EventSystemCallEvent(0, nullptr, __FILE__, __LINE__, __func__); }},
        {"GfxDebuggerRequestDebugging", [] { GfxDebuggerRequestDebugging(); }},
        {"GfxDebuggerIsDebuggingRequested", [] { GfxDebuggerIsDebuggingRequested(); }},
        {"GfxDebuggerIsDebugging", [] { GfxDebuggerIsDebugging(); }},
        {"GfxDebuggerDebugDisplayList", [] { GfxDebuggerDebugDisplayList(nullptr); }},
        {"IsResourceManagerLoaded", [] { IsResourceManagerLoaded(); }},
        {"ResourceGetCrcByName", [] { ResourceGetCrcByName("first/call"); }},
        {"ResourceGetNameByCrc", [] { ResourceGetNameByCrc(1); }},
        {"ResourceGetDataByName", [] { ResourceGetDataByName("first/call"); }},
        {"ResourceGetDataByCrc", [] { ResourceGetDataByCrc(1); }},
        {"ResourceGetSizeByName", [] { ResourceGetSizeByName("first/call"); }},
        {"ResourceGetSizeByCrc", [] { ResourceGetSizeByCrc(1); }},
        {"ResourceGetIsCustomByName", [] { ResourceGetIsCustomByName("first/call"); }},
        {"ResourceGetIsCustomByCrc", [] { ResourceGetIsCustomByCrc(1); }},
        {"ResourceGetTexWidthByName", [] { ResourceGetTexWidthByName("first/call"); }},
        {"ResourceGetTexWidthByCrc", [] { ResourceGetTexWidthByCrc(1); }},
        {"ResourceGetTexHeightByName", [] { ResourceGetTexHeightByName("first/call"); }},
        {"ResourceGetTexHeightByCrc", [] { ResourceGetTexHeightByCrc(1); }},
        {"ResourceGetTexSizeByName", [] { ResourceGetTexSizeByName("first/call"); }},
        {"ResourceGetTexSizeByCrc", [] { ResourceGetTexSizeByCrc(1); }},
        {"ResourceDirtyByName", [] { ResourceDirtyByName("first/call"); }},
        {"ResourceDirtyByCrc", [] { ResourceDirtyByCrc(1); }},
        {"ResourceDirtyDirectory", [] { ResourceDirtyDirectory("first/*"); }},
        {"ResourceLoadDirectory", [] { ResourceLoadDirectory("first/*"); }},
        {"ResourceLoadDirectoryAsync", [] { ResourceLoadDirectoryAsync("first/*"); }},
        {"ResourceUnloadByName", [] { ResourceUnloadByName("first/call"); }},
        {"ResourceUnloadByCrc", [] { ResourceUnloadByCrc(1); }},
        {"ResourceUnloadDirectory", [] { ResourceUnloadDirectory("first/*"); }},
        {"ResourceGetGameVersions", [] { ResourceGetGameVersions(versions, 2, &versionCount); }},
        {"ResourceHasGameVersion", [] { ResourceHasGameVersion(1); }},
        {"UnsavedUserFile", [] { UnsavedUserFile(0, unsavedPath, sizeof unsavedPath); }},
        {"WindowGetWidth", [] { WindowGetWidth(); }},
        {"WindowGetHeight", [] { WindowGetHeight(); }},
        {"WindowGetPosX", [] { WindowGetPosX(); }},
        {"WindowGetPosY", [] { WindowGetPosY(); }},
        {"WindowGetAspectRatio", [] { WindowGetAspectRatio(); }},
        {"WindowIsFullscreen", [] { WindowIsFullscreen(); }},
        {"WindowIsRunning", [] { WindowIsRunning(); }},
        {"GfxGetPixelDepthPrepare", [] { GfxGetPixelDepthPrepare(1.0f, 1.0f); }},
        {"GfxGetPixelDepth", [] { GfxGetPixelDepth(1.0f, 1.0f); }},
        {"GfxSetNativeDimensions", [] { GfxSetNativeDimensions(320, 240); }},
        {"gfx_cc_get_features", [] { gfx_cc_get_features(0, 0, &features); }},
        {"gfx_create_framebuffer", [] { gfx_create_framebuffer(8, 8, 8, 8, 0, true); }},
        {"gfx_register_fb_texture", [] { gfx_register_fb_texture(&features, 1); }},
        {"gfx_unregister_fb_texture", [] { gfx_unregister_fb_texture(&features); }},
        {"gfx_shader_cache_clear", [] { gfx_shader_cache_clear(); }},
        {"gfx_texture_cache_clear", [] { gfx_texture_cache_clear(); }},
        {"glob_match", [] { glob_match("first*", "first call"); }},
        // the runtime's guard over libbz2's, which StormLib's threads reach
        {"BZ2_bzDecompress", [] { BZ2_bzDecompress(&stream); }},
        {"__qnzViCallback", [] { __qnzViCallback(16, nullptr); }},
        {"osCreateMesgQueue", [] { osCreateMesgQueue(&gQueue, gMessages, 2); }},
        {"osSendMesg", [] { osSendMesg(&gQueue, nullptr, 0); }},
        {"osJamMesg", [] { osJamMesg(&gQueue, nullptr, 0); }},
        {"osRecvMesg", [] { osRecvMesg(&gQueue, nullptr, 0); }},
        {"osSetEventMesg", [] { osSetEventMesg(OS_NUM_EVENTS, &gQueue, nullptr); }},
        {"osViSetEvent", [] { osViSetEvent(nullptr, nullptr, 1); }},
        {"osCreateViManager", [] { osCreateViManager(254); }},
        {"osGetCount", [] { osGetCount(); }},
        {"osGetTime", [] { osGetTime(); }},
        {"osSetTime", [] { osSetTime(osGetTime()); }},
        {"osEepromProbe", [] { osEepromProbe(nullptr); }},
        {"osEepromLongRead", [] { osEepromLongRead(nullptr, kOutsideTheChip, gBlock, kEepromBlockSize); }},
        {"osEepromLongWrite", [] { osEepromLongWrite(nullptr, kOutsideTheChip, gBlock, kEepromBlockSize); }},
        {"osEepromRead", [] { osEepromRead(nullptr, kOutsideTheChip, gBlock); }},
        {"osEepromWrite", [] { osEepromWrite(nullptr, kOutsideTheChip, gBlock); }},
        {"osPiStartDma", [] { osPiStartDma(nullptr, 0, 0, 0, gDmaTarget, 0, nullptr); }},
        {"AudioDma_Clamp", [] { AudioDma_Clamp(gDmaTarget, sizeof(gDmaTarget)); }},
        {"AudioDma_Register", [] { AudioDma_Register(gDmaTarget, sizeof(gDmaTarget)); }},
        {"AudioDma_Clear", [] { AudioDma_Clear(); }},
        {"osVirtualToPhysical", [] { osVirtualToPhysical(gDmaTarget); }},
        {"osContInit", [] { osContInit(nullptr, nullptr, gStatus); }},
        {"osContGetReadData", [] { osContGetReadData(nullptr); }},
        {"osMotorInit", [] { osMotorInit(nullptr, nullptr, 0); }},
        {"__osMotorAccess", [] { __osMotorAccess(nullptr, 0); }},
        {"osCreatePiManager", [] { osCreatePiManager(150, nullptr, nullptr, 0); }},
        {"osInvalDCache", [] { osInvalDCache(gDmaTarget, 8); }},
        {"osInvalICache", [] { osInvalICache(gDmaTarget, 8); }},
        {"osMapTLB", [] { osMapTLB(0, 0, nullptr, 0, 0, 0); }},
        {"osViBlack", [] { osViBlack(0); }},
        {"osViSetMode", [] { osViSetMode(nullptr); }},
        {"osViSetSpecialFeatures", [] { osViSetSpecialFeatures(0); }},
        {"osViSetXScale", [] { osViSetXScale(1.0f); }},
        {"osViSetYScale", [] { osViSetYScale(1.0f); }},
        {"osViSwapBuffer", [] { osViSwapBuffer(nullptr); }},
        {"osWritebackDCache", [] { osWritebackDCache(gDmaTarget, 8); }},
        {"osWritebackDCacheAll", [] { osWritebackDCacheAll(); }},
        {"osAiGetLength", [] { osAiGetLength(); }},
        {"osAiSetNextBuffer", [] { osAiSetNextBuffer(nullptr, 0); }},
        {"osCartRomInit", [] { osCartRomInit(); }},
        {"osContStartReadData", [] { osContStartReadData(nullptr); }},
        {"osEPiStartDma", [] { osEPiStartDma(nullptr, nullptr, 0); }},
        {"osPiReadIo", [] { osPiReadIo(0, nullptr); }},
        {"osPiWriteIo", [] { osPiWriteIo(0, 0); }},
        {"osSetTimer", [] { osSetTimer(nullptr, 0, 0, nullptr, nullptr); }},
        {"osViGetCurrentFramebuffer", [] { osViGetCurrentFramebuffer(); }},
        {"osViGetNextFramebuffer", [] { osViGetNextFramebuffer(); }},
        {"qnzlog", [] { qnzlog(__FILE__, __LINE__, 0, "first call"); }},
        {"qnzprintf", [] { qnzprintf(__FILE__, __LINE__, 0, "first call %d", 1); }},
    };
}

// Third-party C interfaces that static libraries bring into libquenzel.so:
// glslang's (behind D3DCompile), SPIRV-Tools' and Dear ImGui's OpenGL loader.
bool ForeignExport(const std::string& name) {
    // Listed one by one rather than matched by a prefix, so a runtime export that happened to
    // begin with "Sh" would still be reported as absent from the table.
    static const std::set<std::string> glslang = {"ShCompile",
                                                  "ShConstructCompiler",
                                                  "ShConstructLinker",
                                                  "ShConstructUniformMap",
                                                  "ShDestruct",
                                                  "ShExcludeAttributes",
                                                  "ShFinalize",
                                                  "ShGetExecutable",
                                                  "ShGetInfoLog",
                                                  "ShGetUniformLocation",
                                                  "ShInitialize",
                                                  "ShLinkExt",
                                                  "ShSetEncryptionMethod",
                                                  "ShSetFixedAttributeBindings",
                                                  "ShSetVirtualAttributeBindings",
                                                  "StageName"};
    // Whatever begins with these two prefixes is passed over, so a runtime function named that way
    // would escape the check. A name such as osGetTime matches none of the three tests, gives
    // false, and so must have a row.
    return glslang.count(name) != 0 || name.starts_with("spv") || name.starts_with("imgl3w");
}

// The C functions (plain names: C++ ones are mangled "_Z...") that the built
// library defines in its dynamic symbol table.
std::set<std::string> ExportedCFunctions(const std::string& path) {
    // A file that cannot be opened is not reported here: the first read fails and the caller gets
    // an empty set.
    std::ifstream file(path, std::ios::binary);
    // Only the headers and the two tables are read: the library is large.
    auto read = [&](uint64_t offset, void* into, size_t size) {
        // Once a read falls short, the stream's fail bit stays set and later seeks and reads fail
        // too, so every failure below ends the function instead of trying the next table.
        file.seekg(std::streamoff(offset));
        return bool(file.read(static_cast<char*>(into), std::streamsize(size)));
    };
    // Both the result and the answer on failure: an early return hands back whatever has been
    // collected so far, which is nothing if the headers could not be read.
    std::set<std::string> names;
    Elf64_Ehdr header{};
    // The header is read first, then its four magic bytes and its class are checked. The class
    // matters because everything below is read into the Elf64 structures, whose layout does not
    // fit a 32-bit file.
    if (!read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!read(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return names;
    for (const Elf64_Shdr& table : sections) {
        // The dynamic table is the one the loader resolves names from, and it remains in a
        // stripped library. Its sh_link is the index of the section that holds its names, checked
        // here before it is used as an index.
        if (table.sh_type != SHT_DYNSYM || table.sh_link >= sections.size())
            continue;
        const Elf64_Shdr& stringTable = sections[table.sh_link];
        // The section's size is in bytes and an entry takes 24, so a table of 240 bytes gives 10
        // symbols.
        std::vector<Elf64_Sym> symbols(table.sh_size / sizeof(Elf64_Sym));
        std::string strings(stringTable.sh_size, '\0');
        if (!read(table.sh_offset, symbols.data(), symbols.size() * sizeof(Elf64_Sym)) ||
            !read(stringTable.sh_offset, strings.data(), strings.size()))
            return names;
        for (const Elf64_Sym& symbol : symbols) {
            const int type = ELF64_ST_TYPE(symbol.st_info);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            // Leaves out what the library only imports (SHN_UNDEF), data objects, and local
            // symbols, which other modules cannot link to. The last test keeps a damaged name
            // offset from pointing past the string table.
            if (symbol.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_GNU_IFUNC) ||
                (binding != STB_GLOBAL && binding != STB_WEAK) || symbol.st_name >= strings.size())
                continue;
            // st_name is an offset into the string table, and the name runs to the next zero byte.
            // std::string keeps a terminator after its last character, so even a table without a
            // final zero ends the name. Names found twice, as with two versions of one symbol,
            // become one entry in the set.
            const std::string name(strings.c_str() + symbol.st_name);
            // the sanitizers' own interface, in the instrumented builds
            if (!name.starts_with("_Z") && !name.starts_with("__asan") && !name.starts_with("__lsan") &&
                !name.starts_with("__ubsan") && !name.starts_with("__sanitizer"))
                names.insert(name);
        }
    }
    return names;
}

// Compares names only and calls none of the functions. The check goes both ways: an export without
// a row fails, and so does a row whose function was renamed or removed.
TEST(FirstCall, TheTableHoldsEveryCFunctionTheLibraryExports) {
    const std::set<std::string> exported = ExportedCFunctions(QNZ_TEST_BIN_DIR "/libquenzel.so");
    // An assertion, so the test stops here when the library could not be read. Going on with an
    // empty set would report every row as not exported and hide the real cause.
    ASSERT_GT(exported.size(), 100u) << "no dynamic symbols read from libquenzel.so";
    // Starting from kNotCalls lets those names pass as accounted for. They must still be exported,
    // and a row added for one of them is reported as a duplicate.
    std::set<std::string> table(kNotCalls);
    for (const FirstCall& call : Calls()) {
        // insert() gives false in second when the name is already held, which is how a repeated
        // row shows.
        EXPECT_TRUE(table.insert(call.name).second) << call.name << " is in the table twice";
    }
    for (const std::string& name : exported) {
        if (!ForeignExport(name)) {
            EXPECT_EQ(table.count(name), 1u) << name << " is exported but not in the table of first calls";
        }
    }
    // The opposite direction. Foreign names are not skipped here, because they never enter the
    // table.
    for (const std::string& name : table) {
        EXPECT_EQ(exported.count(name), 1u) << name << " is in the table but not exported";
    }
}

TEST(FirstCall, EveryExportedCallGivesItsThreadTheRuntimesSignalStack) {
    const size_t expected = RuntimeSignalStackSize();
    // size below starts at zero, so with an expected size of zero a thread that got no stack could
    // pass.
    ASSERT_GT(expected, 0u);
    for (const FirstCall& first : Calls()) {
        size_t size = 0;
        // An alternate signal stack belongs to one thread, so each call needs a new one: on a
        // thread that already has the stack, a later call would prove nothing. Joining at once
        // keeps the captured locals alive and makes the written size visible to the comparison.
        std::thread([&] {
            // as a thread starts outside the sanitizers: with no signal stack
            stack_t none{};
            // With SS_DISABLE the address and size are ignored, so the zeroed structure is enough.
            // This has to come before the call under test, or it would remove the very stack that
            // call had set up.
            none.ss_flags = SS_DISABLE;
            sigaltstack(&none, nullptr);
            first.call();
            // Read on this same thread, as the main thread would see its own stack instead, and
            // only after the call has returned.
            size = CurrentSignalStackSize();
        }).join();
        // An expectation rather than an assertion, so one failing export does not hide the ones
        // after it.
        EXPECT_EQ(size, expected) << first.name << " left its thread without the runtime's signal stack";
    }
}

} // namespace
