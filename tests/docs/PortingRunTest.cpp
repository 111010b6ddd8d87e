// The porting guide's program on a real window: its list fills the screen
// with its colour and draws a lit, fogged lantern, a close from the window
// manager ends the loop, and the shut-down saves the settings; a frame count
// ends it too, its save and settings carry over to the next run, and its tone
// plays at the pitch its setting asks. The same program and the guide's plug-in
// skeleton, built outside this tree from the guide's own text and CMake
// snippets, draw the same picture alone and inside tolvane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "docs/GuideBlocks.h"
#include "samples/SampleRunKit.h"
#include "support/Command.h"
#include "support/PrivateXvfb.h"
#include "support/TempFolder.h"
#include "support/XwdScreen.h"

namespace {

const std::string kInTreeProgram = std::string(QNZ_TEST_BIN_DIR) + "/minimal_port";

// The program runs from a folder of its own (its settings and logs land
// there), on the display given, with the test's environment otherwise.
pid_t StartPort(const std::string& program, const std::string& folder, const std::string& display,
                const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string output = folder + "/output.txt";
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        for (const auto& [name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> pointers;
        for (std::string& a : argv) {
            pointers.push_back(a.data());
        }
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    return pid;
}

// The exit code, or -1 when the program did not end in time (it is then killed).
int WaitForExit(pid_t pid, double seconds) {
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int PixelsNear(const XwdScreen& screen, const XwdScreen::Rgb& colour) {
    int count = 0;
    for (int y = 0; y < screen.Height(); y++) {
        for (int x = 0; x < screen.Width(); x++) {
            const XwdScreen::Rgb got = screen.At(x, y);
            bool near = true;
            for (int i = 0; i < 3; i++) {
                near = near && std::abs(got[i] - colour[i]) <= 8;
            }
            count += near ? 1 : 0;
        }
    }
    return count;
}

// The fill colour 0x10A098 as RGBA5551 gives back: 5 bits a channel.
const XwdScreen::Rgb kTeal = {0x10, 0xA5, 0x9C};
// The lantern: its front takes light 1 (0xFFC864) whole and the ambient light
// (0x302010), its side the ambient light alone, and the far one is wholly the
// fog's colour.
const XwdScreen::Rgb kLanternFront = {0xFF, 0xE8, 0x74};
const XwdScreen::Rgb kLanternSide = {0x30, 0x20, 0x10};
const XwdScreen::Rgb kFog = {40, 60, 120};

// What the screen shows of the program's picture, colour by colour.
struct PortPicture {
    int teal = 0, front = 0, side = 0, fog = 0;
    explicit PortPicture(const XwdScreen& screen)
        : teal(PixelsNear(screen, kTeal)), front(PixelsNear(screen, kLanternFront)),
          side(PixelsNear(screen, kLanternSide)), fog(PixelsNear(screen, kFog)) {}
    // The fill covers the 320 x 240 image at least once; the lantern's
    // faces are 40 x 60, 16 x 60 and 30 x 40 pixels of it.
    bool Whole() const { return teal >= 320 * 240 && front >= 1600 && side >= 640 && fog >= 800; }
    std::string Text() const {
        return "teal " + std::to_string(teal) + ", lit front " + std::to_string(front) + ", shaded side " +
               std::to_string(side) + ", fogged lantern " + std::to_string(fog);
    }
};

// Runs the program with no frame count: its list fills the screen and draws
// the lantern, a close from the window manager ends it, and its settings file
// holds the frames it drew. The screen holds the whole window, placed at 100, 100.
void ExpectDrawsUntilTheWindowIsClosed(const std::string& program) {
    TempFolder screenFolder;
    PrivateXServer server("1024x768x24", screenFolder.Path().c_str());
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    TempFolder folder;
    const pid_t pid = StartPort(program, folder.Path(), server.DisplayName(), {});
    ASSERT_GT(pid, 0);

    XwdScreen screen;
    std::string seen = "no screen";
    const bool drawn = WaitFor(
        [&] {
            if (!screen.Load(screenFolder / "Xvfb_screen0")) {
                return false;
            }
            const PortPicture picture(screen);
            seen = picture.Text();
            return picture.Whole();
        },
        240);
    std::string window;
    if (drawn) {
        WaitFor(
            [&] {
                window = CommandOutput("DISPLAY=" + server.DisplayName() +
                                       " xdotool search --name '^Minimal Port' 2>/dev/null | head -n 1");
                return !window.empty();
            },
            60);
    }
    Display* display = XOpenDisplay(server.DisplayName().c_str());
    if (display != nullptr && !window.empty()) {
        RequestWindowClose(display, static_cast<::Window>(std::stoul(window)));
        XCloseDisplay(display);
    }
    const int exitCode = WaitForExit(pid, drawn && !window.empty() ? 120 : 1);
    const std::string output = ReadFileBytes(folder / "output.txt");
    ASSERT_TRUE(drawn) << "the screen never showed the whole picture (" << seen << ")\n" << output;
    ASSERT_FALSE(window.empty()) << "no window named \"Minimal Port\"";
    ASSERT_EQ(exitCode, 0) << output;

    std::smatch frames;
    ASSERT_TRUE(std::regex_search(output, frames, std::regex(R"(minimal_port: (\d+) frames drawn)"))) << output;
    EXPECT_GT(std::stoi(frames[1]), 0);
    const nlohmann::json settings = ReadJson(folder / "port.json");
    EXPECT_EQ(settings["CVars"]["gPort"]["FramesDrawn"], std::stoi(frames[1])) << settings.dump();
    EXPECT_EQ(settings["Window"]["Backend"]["Id"], 2) << settings.dump();
}

// A folder holding the guide's programs and its CMake snippets as one
// CMakeLists.txt, all taken from the guide's text, built against this tree.
// Empty when the build failed, with `log` saying why.
std::string BuildOutsideTheTree(const TempFolder& folder, std::string* log) {
    const std::string guide = GuideBlocks::Guide();
    const std::vector<GuideBlocks::Block> blocks = GuideBlocks::Blocks(guide);
    for (const std::string& file : GuideBlocks::kPrograms) {
        const int block = GuideBlocks::ProgramBlock(guide, blocks, file);
        if (block < 0) {
            *log = "the guide has no block for " + file;
            return "";
        }
        WriteFileBytes(folder / file, blocks[block].text);
    }
    WriteFileBytes(folder / "CMakeLists.txt", GuideBlocks::CMakeLists(blocks));

    // The runtime's build tree is the one the test runs from; a sanitized
    // tree needs its sanitizers in the port too, which the snippet leaves to
    // the command line.
    const std::string buildTree = std::filesystem::path(QNZ_TEST_BIN_DIR).parent_path().string();
    std::string configure = "cmake -S " + ShellQuote(folder.Path()) + " -B " + ShellQuote(folder / "build") +
                            " -DCMAKE_CXX_COMPILER=" + ShellQuote(QNZ_TEST_CXX_COMPILER) +
                            " -DQNZ_SOURCE_DIR=" + ShellQuote(GuideBlocks::kRoot.lexically_normal().string()) +
                            " -DQNZ_BUILD_DIR=" + ShellQuote(buildTree);
    if (QNZ_TEST_SANITIZE) {
        const std::string flags = "-fsanitize=address,undefined";
        for (const char* variable : {"CMAKE_CXX_FLAGS", "CMAKE_EXE_LINKER_FLAGS", "CMAKE_MODULE_LINKER_FLAGS"}) {
            configure += std::string(" -D") + variable + "=" + flags;
        }
    }
    int exitCode = -1;
    *log = CommandOutput(configure + " 2>&1", &exitCode);
    if (exitCode != 0) {
        return "";
    }
    *log += CommandOutput("cmake --build " + ShellQuote(folder / "build") + " 2>&1", &exitCode);
    return exitCode == 0 ? folder / "build" : "";
}

} // namespace

TEST(PortingProgram, DrawsItsListInARealWindowUntilTheWindowIsClosed) {
    ExpectDrawsUntilTheWindowIsClosed(kInTreeProgram);
}

// What a porter does: the guide's program and plug-in, from the guide's text
// alone, built in a folder of their own against include/, the generated
// header and libquenzel.so. The program draws its picture; the plug-in,
// copied beside tolvane as kelv.so, is loaded, runs and draws its own, reads
// the pad, and names the cause in the host's log when its start fails.
TEST(PortingProgram, BuildsOutsideTheTreeFromTheGuidesText) {
    TempFolder folder("qnz-port");
    std::string log;
    const std::string build = BuildOutsideTheTree(folder, &log);
    ASSERT_FALSE(build.empty()) << log;
    ExpectDrawsUntilTheWindowIsClosed(build + "/minimal_port");

    PrivateXServer server("640x480x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    SampleStage stage;
    std::filesystem::copy_file(build + "/kelv.so", stage.Path("kelv.so"),
                               std::filesystem::copy_options::overwrite_existing);
    const SampleRun run = stage.Run({"--only", "kelv", "--quit-after", "3", "--shots", "shots"},
                                    {{"DISPLAY", server.DisplayName()}}, 120, {"DISPLAY"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    ASSERT_EQ(run.mExitCode, 0) << run.Log() << run.mOutput;
    EXPECT_EQ(run.Matching("^loaded kelv \\(Port Plugin\\), built against libquenzel [0-9a-f-]+$").size(), 1u)
        << run.Log();
    const Bitmap shot(stage.Path("shots/quit.bmp"));
    ASSERT_TRUE(shot.Valid()) << run.Log();
    for (const auto& [x, y] :
         {std::pair{shot.Width() / 4, shot.Height() / 4}, std::pair{shot.Width() / 2, shot.Height() / 2},
          std::pair{shot.Width() * 3 / 4, shot.Height() * 3 / 4}}) {
        const Rgb got = shot.At(x, y);
        EXPECT_TRUE(std::abs(got.r - kTeal[0]) <= 8 && std::abs(got.g - kTeal[1]) <= 8 &&
                    std::abs(got.b - kTeal[2]) <= 8)
            << "at " << x << ", " << y << ": " << got;
    }

    // The pad reaches the plug-in: with the A button (the X key of port 1's
    // keyboard mapping) held in the host's window, its last picture is amber.
    XClient x(server.DisplayName());
    ASSERT_TRUE(x.Connected());
    const pid_t held = stage.Start({"--only", "kelv", "--quit-after", "20", "--shots", "held"},
                                   {{"DISPLAY", server.DisplayName()}}, {"DISPLAY"});
    ASSERT_GT(held, 0);
    ::Window window = 0;
    const bool shown = WaitFor([&] { return (window = x.FindWindow("Port Plugin")) != 0; }, 240.0);
    if (shown) {
        x.HoldKeyWhile(window, XK_x, [&] { stage.WaitForMessage("screenshot held/quit.bmp", 600); });
    }
    const SampleRun heldRun = stage.Finish(held, 120);
    ASSERT_TRUE(shown) << heldRun.Log() << heldRun.mOutput;
    ASSERT_EQ(heldRun.mExitCode, 0) << heldRun.Log() << heldRun.mOutput;
    const Bitmap heldShot(stage.Path("held/quit.bmp"));
    ASSERT_TRUE(heldShot.Valid()) << heldRun.Log();
    const Rgb amber = heldShot.At(heldShot.Width() / 2, heldShot.Height() / 2);
    EXPECT_TRUE(std::abs(amber.r - 0xFF) <= 8 && std::abs(amber.g - 0xA5) <= 8 && std::abs(amber.b - 0x10) <= 8)
        << "with A held: " << amber;

    // Without a display its start fails, and it tells the host why.
    const SampleRun failed = stage.Run({"--only", "kelv"}, {}, 120, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    ASSERT_FALSE(failed.mTimedOut) << failed.mOutput;
    EXPECT_EQ(failed.mExitCode, 3) << failed.Log() << failed.mOutput;
    EXPECT_EQ(failed.Matching("^ERROR: Port Plugin did not start: .*there is no display").size(), 1u) << failed.Log();
}

// With a count the loop ends by itself after that many frames. The second
// run in the same folder reads what the first one kept: the frames it drew,
// from the settings, and its run count, from block 1 of the EEPROM file,
// which the first run's write made: bytes 8 to 15 of 512, the rest zeros.
TEST(PortingProgram, RunsTheFramesItIsGivenAndKeepsItsSave) {
    PrivateXServer server("640x480x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    TempFolder folder;
    for (const int run : {1, 2}) {
        SCOPED_TRACE("run " + std::to_string(run));
        const pid_t pid = StartPort(kInTreeProgram, folder.Path(), server.DisplayName(), {"3"});
        ASSERT_GT(pid, 0);
        const int exitCode = WaitForExit(pid, 240);
        const std::string output = ReadFileBytes(folder / "output.txt");
        ASSERT_EQ(exitCode, 0) << output;
        EXPECT_NE(output.find("minimal_port: 3 frames drawn"), std::string::npos) << output;
        EXPECT_NE(output.find("minimal_port: run " + std::to_string(run) + "\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("minimal_port: no save yet") != std::string::npos, run == 1) << output;
        const std::string drew = "minimal_port: the last run drew " + std::to_string(run == 1 ? 0 : 3) + " frames";
        EXPECT_NE(output.find(drew), std::string::npos) << output;
    }
    const std::string save = ReadFileBytes(folder / "default.sav");
    ASSERT_EQ(save.size(), 512u);
    std::string expected(512, '\0');
    expected[8] = 2;
    EXPECT_TRUE(save == expected) << "default.sav holds " << std::count(save.begin(), save.end(), '\0')
                                  << " zeros and byte 8 is " << static_cast<int>(save[8]);
}

// The tone, written by SDL's disk driver with no sound device: stereo, both
// sides alike, at the pitch of the float the settings file gives
// gPort.ToneHz, its period counted between rising zero crossings.
TEST(PortingProgram, PlaysItsToneAtThePitchItsSettingAsks) {
    PrivateXServer server("640x480x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    TempFolder folder;
    WriteFileBytes(folder / "port.json", R"({"CVars": {"gPort": {"ToneHz": 220.0}}})");
    const pid_t pid = StartPort(kInTreeProgram, folder.Path(), server.DisplayName(), {"60"},
                                {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", folder / "sound.raw"}});
    ASSERT_GT(pid, 0);
    const int exitCode = WaitForExit(pid, 240);
    const std::string output = ReadFileBytes(folder / "output.txt");
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_EQ(output.find("sound is off"), std::string::npos) << output;

    const std::string bytes = ReadFileBytes(folder / "sound.raw");
    std::vector<int16_t> left;
    int unlike = 0;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        int16_t frame[2];
        std::memcpy(frame, bytes.data() + at, sizeof(frame));
        left.push_back(frame[0]);
        unlike += frame[0] != frame[1] ? 1 : 0;
    }
    EXPECT_EQ(unlike, 0);
    std::vector<size_t> periods;
    size_t lastRise = 0;
    for (size_t i = 1; i < left.size(); i++) {
        if (left[i - 1] < 0 && left[i] >= 0) {
            if (lastRise != 0) {
                periods.push_back(i - lastRise);
            }
            lastRise = i;
        }
    }
    ASSERT_GE(periods.size(), 20u) << bytes.size() << " bytes of sound";
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    const double hz = 44100.0 / static_cast<double>(periods[periods.size() / 2]);
    EXPECT_NEAR(hz, 220.0, 3.0) << "the tone's median period is " << periods[periods.size() / 2] << " frames";
}

// With no sound device the runtime plays through its null player, which
// reports itself initialized: the program asks for the backend, as the guide
// says, and the sample engines' start and status lines agree on it.
TEST(PortingProgram, TellsThatSoundIsOff) {
    const std::map<std::string, std::string> noDevice = {{"SDL_AUDIODRIVER", "qnz-no-such-driver"}};
    PrivateXServer server("640x480x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    TempFolder folder;
    const pid_t pid = StartPort(kInTreeProgram, folder.Path(), server.DisplayName(), {"3"}, noDevice);
    ASSERT_GT(pid, 0);
    const int exitCode = WaitForExit(pid, 240);
    const std::string output = ReadFileBytes(folder / "output.txt");
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("minimal_port: sound is off\n"), std::string::npos) << output;

    SampleStage stage;
    const SampleRun run =
        stage.Run({"--only", "kelv", "--quit-after", "2"}, {{"DISPLAY", server.DisplayName()}, *noDevice.begin()}, 120,
                  {"DISPLAY", "SDL_AUDIODRIVER"});
    ASSERT_FALSE(run.mTimedOut) << run.mOutput;
    ASSERT_EQ(run.mExitCode, 0) << run.Log();
    EXPECT_EQ(run.Matching("^kelv: Kelvmoor ready: .*, sound off$").size(), 1u) << run.Log();
    const std::vector<std::string> status =
        MatchingLines(Lines(ReadFileBytes(stage.Path("logs/Kelvmoor.log"))), "\"sample_status\" returned 0");
    ASSERT_EQ(status.size(), 1u) << ReadFileBytes(stage.Path("logs/Kelvmoor.log"));
    EXPECT_NE(status[0].find(", sound off, "), std::string::npos) << status[0];
    EXPECT_EQ(status[0].find("played"), std::string::npos) << status[0];
}
