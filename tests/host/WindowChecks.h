#pragma once

// What the window tests need around a real tolvane: a private X server (so
// windows of tests running at the same time cannot cover the fixture's, as X
// keeps no copy of covered pixels), a connection of the test's own to find
// tolvane's windows, read their titles, move the focus and press keys through
// XTest, and readers for the pictures tolvane leaves behind.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The four quadrant colours the fixture paints: top-left, top-right,
// bottom-left, bottom-right.
using Quadrants = std::array<Rgb, 4>;
extern const Quadrants kKelvColours;
extern const Quadrants kDorrColours;

// A BMP file as written by the host: 24 bits, bottom-up rows padded to 4 bytes.
struct Bmp {
    bool mValid = false;
    std::string mError;
    uint32_t mFileSize = 0;
    int mWidth = 0;
    int mHeight = 0;
    std::vector<uint8_t> mPixels; // as in the file

    // The pixel at x, y counted from the top-left corner.
    Rgb At(int x, int y) const;
};
Bmp ReadBmp(const std::string& path);

// The colour at the centre of each quadrant of an upright RGB picture.
Quadrants QuadrantCentres(const std::function<Rgb(int x, int y)>& at, int width, int height);
// Empty when every quadrant is within `tolerance` of the expected colour per
// channel, otherwise what differs.
std::string CompareQuadrants(const Quadrants& seen, const Quadrants& expected, int tolerance);

// Empty when the screenshot at `path` shows the four colours exactly (and has
// the size, when one is given), otherwise what is wrong with it.
std::string ShotDiffers(const std::string& path, const Quadrants& expected, int width = 0, int height = 0);

class PrivateDisplay {
public:
    // Starts Xvfb on a free display; Name() is empty when that failed.
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N", for DISPLAY.
    const std::string& Name() const { return mName; }

    // The mapped top-level windows whose _NET_WM_PID is `pid`.
    std::vector<unsigned long> WindowsOf(pid_t pid);
    // _NET_WM_NAME as UTF-8; empty when unset.
    std::string Title(unsigned long window);
    bool Size(unsigned long window, int& width, int& height);
    // Gives the window the input focus.
    bool Focus(unsigned long window);
    // Maps a small window of the test's own process (its _NET_WM_PID is the
    // test's) at the screen's bottom-right corner.
    unsigned long ForeignWindow();
    // Presses Ctrl and F12, holds them for `holdMs`, and lets go.
    void PressCtrlF12(int holdMs);

private:
    pid_t mServer = -1;
    std::string mName;
    void* mDisplay = nullptr; // Display*, kept out of this header
};
