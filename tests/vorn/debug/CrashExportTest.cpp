#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "vorn/bridge/CrashHandlerBridge.h"

namespace {

// Engines reach these by their plain names in the shared library.
TEST(CrashExports, LibraryExportsTheUndecoratedNames) {
    const std::string command = std::string("nm -D --defined-only '") + QNZ_TEST_BIN_DIR + "/libquenzel.so'";
    std::string symbols;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        symbols.append(buffer.data(), n);
    }
    pclose(pipe);
    EXPECT_NE(symbols.find(" T CrashHandlerRegisterCallback\n"), std::string::npos) << symbols.substr(0, 2000);
    EXPECT_NE(symbols.find(" T seh_filter\n"), std::string::npos);
}

} // namespace
