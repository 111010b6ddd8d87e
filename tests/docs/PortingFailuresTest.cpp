// The porting guide's program started the ways a new port is first started
// by mistake: without the runtime's shader archive f3d.k2a, and without a
// display. Each fails its start with one line that names the cause and a
// code other than 0; a display-less video driver the user chose still runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/PrivateXvfb.h"
#include "support/TempFolder.h"
#include "support/TextLines.h"

namespace {

namespace fs = std::filesystem;

struct PortRun {
    int exitCode = -1;
    std::string output;
    std::vector<std::string> lines;
};

// Runs `program` with the arguments from `folder`, with the test's
// environment less `unset` plus `set`; its standard output and error are read
// together. A crash or a hang (ended by `timeout`) gives a code of 124 and above.
PortRun RunPort(const std::string& program, const std::string& folder, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& set, const std::vector<std::string>& unset) {
    std::string command = "cd " + ShellQuote(folder) + " && timeout -s KILL 600 env";
    for (const std::string& name : unset) {
        command += " -u " + name;
    }
    for (const auto& [name, value] : set) {
        command += " " + ShellQuote(name + "=" + value);
    }
    command += " " + ShellQuote(program);
    for (const std::string& arg : args) {
        command += " " + ShellQuote(arg);
    }
    PortRun run;
    run.output = CommandOutput(command + " 2>&1", &run.exitCode);
    run.lines = Lines(run.output);
    return run;
}

// The lines of the output that hold every one of the words.
std::vector<std::string> LinesWith(const PortRun& run, const std::vector<std::string>& words) {
    std::vector<std::string> found;
    for (const std::string& line : run.lines) {
        bool all = true;
        for (const std::string& word : words) {
            all = all && line.find(word) != std::string::npos;
        }
        if (all) {
            found.push_back(line);
        }
    }
    return found;
}

const std::string kProgram = std::string(QNZ_TEST_BIN_DIR) + "/minimal_port";
const std::vector<std::string> kDisplayVariables = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};

// The program finds f3d.k2a in its working folder or beside itself: a copy
// in a folder of its own (it finds libquenzel.so through its run path) and
// another working folder leave it none.
TEST(PortingFailures, WithoutTheShaderArchiveTheStartFailsNamingItAndTheTemplate) {
    PrivateXServer server("640x480x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    TempFolder programFolder;
    TempFolder folder;
    const std::string program = programFolder / "minimal_port";
    fs::copy_file(kProgram, program);
    const PortRun run =
        RunPort(program, folder.Path(), {"3"}, {{"DISPLAY", server.DisplayName()}, {"SDL_VIDEODRIVER", "x11"}}, {});
    EXPECT_TRUE(run.exitCode > 0 && run.exitCode < 124) << "exit " << run.exitCode << ":\n" << run.output;
    EXPECT_EQ(LinesWith(run, {"f3d.k2a", "shaders/opengl/default.shader.glsl"}).size(), 1u)
        << "one line names the archive and the template:\n"
        << run.output;
    EXPECT_TRUE(LinesWith(run, {"frames drawn"}).empty()) << run.output;
    EXPECT_FALSE(fs::exists(folder / "logs/Minimal Port-crash.dmp")) << "a failed start, not a crash";
}

TEST(PortingFailures, WithoutADisplayTheStartFailsNamingIt) {
    TempFolder folder;
    const PortRun run = RunPort(kProgram, folder.Path(), {"3"}, {}, kDisplayVariables);
    EXPECT_TRUE(run.exitCode > 0 && run.exitCode < 124) << "exit " << run.exitCode << ":\n" << run.output;
    EXPECT_EQ(LinesWith(run, {"there is no display (DISPLAY is not set; SDL's video driver is \"offscreen\")"}).size(),
              1u)
        << run.output;
    EXPECT_TRUE(LinesWith(run, {"frames drawn"}).empty()) << run.output;
}

// The display-less driver stays open to a user who asks for it by name (SDL's
// "dummy" driver has no OpenGL, so the guide's program cannot run on it).
TEST(PortingFailures, ADisplayLessDriverTheUserChoseStillRuns) {
    TempFolder folder;
    const PortRun run = RunPort(kProgram, folder.Path(), {"3"}, {{"SDL_VIDEODRIVER", "offscreen"}}, kDisplayVariables);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(LinesWith(run, {"minimal_port: 3 frames drawn"}).size(), 1u) << run.output;
}

} // namespace
