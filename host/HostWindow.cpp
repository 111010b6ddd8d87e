#include "Host.h"

#include "HostLog.h"
#include "WindowCapture.h"

// The host's uses of the game window: screenshots, the title and the debug
// hotkey.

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
    SetGameWindowTitle("Tolvane2 - " + Active().mDisplayName);
}

bool Host::HotkeyHeld() {
    return mHotkeyProbe ? mHotkeyProbe() : SwitchHotkeyDown();
}
