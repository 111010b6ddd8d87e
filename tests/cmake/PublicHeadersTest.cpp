// The runtime's public headers as a game port outside this tree compiles
// them: with the include folders the exported target declares and nothing
// else, through the real compiler.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

} // namespace

// One file including every public header: it must preprocess with only the
// declared folders, and Dear ImGui's internal header must not come with the
// GUI's headers (a port would then build against internals that change with
// every Dear ImGui release).
TEST(PublicHeaders, PreprocessWithTheDeclaredFoldersAndLeaveDearImGuiInternalsOut) {
    const fs::path include = fs::path(QNZ_TEST_SOURCE_DIR).parent_path() / "include";
    std::string source;
    size_t headers = 0;
    for (const auto& entry : fs::recursive_directory_iterator(include)) {
        if (entry.path().extension() == ".h") {
            source += "#include \"" + fs::relative(entry.path(), include).string() + "\"\n";
            headers++;
        }
    }
    ASSERT_GT(headers, 100u) << include;

    TempFolder folder;
    std::ofstream(folder / "all.cpp") << source;
    std::string command = std::string(QNZ_CXX) + " -std=c++20 -M";
    for (const std::string& directory : Split(QNZ_PUBLIC_INCLUDE_DIRS, '|')) {
        command += " -I" + ShellQuote(directory);
    }
    for (const std::string& definition : Split(QNZ_PUBLIC_DEFINITIONS, '|')) {
        command += " -D" + ShellQuote(definition);
    }
    int exitCode = -1;
    const std::string output = CommandOutput(command + " " + ShellQuote(folder / "all.cpp") + " 2>&1", &exitCode);
    ASSERT_EQ(exitCode, 0) << command << "\n" << output;
    EXPECT_NE(output.find("/imgui.h"), std::string::npos) << "the GUI's headers show Dear ImGui's public types";
    EXPECT_EQ(output.find("imgui_internal.h"), std::string::npos) << output;
}
