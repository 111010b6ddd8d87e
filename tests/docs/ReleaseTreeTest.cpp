// The release tree that ./scripts/run configures again before every build:
// once its first build has made libquenzel.so, a later CMake run must give
// the plug-ins the link lines they were built with, or the next run relinks
// both though nothing changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/Command.h"
#include "support/Files.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = (fs::path(QNZ_TEST_SOURCE_DIR) / "..").lexically_normal();

std::string LinkLine(const TempFolder& tree, const std::string& key) {
    return ReadFileBytes(tree / ("examples/engines/" + key + "/CMakeFiles/sample_" + key + ".dir/link.txt"));
}

} // namespace

TEST(RunScript, ABuiltRuntimeLeavesThePlugInsLinkLinesAsTheyWere) {
    TempFolder tree("qnz-release");
    const std::string configure = "cmake -S " + ShellQuote(kRoot.string()) + " -B " + ShellQuote(tree.Path()) +
                                  " -DCMAKE_BUILD_TYPE=Release -DQNZ_BUILD_TESTS=OFF -DQNZ_BUILD_BENCH=OFF 2>&1";
    int exitCode = -1;
    std::string output = CommandOutput(configure, &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    const std::string kelv = LinkLine(tree, "kelv");
    const std::string dorr = LinkLine(tree, "dorr");
    ASSERT_NE(kelv.find("libquenzel.so"), std::string::npos) << kelv;

    // What the first build leaves: a runtime library with its soname (a
    // stand-in, to spare the build).
    fs::create_directories(tree / "bin");
    WriteFileBytes(tree / "stand_in.cpp", "int qnz_stand_in() { return 1; }\n");
    output =
        CommandOutput(std::string(QNZ_TEST_CXX_COMPILER) + " -shared -fPIC -Wl,-soname,libquenzel.so -o " +
                          ShellQuote(tree / "bin/libquenzel.so") + " " + ShellQuote(tree / "stand_in.cpp") + " 2>&1",
                      &exitCode);
    ASSERT_EQ(exitCode, 0) << output;

    output = CommandOutput(configure, &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_EQ(LinkLine(tree, "kelv"), kelv);
    EXPECT_EQ(LinkLine(tree, "dorr"), dorr);
}
