#pragma once

// Shared pieces of the capture tests: a private X server per test process (so
// windows of tests running in parallel cannot cover ours), SDL windows painted
// in four known colours, a window of another process, the host log lines, and
// small file and process helpers. Include gtest before this header: Xlib
// defines macros (None, Bool) that gtest would trip over.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <X11/Xlib.h>

#include "support/Command.h"
#include "support/TempFolder.h"

namespace capture_test {

struct Rgb {
    uint8_t r, g, b;
};

// Quadrant colours as seen on screen: top-left, top-right, bottom-left, bottom-right.
inline constexpr Rgb kTopLeft{230, 20, 20};
inline constexpr Rgb kTopRight{20, 200, 40};
inline constexpr Rgb kBottomLeft{30, 40, 220};
inline constexpr Rgb kBottomRight{240, 220, 30};

// Lines the recorder logged since the last ClearLog.
std::vector<std::string> LogLines();
void ClearLog();

// An SDL window with a software surface, painted in the four colours.
class TestWindow {
public:
    TestWindow(int x, int y, int width, int height, bool shown = true);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    void Paint();
    unsigned long XId() const;
    SDL_Window* Sdl() const { return mWindow; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }

private:
    SDL_Window* mWindow = nullptr;
    int mWidth;
    int mHeight;
};

// A mapped window made by a child process, with its own _NET_WM_PID.
class ForeignWindow {
public:
    ForeignWindow(int x, int y, int width, int height);
    ~ForeignWindow();
    unsigned long XId() const { return mWindow; }

private:
    pid_t mPid = -1;
    int mRelease = -1;
    unsigned long mWindow = 0;
};

// A fresh temporary folder, or a folder of the given name inside one; removed
// with its contents at the end.
class TempDir {
public:
    explicit TempDir(const std::string& inner = "");
    const std::string& Path() const { return mPath; }
    std::string File(const std::string& name) const { return mPath + "/" + name; }

private:
    TempFolder mRoot;
    std::string mPath;
};

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void WriteExecutable(const std::string& path, const std::string& text);
// Decodes frames of a picture or video with ffmpeg into packed RGB.
std::vector<uint8_t> DecodeRgb(const std::string& path);

// Waits (a second at most) until the host's capture of the window shows its
// top-left colour in the top-left corner.
bool WaitUntilPainted(const TestWindow& window);

// Lines of a text file.
std::vector<std::string> ReadLines(const std::string& path);

// Ends the private X server of this test process.
void StopPrivateXServer();

// The test's own X connection (not the host's), for XTest and focus.
Display* TestDisplay();

} // namespace capture_test
