/*
 * Gives the window capture tests a private X server, a real host log they can read back, and
 * windows with known contents. The log opens during static initialisation; the server starts in a
 * googletest environment before the tests and puts its display name in DISPLAY, where SDL, Xlib
 * and forked children find it. Tests then create windows, wait until the pixels are visible to the
 * capture code, and check log lines, files or decoded pictures.
 */
#include <gtest/gtest.h>

#include "CaptureFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "support/PrivateXvfb.h"
#include "support/TempFolder.h"
#include "HostLog.h"
#include "WindowCapture.h"
#include "platform/x11/X11Capture.h"

extern char** environ;

namespace {

// The host's log goes to a file of the test process's own from its start, so
// the tests read back the lines the real log wrote.
class TestHostLog {
public:
    TestHostLog() { OpenHostLog(Path()); }
    // The log closes here, before the folder member that holds its file is destroyed.
    ~TestHostLog() { CloseHostLog(); }
    std::string Path() const { return mFolder / "host.log"; }

private:
    TempFolder mFolder;
};

TestHostLog& HostLogFile() {
    // Built on first use, so the path is valid for whichever caller comes first.
    static TestHostLog log;
    return log;
}

// The comma expression calls HostLogFile for its side effect, which opens the log before main
// rather than at the first LogLines.
[[maybe_unused]] const bool gHostLogOpened = (HostLogFile(), true);

} // namespace

