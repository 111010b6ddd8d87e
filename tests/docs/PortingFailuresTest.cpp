// The porting guide's program started the ways a new port is first started
// by mistake: without the runtime's shader archive f3d.k2a, and without a
// display. Each fails its start with one line that names the cause and a
// code other than 0; a display-less video driver the user chose still runs.
// And its data with a porter's usual mistakes: each is one line of the log
// the run writes, naming it, and the log stays text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/Files.h"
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

// The program writes its data folder only when it is missing: this one is the
// port's own, with one mistake an element (and a list and a vertex list that
// are wrong themselves).
TEST(PortingFailures, EachMistakeInThePortsDataIsOneLineOfItsLog) {
    TempFolder folder;
    fs::create_directories(folder / "port-data/port");
    WriteFileBytes(folder / "port-data/port/quad", R"(<DisplayList Version="0">
    <SetTextureImage Path="port/quad-vertices" Format="G_IM_FMT_RGBA" Size="G_IM_SIZ_16b" Widht="8"/>
    <LoadTextureBlock Path="port/no-texture" Format="0" Size="2" Width="8" Height="8"/>
    <LoadVertices Path="port/no-vertices" Count="4"/>
    <LoadVertices Path="port/quad-vertices" Count="2"/>
    <CallDisplayList Path="port/no-list"/>
    <CallDisplayList Path="port/typo"/>
    <Bogus/>
    <PushShader Shader="negative"/>
    <EndDisplayList/>
</DisplayList>)");
    WriteFileBytes(folder / "port-data/port/typo", R"(<Displaylist Version="0"><EndDisplayList/></Displaylist>)");
    WriteFileBytes(folder / "port-data/port/quad-vertices",
                   R"(<Vertex Version="0"><Vtx x="1" Y="2"/><Vtx x="3"/></Vertex>)");
    fs::copy_file(fs::path(QNZ_TEST_BIN_DIR) / "f3d.k2a", folder / "f3d.k2a");

    const PortRun run = RunPort(kProgram, folder.Path(), {"1"}, {{"SDL_VIDEODRIVER", "offscreen"}}, kDisplayVariables);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string log = ReadFileBytes(folder / "logs/Minimal Port.log");
    const PortRun logged{0, log, Lines(log)};
    const std::vector<std::vector<std::string>> mistakes = {
        {"SetTextureImage in port/quad", "attribute Widht"},
        {"G_SETTIMG_KVA_FILEPATH: Texture is null", "port/no-texture"},
        {"LoadVertices in port/quad", "Path port/no-vertices"},
        {"CallDisplayList in port/quad", "Path port/no-list"},
        {"port/typo", "<Displaylist>"},
        {"Unknown node Bogus in port/quad"},
        {"G_PUSH_SHADER", "\"negative\""},
        {"port/quad-vertices", "attribute x"},
    };
    for (const auto& words : mistakes) {
        EXPECT_EQ(LinesWith(logged, words).size(), 1u) << words[0] << " in\n" << log;
    }
    EXPECT_EQ(LinesWith(logged, {"of type 0x00000000 as hex"}).size(), 1u) << log;
    EXPECT_EQ(LinesWith(run, {"DisplayListXML: Unknown node Bogus in port/quad"}).size(), 1u) << run.output;
    // Text lines, ended as on Windows: no other control byte in any log.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r'; };
    for (const auto& entry : fs::directory_iterator(folder / "logs")) {
        const std::string bytes = ReadFileBytes(entry.path());
        const auto found = std::find_if(bytes.begin(), bytes.end(), control);
        EXPECT_EQ(found, bytes.end()) << entry.path() << " holds byte "
                                      << static_cast<int>(found == bytes.end() ? 0 : *found) << " at "
                                      << (found - bytes.begin());
    }
}

} // namespace
