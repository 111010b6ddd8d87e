#include "Host.h"

#include "HostLog.h"

// The host's uses of the game window: screenshots, the title and the debug
// hotkey.

namespace {

// Window capture is not part of this build yet: no window is ever found, so a
// screenshot fails, the title stays as it is and the hotkey is never held.
using GameWindow = unsigned long;

GameWindow FindGameWindow() {
    return 0;
}

bool WriteBmp(GameWindow, const std::string&) {
    return false;
}

bool SetGameWindowTitle(const std::string&) {
    return false;
}

bool SwitchHotkeyDown() {
    return false;
}

} // namespace

void Host::TakeScreenshot(const std::string& name) {
    if (mOptions.mShots.empty()) {
        return;
    }
    const std::string path = mOptions.mShots + "/" + name;
    const bool written = WriteBmp(FindGameWindow(), path);
    LogLine("screenshot %s: %s (active %s, frame %llu)", path.c_str(), written ? "ok" : "FAILED",
            Active().mDisplayName.c_str(), static_cast<unsigned long long>(mTotalFrames));
}

void Host::UpdateWindowTitle() {
    // Without a game window there is nothing to name.
    SetGameWindowTitle("Tolvane2 - " + Active().mDisplayName);
}

bool Host::HotkeyHeld() {
    return mHotkeyProbe ? mHotkeyProbe() : SwitchHotkeyDown();
}