namespace capture_test {
namespace {

// One private Xvfb per test process: windows from other tests that ctest runs
// at the same time would otherwise cover ours, and X keeps no copy of covered
// window contents.
class PrivateXServer : public ::testing::Environment {
public:
    void SetUp() override {
        gInstance = this;
        std::string display;
        mServer = StartPrivateXvfb(display);
        ASSERT_GT(mServer, 0) << "cannot start Xvfb";
        ASSERT_FALSE(display.empty()) << "Xvfb did not report its display";
        // Must come before SDL_Init and any XOpenDisplay(nullptr), which read DISPLAY to choose
        // the server.
        setenv("DISPLAY", display.c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }

    void TearDown() override {
        // The connection is closed while the server should still be running, since Xlib treats a
        // lost server as a fatal error.
        if (gTestDisplay)
            XCloseDisplay(gTestDisplay);
        gTestDisplay = nullptr;
        Stop();
    }

    void Stop() {
        // No SDL_Quit: it unloads libdbus, whose unfreed blocks then show up
        // as leaks the suppressions cannot name.
        StopPrivateXvfb(mServer);
        // Stop can run twice, from a test and again from TearDown; the reset keeps the second call
        // from naming a process id that may have been reused.
        mServer = -1;
    }

    static Display* gTestDisplay;
    static PrivateXServer* gInstance;

private:
    pid_t mServer = -1;
};
Display* PrivateXServer::gTestDisplay = nullptr;
PrivateXServer* PrivateXServer::gInstance = nullptr;

// Googletest takes ownership of the environment and deletes it, so nothing here may.
[[maybe_unused]] auto* const gServer = ::testing::AddGlobalTestEnvironment(new PrivateXServer);

Uint32 Map(SDL_Surface* surface, Rgb c) {
    return SDL_MapRGB(surface->format, c.r, c.g, c.b);
}

} // namespace

// Returns the messages in file order: "[12:00:00.000] [host] ready" becomes "ready", and a line
// without the mark is kept whole.
std::vector<std::string> LogLines() {
    // Each line is "[hh:mm:ss.mmm] [host] <message>"; the tests want the message.
    static const std::string kMark = "] [host] ";
    std::vector<std::string> lines;
    std::ifstream in(HostLogFile().Path());
    for (std::string line; std::getline(in, line);) {
        const size_t mark = line.find(kMark);
        lines.push_back(mark == std::string::npos ? line : line.substr(mark + kMark.size()));
    }
    return lines;
}

void ClearLog() {
    // The log is appended to: it is emptied first.
    std::ofstream(HostLogFile().Path(), std::ios::trunc).flush();
    OpenHostLog(HostLogFile().Path());
}

// Lets a test take the server away early. It needs the environment's SetUp to have run, which sets
// gInstance.
void StopPrivateXServer() {
    PrivateXServer::gInstance->Stop();
}

// Opens a connection apart from SDL's on the first call and shares it afterwards. TearDown closes
// it, so callers must not. A failed open is tried again on the next call.
Display* TestDisplay() {
    if (!PrivateXServer::gTestDisplay)
        PrivateXServer::gTestDisplay = XOpenDisplay(nullptr);
    return PrivateXServer::gTestDisplay;
}

TestWindow::TestWindow(int x, int y, int width, int height, bool shown) : mWidth(width), mHeight(height) {
    mWindow = SDL_CreateWindow("capture test", x, y, width, height, shown ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    if (!mWindow)
        throw std::runtime_error(SDL_GetError());
    if (shown)
        Paint();
}

TestWindow::~TestWindow() {
    SDL_DestroyWindow(mWindow);
    SDL_PumpEvents();
}

// Fills four quadrants with distinct colours so that flips and swapped channels show. Odd sizes
// give the spare pixel to the right and bottom: width 5 splits into 2 and 3.
void TestWindow::Paint() {
    SDL_PumpEvents();
    SDL_Surface* surface = SDL_GetWindowSurface(mWindow);
    if (!surface)
        throw std::runtime_error(SDL_GetError());
    const int w = surface->w, h = surface->h;
    SDL_Rect topLeft{0, 0, w / 2, h / 2}, topRight{w / 2, 0, w - w / 2, h / 2};
    SDL_Rect bottomLeft{0, h / 2, w / 2, h - h / 2}, bottomRight{w / 2, h / 2, w - w / 2, h - h / 2};
    SDL_FillRect(surface, &topLeft, Map(surface, kTopLeft));
    SDL_FillRect(surface, &topRight, Map(surface, kTopRight));
    SDL_FillRect(surface, &bottomLeft, Map(surface, kBottomLeft));
    SDL_FillRect(surface, &bottomRight, Map(surface, kBottomRight));
    SDL_UpdateWindowSurface(mWindow);
}

unsigned long TestWindow::XId() const {
    SDL_SysWMinfo info;
    // SDL requires the caller to fill in the version before asking for window information.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(mWindow, &info))
        return 0;
    return info.info.x11.window;
}

// Creates a window owned by another process. The child sends its window id through the report
// pipe, then lives until the parent closes the release pipe.
ForeignWindow::ForeignWindow(int x, int y, int width, int height) {
    int report[2], release[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    mPid = fork();
    if (mPid == 0) {
        close(report[0]);
        // With its own write end open, the child would never see end of file on the release pipe.
        close(release[1]);
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            _exit(1);
        Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0,
                                            WhitePixel(display, DefaultScreen(display)));
        // Xlib takes format 32 property data as an array of longs, even where a long has 64 bits.
        unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        XMapWindow(display, window);
        // The server has handled the map request before the id is reported.
        XSync(display, False);
        unsigned long id = window;
        if (write(report[1], &id, sizeof id) != sizeof id)
            _exit(1);
        char c;
        while (read(release[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    // If the child dies early, the read below then meets end of file and mWindow becomes 0,
    // instead of blocking forever.
    close(report[1]);
    close(release[0]);
    mRelease = release[1];
    if (read(report[0], &mWindow, sizeof mWindow) != sizeof mWindow)
        mWindow = 0;
    close(report[0]);
}

ForeignWindow::~ForeignWindow() {
    // Closing comes first, as it ends the child's read loop; waiting before it would hang.
    close(mRelease);
    if (mPid > 0)
        waitpid(mPid, nullptr, 0);
}

TempDir::TempDir(const std::string& inner) : mRoot("capture-test"), mPath(mRoot.Path()) {
    if (!inner.empty()) {
        mPath += "/" + inner;
        std::filesystem::create_directories(mPath);
    }
}

// Polls up to 100 times with 10 ms pauses, so about a second plus capture time, and returns false
// if the colour never shows.
bool WaitUntilPainted(const TestWindow& window) {
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (CaptureWindow(window.XId(), pixels, w, h) && h > 0) {
            // Captured rows run bottom up, so the top row is the last: for h = 4 it starts 3
            // strides in. Pixels are stored blue, green, red.
            const uint8_t* topLeft = pixels.data() + size_t(Platform::CaptureStride(w)) * (h - 1);
            if (topLeft[0] == kTopLeft.b && topLeft[1] == kTopLeft.g && topLeft[2] == kTopLeft.r)
                return true;
        }
        SDL_Delay(10);
    }
    return false;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void WriteExecutable(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of this statement; Linux refuses to execute a file
    // still open for writing.
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), 0755);
}

// Yields three bytes per pixel with no row padding, so a 2x2 picture gives 12 bytes; several
// frames would follow one another.
std::vector<uint8_t> DecodeRgb(const std::string& path) {
    const std::string bytes = CommandOutput("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace capture_test
