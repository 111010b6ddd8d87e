// The runtime's build identifier is made by cmake/AbiId.cmake when the runtime
// is built. These tests run the real cmake on a fixture source tree: the
// generator alone, and a small project whose build brings the header up to date.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "support/Command.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Runs a shell command with its errors in `output` too; its exit status.
int RunShell(const std::string& command, std::string& output) {
    int exitCode = -1;
    output = CommandOutput(command + " 2>&1", &exitCode);
    return exitCode;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// A runtime source tree in miniature, with files inside and outside the
// folders the identifier covers.
class AbiIdTree : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"include/vorn/Api.h", "src/vorn/Part.cpp", "src/libquenzel/bridge/Bridge.cpp",
                                 "src/platform/win32/Stand.cpp", "tests/vorn/PartTest.cpp", "host/Host.cpp"}) {
            Write(name, std::string("// ") + name + "\n");
        }
    }

    void Write(const std::string& name, const std::string& text) {
        const fs::path path = Tree() / name;
        fs::create_directories(path.parent_path());
        WriteFileBytes(path.string(), text);
        // later than anything a build made before, whatever the clock's grain
        fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(2));
    }

    fs::path Tree() const { return fs::path(mTemp.Path()) / "tree"; }
    std::string Header() const { return mTemp / "out/vorn/AbiId.gen.h"; }

    // Runs the generator alone; the identifier it wrote.
    std::string Generate(const std::string& configuration) {
        std::string output;
        const std::string command = std::string(QNZ_CMAKE) + " -DROOT=" + Quoted(Tree().string()) +
                                    " -DHEADER=" + Quoted(Header()) + " -DCONFIGURATION=" + Quoted(configuration) +
                                    " -P " + Quoted(QNZ_ABI_MODULE);
        EXPECT_EQ(RunShell(command, output), 0) << output;
        return IdIn(Header());
    }

    static std::string IdIn(const std::string& header) {
        std::smatch m;
        const std::string text = ReadFileBytes(header);
        return std::regex_search(text, m, std::regex(R"re(#define QNZ_ABI_ID "([0-9a-f]{40}-[0-9a-f]{12})")re"))
                   ? m[1].str()
                   : "no identifier in: " + text;
    }

    TempFolder mTemp;
};

TEST_F(AbiIdTree, TheIdentifierFollowsTheRuntimesSourcesAndNothingElse) {
    const std::string first = Generate("Debug|sanitize=ON");
    ASSERT_EQ(first.size(), 53u) << first;
    const std::string sources = first.substr(0, 40);
    const std::string configuration = first.substr(41);

    struct Case {
        const char* mWhat;
        const char* mFile;
        const char* mText; // null: the file is removed
        bool mSourcesChange;
    };
    const Case cases[] = {
        {"an edited runtime source", "src/vorn/Part.cpp", "// edited\n", true},
        {"the edit undone", "src/vorn/Part.cpp", "// src/vorn/Part.cpp\n", false},
        {"an edited public header", "include/vorn/Api.h", "// edited\n", true},
        {"an edited export family", "src/libquenzel/bridge/Bridge.cpp", "// edited\n", true},
        {"a new runtime source", "src/vitrel/Lexer.h", "// new\n", true},
        {"a platform stand-in", "src/platform/win32/Stand.cpp", "// edited\n", false},
        {"a test", "tests/vorn/PartTest.cpp", "// edited\n", false},
        {"the host", "host/Host.cpp", "// edited\n", false},
    };
    std::string current = first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        const std::string before = current;
        Write(c.mFile, c.mText);
        current = Generate("Debug|sanitize=ON");
        EXPECT_EQ(current.substr(41), configuration) << "the configuration half stays";
        if (c.mSourcesChange) {
            EXPECT_NE(current.substr(0, 40), before.substr(0, 40));
        } else if (std::string(c.mWhat) == "the edit undone") {
            EXPECT_EQ(current, first) << "the same content gives the same identifier";
        } else {
            EXPECT_EQ(current, before);
        }
    }

    const std::string other = Generate("Release|sanitize=OFF");
    EXPECT_EQ(other.substr(0, 40), current.substr(0, 40));
    EXPECT_NE(other.substr(41), configuration);
}

TEST_F(AbiIdTree, ARunWithNoChangeLeavesTheHeaderAlone) {
    const std::string first = Generate("Debug");
    const auto written = fs::last_write_time(Header());
    EXPECT_EQ(Generate("Debug"), first);
    EXPECT_EQ(fs::last_write_time(Header()), written) << "an unchanged header is not rewritten";
}

// A project that includes the module as the runtime's build does: the header
// is a build output, brought up to date by every build after a source edit.
TEST_F(AbiIdTree, TheBuildRemakesTheHeaderAfterASourceEdit) {
    const fs::path project = fs::path(mTemp.Path()) / "project";
    fs::create_directories(project);
    std::string lists = "cmake_minimum_required(VERSION 3.22)\nproject(abi_fixture NONE)\n";
    lists += "include(" + std::string(QNZ_ABI_MODULE) + ")\n";
    lists += "qnz_abi_id(abi_id ROOT " + Tree().string() + " HEADER " + Header() + " CONFIGURATION fixture)\n";
    lists += "add_custom_target(everything ALL DEPENDS abi_id)\n";
    WriteFileBytes((project / "CMakeLists.txt").string(), lists);
    const std::string build = mTemp / "build";
    std::string output;
    ASSERT_EQ(RunShell(std::string(QNZ_CMAKE) + " -S " + Quoted(project.string()) + " -B " + Quoted(build), output), 0)
        << output;
    EXPECT_FALSE(fs::exists(Header())) << "configuring does not make the identifier";

    const std::string buildCommand = std::string(QNZ_CMAKE) + " --build " + Quoted(build);
    ASSERT_EQ(RunShell(buildCommand, output), 0) << output;
    const std::string first = IdIn(Header());
    ASSERT_EQ(first.size(), 53u) << first;
    const auto written = fs::last_write_time(Header());

    ASSERT_EQ(RunShell(buildCommand, output), 0) << output;
    EXPECT_EQ(fs::last_write_time(Header()), written) << "a build with no change leaves the header alone";

    Write("src/vorn/Part.cpp", "// edited after the first build\n");
    ASSERT_EQ(RunShell(buildCommand, output), 0) << output;
    const std::string edited = IdIn(Header());
    EXPECT_NE(edited, first) << "the build must follow an edited runtime source";

    Write("src/fast/Walker.cpp", "// a new file\n");
    ASSERT_EQ(RunShell(buildCommand, output), 0) << output;
    EXPECT_NE(IdIn(Header()), edited) << "the build must follow a new runtime source";
}

} // namespace
