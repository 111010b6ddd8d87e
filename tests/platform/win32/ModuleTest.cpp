#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/TempFolder.h"
#include "platform/win32/Module.h"
#include "vorn/AbiId.gen.h"

namespace {
const std::string kRuntime = std::string(QNZ_TEST_BIN_DIR) + "/libquenzel.so";
}

TEST(Module, LoadsTheRuntimeAndFindsItsPlainExport) {
    Platform::ModuleError error;
    Platform::ModuleHandle module = Platform::LoadModule(kRuntime, &error);
    ASSERT_NE(module, nullptr) << error.mText;
    using GetAbiId = const char* (*)();
    auto getAbiId = reinterpret_cast<GetAbiId>(Platform::FindExport(module, "QNZ_GetAbiId"));
    ASSERT_NE(getAbiId, nullptr) << "QNZ_GetAbiId must be exported under its plain name";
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

TEST(Module, LoadFailuresCarryANumberAndAText) {
    TempFolder temp;
    struct Case {
        const char* mWhat;
        std::string mFile;
        int mNumber;
    };
    WriteText(temp / "text.so", "this is not a module\n");
    const Case cases[] = {
        {"missing file", temp / "missing.so", ENOENT},
        {"bare name found nowhere", "qnz-no-such-module.so", ENOENT},
        {"not a module", temp / "text.so", ENOEXEC},
        {"a folder", temp.Path(), EISDIR},
    };
    for (const Case& c : cases) {
        Platform::ModuleError error;
        EXPECT_EQ(Platform::LoadModule(c.mFile, &error), nullptr) << c.mWhat;
        EXPECT_FALSE(error.mText.empty()) << c.mWhat;
        EXPECT_EQ(error.mNumber, c.mNumber) << c.mWhat << ": " << error.mText;
    }
}
