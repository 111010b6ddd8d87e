/*
 * Checks the runtime library from outside, through its dynamic symbol table instead of through
 * linked headers. Each C++ test opens the library with its own Runtime object, looks names up in
 * it and calls or measures what it finds. One test covers the names and the sizes of the data
 * symbols, another the memory layout of a queue record. The last runs a Python script against the
 * same library file in a separate process and expects a single ok.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <dlfcn.h>
#include <link.h>

#include "support/Command.h"

// The SDK exports as an engine reaches them: libquenzel.so loaded with dlopen and
// every call looked up by its plain name. The records are declared here as a game
// built for a 64-bit PC declares them, not taken from the runtime's headers.

namespace {

// The field order is the contract here. With 8-byte pointers the three counts lie at offsets 16,
// 20 and 24, and padding puts msg at 32. Reordering or widening a field would make this test read
// the wrong places.
struct SdkMesgQueue {
    void* mtqueue;
    void* fullqueue;
    int32_t validCount;
    int32_t first;
    int32_t msgCount;
    void** msg;
};

// The two parts join as adjacent string literals, so QNZ_TEST_BIN_DIR has to be defined as a
// quoted string.
const char* const kLibrary = QNZ_TEST_BIN_DIR "/libquenzel.so";

// Owns one dlopen handle for the length of a test. RTLD_NOW makes an unresolved function show up
// as a failed load rather than at its first call, and RTLD_LOCAL keeps the library's names out of
// the global scope, so lookups go through the handle. Pointers obtained from Get must not be used
// after the object is gone.
class Runtime {
public:
    Runtime() : mHandle(dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL)) {}
    ~Runtime() {
        if (mHandle != nullptr) {
            dlclose(mHandle);
        }
    }
    bool Loaded() const { return mHandle != nullptr; }
    // A missing name gives null. The cast to T is unchecked, so the caller must spell out the
    // exact signature or data type.
    template <typename T> T Get(const char* name) const { return reinterpret_cast<T>(dlsym(mHandle, name)); }
    // The size the library's symbol table gives the symbol.
    size_t SymbolSize(const char* name) const {
        void* address = dlsym(mHandle, name);
        Dl_info info;
        void* entry = nullptr;
        // RTLD_DL_SYMENT makes dladdr1 hand back the ELF symbol entry behind the address, which
        // holds the size the symbol was built with. A missing symbol gives 0, which fails the size
        // checks below instead of crashing.
        if (address == nullptr || dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) {
            return 0;
        }
        return static_cast<const ElfW(Sym)*>(entry)->st_size;
    }

private:
    void* mHandle;
};

TEST(SdkExports, EveryCallAndDatumHasItsPlainName) {
    Runtime runtime;
    ASSERT_TRUE(runtime.Loaded()) << dlerror();
    for (const char* name : {"osCreateMesgQueue",
                             "osSendMesg",
                             "osJamMesg",
                             "osRecvMesg",
                             "osSetEventMesg",
                             "osViSetEvent",
                             "osCreateViManager",
                             "__qnzViCallback",
                             "osGetCount",
                             "osGetTime",
                             "osSetTime",
                             "osEepromProbe",
                             "osEepromLongRead",
                             "osEepromLongWrite",
                             "osEepromRead",
                             "osEepromWrite",
                             "osPiStartDma",
                             "AudioDma_Register",
                             "AudioDma_Clear",
                             "AudioDma_Clamp",
                             "osVirtualToPhysical",
                             "osCreatePiManager",
                             "osInvalDCache",
                             "osInvalICache",
                             "osMapTLB",
                             "osViBlack",
                             "osViSetMode",
                             "osViSetSpecialFeatures",
                             "osViSetXScale",
                             "osViSetYScale",
                             "osViSwapBuffer",
                             "osWritebackDCache",
                             "osWritebackDCacheAll",
                             "osAiGetLength",
                             "osAiSetNextBuffer",
                             "osCartRomInit",
                             "osContStartReadData",
                             "osEPiStartDma",
                             "osPiReadIo",
                             "osPiWriteIo",
                             "osSetTimer",
                             "osViGetCurrentFramebuffer",
                             "osViGetNextFramebuffer",
                             "__osMaxControllers",
                             "__osCurrentTime",
                             "__osEventStateTab"}) {
        EXPECT_NE(runtime.Get<void*>(name), nullptr) << name << " is not exported";
    }
    EXPECT_EQ(runtime.SymbolSize("__osMaxControllers"), 1u);
    EXPECT_EQ(runtime.SymbolSize("__osCurrentTime"), 8u);
    // A queue pointer and a message take 8 bytes each, so an entry is 16 bytes and the whole table
    // 240.
    EXPECT_EQ(runtime.SymbolSize("__osEventStateTab"), 15u * 16u) << "15 entries of queue pointer and message";
    EXPECT_EQ(*runtime.Get<uint8_t*>("__osMaxControllers"), 4);
}

TEST(SdkExports, QueueRecordLayoutMatchesTheGames) {
    Runtime runtime;
    ASSERT_TRUE(runtime.Loaded()) << dlerror();
    auto create = runtime.Get<void (*)(SdkMesgQueue*, void**, int32_t)>("osCreateMesgQueue");
    auto send = runtime.Get<int32_t (*)(SdkMesgQueue*, void*, int32_t)>("osSendMesg");
    auto jam = runtime.Get<int32_t (*)(SdkMesgQueue*, void*, int32_t)>("osJamMesg");
    ASSERT_TRUE(create && send && jam);

    void* storage[3] = {};
    // The counts start at -5 and msg at null so that a field the create call fails to set is
    // noticed. The two links start at the record's own address so that any write to them shows as
    // well.
    SdkMesgQueue q{&q, &q, -5, -5, -5, nullptr};
    create(&q, storage, 3);
    EXPECT_EQ(q.mtqueue, &q) << "the thread links are left alone";
    EXPECT_EQ(q.fullqueue, &q);
    EXPECT_EQ(q.validCount, 0);
    EXPECT_EQ(q.first, 0);
    EXPECT_EQ(q.msgCount, 3);
    EXPECT_EQ(q.msg, storage);

    EXPECT_EQ(send(&q, storage + 1, 0), 0);
    EXPECT_EQ(jam(&q, storage + 2, 0), 0);
    EXPECT_EQ(q.validCount, 2);
    // The send fills slot 0; the jam then steps first from 0 back to 2 and fills slot 2. The
    // addresses storage + 1 and storage + 2 serve only as two distinct message values.
    EXPECT_EQ(q.first, 2);
    EXPECT_EQ(storage[0], storage + 1);
    EXPECT_EQ(storage[2], storage + 2);
}

// On a sanitiser build the library needs the sanitiser runtimes loaded first.
std::string SanitizerPreload() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::string asan;
    std::string ubsan;
    while (std::getline(maps, line)) {
        // The columns before the path in a maps line hold no slash, so the first one starts the
        // path. Lines without a file behind them have none and are skipped.
        const size_t slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        const std::string path = line.substr(slash);
        if (path.find("/libasan.so") != std::string::npos) {
            asan = path;
        } else if (path.find("/libubsan.so") != std::string::npos) {
            ubsan = path;
        }
    }
    // Without the address sanitiser in this process the command gets no prefix and Python starts
    // as usual.
    if (asan.empty()) {
        return "";
    }
    // The result is a shell prefix for the Python command and ends in a space for that reason.
    // Leak detection is off because a leak report would end up in the output that is compared with
    // ok.
    return "LD_PRELOAD='" + asan + " " + ubsan + "' ASAN_OPTIONS=detect_leaks=0 ";
}

TEST(SdkExports, PythonCtypesDrivesTheExports) {
    const std::string script = QNZ_TEST_SOURCE_DIR "/vorn/n64/sdk_exports.py";
    // Standard error is merged in, so a warning or traceback fails the comparison and is shown in
    // its message.
    const std::string out = CommandOutput(SanitizerPreload() + kSystemPython + " " + script + " " + kLibrary + " 2>&1");
    EXPECT_EQ(out, "ok\n");
}

} // namespace
