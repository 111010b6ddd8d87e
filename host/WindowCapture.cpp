/*
 * Finds the process's main window, copies its client area into a 24-bit BMP file, sets its title
 * and polls the switch hotkey. The window is searched for anew rather than cached, so a handle is
 * only as fresh as the last FindGameWindow call. WriteBmp captures first and touches the disk only
 * once it has pixels, then writes a temporary file and commits it under a free name.
 */
#include "WindowCapture.h"

#include <unistd.h>

#include <filesystem>

#include "platform/win32/FileReplace.h"
#include "platform/x11/X11Capture.h"

namespace {

// Stores the low byte first, as BMP requires, whatever the alignment of `at`: the header's 32-bit
// fields start at offsets such as 2 and 10.
void PutU16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// The numbered names a shot takes when its own name is taken: "quit.bmp",
// then "quit-2.bmp", "quit-3.bmp" and so on, up to this many.
constexpr int kMaxShotNames = 999;

// Returns a bare file name without its folder; WriteBmp joins the folder back on for the path it
// reports.
std::string ShotName(const std::filesystem::path& path, int number) {
    if (number == 1)
        return path.filename().string();
    return path.stem().string() + "-" + std::to_string(number) + path.extension().string();
}

} // namespace

// Picks the visible, unowned top-level window of this process with the largest client area, or 0
// when none qualifies. On equal areas the first one enumerated wins.
GameWindow FindGameWindow() {
    const auto self = static_cast<uint32_t>(getpid());
    GameWindow best = 0;
    long long bestArea = 0;
    for (Platform::NativeWindow window : Platform::EnumTopLevelWindows()) {
        if (Platform::WindowProcessId(window) != self)
            continue;
        if (!Platform::IsWindowVisible(window) || Platform::WindowOwner(window) != 0)
            continue;
        int width = 0, height = 0;
        if (!Platform::GetClientSize(window, width, height) || width <= 0 || height <= 0)
            continue;
        // Widened before multiplying so that the product cannot overflow an int.
        const long long area = static_cast<long long>(width) * height;
        if (area > bestArea) {
            best = window;
            bestArea = area;
        }
    }
    return best;
}

bool CaptureWindow(GameWindow window, std::vector<uint8_t>& pixels, int& width, int& height) {
    if (window == 0)
        return false;
    return Platform::CaptureClientArea(window, pixels, width, height);
}

bool WriteBmp(GameWindow window, const std::string& path, std::string* written, std::string* reason,
              std::vector<std::string>* cleared) {
    auto fail = [&](std::string why) {
        if (reason)
            *reason = std::move(why);
        return false;
    };
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    if (!window)
        return fail("no game window to capture");
    if (!CaptureWindow(window, pixels, width, height))
        return fail("the game window cannot be captured: hidden, empty or gone");

    const auto imageBytes = static_cast<uint32_t>(pixels.size());
    uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    // The whole file's size: 16 bytes of pixels give 70.
    PutU32(header + 2, 54 + imageBytes);
    // Where the pixels start: the 14-byte file header plus the 40-byte info header.
    PutU32(header + 10, 54);
    // The info header: bottom-up (positive height), one plane, 24 bits, no compression.
    PutU32(header + 14, 40);
    PutU32(header + 18, uint32_t(width));
    PutU32(header + 22, uint32_t(height));
    PutU16(header + 26, 1);
    PutU16(header + 28, 24);
    PutU32(header + 34, imageBytes);

    // Written beside the name and then given the first free one of the name
    // and its numbered forms: a shot never replaces a file (an earlier run's
    // shot of that name, a link), and a failed write (a full disk) leaves
    // nothing behind.
    std::string error;
    Platform::ReplacingFile file;
    const bool opened = file.OpenReplacingLink(path, error);
    // Handed over before the open is checked, so the caller learns of removed leftovers even when
    // the open failed.
    if (cleared)
        *cleared = file.Cleared();
    if (!opened)
        return fail("cannot create the file: " + error);
    if (!file.Write(header, sizeof header, error) || !file.Write(pixels.data(), pixels.size(), error) ||
        !file.Finish(error))
        return fail("cannot write the file: " + error + "; an earlier file of that name is as it was");
    const std::filesystem::path named(path);
    for (int number = 1; number <= kMaxShotNames; ++number) {
        const std::string name = ShotName(named, number);
        bool taken = false;
        if (file.CommitAsNew(name, taken, error)) {
            if (written)
                *written = (named.parent_path() / name).string();
            return true;
        }
        // Only a taken name leads to the next number; another failure ends the search at once.
        if (!taken)
            return fail("cannot write the file: " + error);
    }
    return fail("cannot write the file: " + named.filename().string() + " and its numbered names up to " +
                ShotName(named, kMaxShotNames) + " are all taken");
}

bool SetGameWindowTitle(const std::string& title) {
    const GameWindow window = FindGameWindow();
    return window != 0 && Platform::SetWindowTitle(window, title);
}

// Reports the keys' present state, not a fresh press: it stays true while both are held, so a
// caller wanting one switch per press must remember the last answer.
bool SwitchHotkeyDown() {
    return Platform::IsKeyDown(Platform::Key::Control) && Platform::IsKeyDown(Platform::Key::F12) &&
           Platform::ForegroundWindowIsOwn();
}
