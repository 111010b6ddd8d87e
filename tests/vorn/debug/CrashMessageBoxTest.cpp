// The crash message box, shown for real through SDL on the test display and
// closed the way a window manager closes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CrashChildSetup.h"
#include "support/PrivateXvfb.h"
#include "support/TempFolder.h"
#include "support/WindowCloseRequest.h"

namespace {

namespace fs = std::filesystem;

Window FindWindowNamed(Display* display, Window window, const char* name) {
    // SDL names its windows in UTF-8, which XFetchName does not return
    XTextProperty title{};
    if (XGetWMName(display, window, &title) != 0 && title.value != nullptr) {
        const bool match = title.nitems == std::strlen(name) && std::memcmp(title.value, name, title.nitems) == 0;
        XFree(title.value);
        if (match) {
            return window;
        }
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && found == 0; i++) {
            found = FindWindowNamed(display, children[i], name);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CrashMessageBox, ShowsCrashBoxAfterTheReportAndWaitsForTheUser) {
    // An X server of its own: the box is found by its title.
    PrivateXServer server;
    Display* display = server.DisplayName().empty() ? nullptr : XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(display, nullptr) << "cannot start Xvfb";
    const TempFolder temp("qnz-crashbox");
    const fs::path folder = temp.Path();

    // The watchdog bounds the report, never the user's reading time. Under
    // the sanitizers on a loaded machine the report alone can take many
    // seconds, so the watchdog is wide, and the box must outlive it.
    constexpr int kWatchdogSeconds = 60;
    const auto crashed = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // its own group: SDL shows the box from a process of its own
        setpgid(0, 0);
        EnterCrashRunFolder(folder.c_str());
        unsetenv("QNZ_NO_MESSAGE_BOX");
        setenv("DISPLAY", server.DisplayName().c_str(), 1);
        setenv("QNZ_CRASH_WATCHDOG", std::to_string(kWatchdogSeconds).c_str(), 1);
        execl(QNZ_CRASH_CHILD, QNZ_CRASH_CHILD, "write-bad-address", static_cast<char*>(nullptr));
        _exit(121);
    }

    Window box = 0;
    const auto deadline = crashed + std::chrono::seconds(kWatchdogSeconds);
    while (box == 0 && std::chrono::steady_clock::now() < deadline) {
        box = FindWindowNamed(display, DefaultRootWindow(display), "Crash");
        if (box == 0) {
            // SDL gave up (it says why on stderr): no need to wait any longer
            if (ReadFile(folder / "stderr.txt").find("message box not shown") != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    int status = 0;
    if (box == 0) {
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
        XCloseDisplay(display);
        FAIL() << "no window titled \"Crash\" appeared; stderr:\n" << ReadFile(folder / "stderr.txt");
    }
    EXPECT_NE(ReadFile(folder / "logs" / "t.log").find("[critical] Exception: 0xc0000005"), std::string::npos)
        << "the report is in the log before the box is shown";

    // past the watchdog: the open box must outlive it
    std::this_thread::sleep_until(crashed + std::chrono::seconds(kWatchdogSeconds) + std::chrono::milliseconds(500));
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the box waits for the user";

    RequestWindowClose(display, box);

    pid_t ended = 0;
    const auto closeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < closeDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended == 0) {
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "closing the box did not end the process";
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "status " << status;
    }
    XCloseDisplay(display);
}

} // namespace
