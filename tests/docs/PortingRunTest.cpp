// The porting guide's program on a real window: its list fills the screen
// with its colour, a close from the window manager ends the loop, and the
// shut-down saves the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "samples/SampleRunKit.h"
#include "support/Command.h"
#include "support/PrivateXvfb.h"
#include "support/TempFolder.h"
#include "support/XwdScreen.h"

namespace {

// The program runs from a folder of its own (its settings and logs land
// there), on the display given, with the test's environment otherwise.
pid_t StartPort(const std::string& folder, const std::string& display, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(QNZ_TEST_BIN_DIR) + "/minimal_port"};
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

} // namespace

TEST(PortingProgram, DrawsItsListInARealWindowUntilTheWindowIsClosed) {
    TempFolder screenFolder;
    PrivateXServer server("640x480x24", screenFolder.Path().c_str());
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    TempFolder folder;
    const pid_t pid = StartPort(folder.Path(), server.DisplayName(), {});
    ASSERT_GT(pid, 0);

    // The fill colour 0x10A098 as RGBA5551 gives back: 5 bits a channel.
    const XwdScreen::Rgb teal = {0x10, 0xA5, 0x9C};
    XwdScreen screen;
    const bool drawn = WaitFor(
        [&] { return screen.Load(screenFolder / "Xvfb_screen0") && PixelsNear(screen, teal) >= 320 * 240; }, 240);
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
    ASSERT_TRUE(drawn) << "the screen never showed the list's colour\n" << output;
    ASSERT_FALSE(window.empty()) << "no window named \"Minimal Port\"";
    ASSERT_EQ(exitCode, 0) << output;

    std::smatch frames;
    ASSERT_TRUE(std::regex_search(output, frames, std::regex(R"(minimal_port: (\d+) frames drawn)"))) << output;
    EXPECT_GT(std::stoi(frames[1]), 0);
    const nlohmann::json settings = ReadJson(folder / "port.json");
    EXPECT_EQ(settings["CVars"]["gPort"]["FramesDrawn"], std::stoi(frames[1])) << settings.dump();
    EXPECT_EQ(settings["Window"]["Backend"]["Id"], 2) << settings.dump();
}

// With a count the loop ends by itself after that many frames.
TEST(PortingProgram, RunsTheFramesItIsGiven) {
    PrivateXServer server("640x480x24");
    ASSERT_FALSE(server.DisplayName().empty()) << "cannot start Xvfb";
    TempFolder folder;
    const pid_t pid = StartPort(folder.Path(), server.DisplayName(), {"3"});
    ASSERT_GT(pid, 0);
    const int exitCode = WaitForExit(pid, 240);
    const std::string output = ReadFileBytes(folder / "output.txt");
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("minimal_port: 3 frames drawn"), std::string::npos) << output;
}
