/*
 * Loads a real shared library and checks the calls that find its exports, tell which module holds
 * an address and give a module's file. The library's handle leads to an export, the export's
 * address leads back to a module, and that module's file name must be the library loaded at the
 * start. The remaining tests cover the limits: exports of dependencies, addresses outside every
 * module, buffers too small for the path, and files that cannot be loaded.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/win32/Module.h"
#include "support/TempFolder.h"
#include "vorn/AbiId.gen.h"

namespace {
// The slash makes the loader open this very path instead of searching for the name. The string's
// own address also serves below as one inside the test program.
const std::string kRuntime = std::string(QNZ_TEST_BIN_DIR) + "/libquenzel.so";
}

TEST(Module, LoadsTheRuntimeAndFindsItsPlainExport) {
    Platform::ModuleError error;
    Platform::ModuleHandle module = Platform::LoadModule(kRuntime, &error);
    ASSERT_NE(module, nullptr) << error.mText;
    using GetAbiId = const char* (*)();
    auto getAbiId = reinterpret_cast<GetAbiId>(Platform::FindExport(module, "QNZ_GetAbiId"));
    ASSERT_NE(getAbiId, nullptr) << "QNZ_GetAbiId must be exported under its plain name";
    // The library's id must equal the one this test was compiled with, so a library built from
    // another id fails here.
    EXPECT_STREQ(getAbiId(), QNZ_ABI_ID);
    EXPECT_EQ(Platform::FindExport(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(Platform::FindExport(module, nullptr), nullptr);
    EXPECT_EQ(Platform::FindExport(nullptr, "QNZ_GetAbiId"), nullptr);
}

TEST(Module, ExportOfADependencyIsNotTheModules) {
    Platform::ModuleHandle module = Platform::LoadModule(kRuntime, nullptr);
    ASSERT_NE(module, nullptr);
    // libquenzel.so depends on the C library, so dlsym alone would find these.
    EXPECT_EQ(Platform::FindExport(module, "malloc"), nullptr);
    EXPECT_EQ(Platform::FindExport(module, "SDL_Init"), nullptr);
}

TEST(Module, TheModuleThatHoldsAnAddressAndItsFile) {
    Platform::ModuleHandle runtime = Platform::LoadModule(kRuntime, nullptr);
    ASSERT_NE(runtime, nullptr);
    const void* inRuntime = Platform::FindExport(runtime, "QNZ_GetAbiId");
    ASSERT_NE(inRuntime, nullptr);

    // The first flag makes the second argument an address instead of a name; the other takes no
    // reference, so there is nothing to release.
    constexpr uint32_t kFromAddress =
        Platform::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | Platform::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    Platform::HMODULE module = nullptr;
    ASSERT_TRUE(Platform::GetModuleHandleExA(kFromAddress, inRuntime, &module));
    char name[4096];
    const uint32_t length = Platform::GetModuleFileNameA(module, name, sizeof(name));
    EXPECT_EQ(std::filesystem::canonical(std::string(name, length)), std::filesystem::canonical(kRuntime));

    // an address of this program names the program, as the kernel has it
    Platform::HMODULE program = nullptr;
    ASSERT_TRUE(Platform::GetModuleHandleExA(kFromAddress, reinterpret_cast<const void*>(&kRuntime), &program));
    ASSERT_GT(Platform::GetModuleFileNameA(program, name, sizeof(name)), 0u);
    EXPECT_EQ(std::string(name), std::filesystem::read_symlink("/proc/self/exe").string());

    const auto onTheHeap = std::make_unique<int>(0);
    // A non-null value is put in first, so the null check below proves that the failed call
    // cleared it.
    module = &module;
    EXPECT_FALSE(Platform::GetModuleHandleExA(kFromAddress, onTheHeap.get(), &module)) << "no module maps the heap";
    EXPECT_EQ(module, nullptr);
    EXPECT_FALSE(Platform::GetModuleHandleExA(0, inRuntime, &module)) << "only the lookup by address is supported";
    EXPECT_EQ(Platform::GetModuleFileNameA(onTheHeap.get(), name, sizeof(name)), 0u) << "not a module's base";
}

TEST(Module, TheProgramsFileFillsTheRoomItIsGiven) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto length = static_cast<uint32_t>(self.size());
    struct Case {
        uint32_t mRoom;
        uint32_t mResult;
        std::string mText;
    };
    // A result equal to the room means the path was cut. For a path of 20 characters, room 21
    // gives 20 and the whole path, while room 20 also gives 20 but holds only 19 characters and
    // the NUL.
    const Case cases[] = {
        {4096, length, self},                         // ample room
        {length + 1, length, self},                   // just room for the NUL
        {length, length, self.substr(0, length - 1)}, // one short: cut, and the result is the room
        {8, 8, self.substr(0, 7)},
        {1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("room " + std::to_string(c.mRoom));
        // The filler has no NUL, so a missing terminator would show up as a wrong text.
        std::string buffer(c.mRoom, 'x');
        EXPECT_EQ(Platform::GetModuleFileNameA(nullptr, buffer.data(), c.mRoom), c.mResult);
        EXPECT_STREQ(buffer.c_str(), c.mText.c_str()) << "always NUL-terminated within the room";
    }
    char untouched = 'x';
    // With no room at all, not even the NUL may be written.
    EXPECT_EQ(Platform::GetModuleFileNameA(nullptr, &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');
}

TEST(Module, LoadFailuresCarryANumberAndAText) {
    TempFolder temp;
    struct Case {
        const char* mWhat;
        std::string mFile;
        int mNumber;
    };
    WriteFileBytes(temp / "text.so", "this is not a module\n");
    // The bare name has no slash and so goes through the loader's search, yet must give the same
    // number as a missing path.
    const Case cases[] = {
        {"missing file", temp / "missing.so", ENOENT},
        {"bare name found nowhere", "qnz-no-such-module.so", ENOENT},
        {"not a module", temp / "text.so", ENOEXEC},
        {"a folder", temp.Path(), EISDIR},
    };
    for (const Case& c : cases) {
        // A fresh error for each case keeps an earlier case's text from passing for this one's.
        Platform::ModuleError error;
        EXPECT_EQ(Platform::LoadModule(c.mFile, &error), nullptr) << c.mWhat;
        EXPECT_FALSE(error.mText.empty()) << c.mWhat;
        EXPECT_EQ(error.mNumber, c.mNumber) << c.mWhat << ": " << error.mText;
    }
}
