#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/Command.h"
#include "vorn/bridge/CrashHandlerBridge.h"

namespace {

// Engines reach these by their plain names in the shared library.
TEST(CrashExports, LibraryExportsTheUndecoratedNames) {
    const std::string command = std::string("nm -D --defined-only '") + QNZ_TEST_BIN_DIR + "/libquenzel.so'";
    const std::string symbols = CommandOutput(command);
    EXPECT_NE(symbols.find(" T CrashHandlerRegisterCallback\n"), std::string::npos) << symbols.substr(0, 2000);
    EXPECT_NE(symbols.find(" T seh_filter\n"), std::string::npos);
}

} // namespace
