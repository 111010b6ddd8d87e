#include "Host.h"

#include "HostLog.h"

// The host's uses of the game window: screenshots, the title and the debug
// hotkey.

namespace {

// Window capture is not part of this build yet: no window is ever found, so a
// screenshot fails, the title stays as it is and the hotkey is never held.
bool WriteGameWindowBmp(const std::string&) {
    return false;
}

void SetGameWindowTitle(const std::string&) {}

bool CtrlF12HeldInOurWindow() {
    return false;
}

} // namespace

void Host::TakeScreenshot(const std::string& name) {
    if (mOptions.mShots.empty()) {
        return;
    }
    const std::string path = mOptions.mShots + "/" + name;
    const bool written = WriteGameWindowBmp(path);
    LogLine("screenshot %s: %s (active %s, frame %llu)", path.c_str(), written ? "ok" : "FAILED",
            Active().mDisplayName.c_str(), static_cast<unsigned long long>(mTotalFrames));
}

void Host::UpdateWindowTitle() {
    SetGameWindowTitle("Tolvane2 - " + Active().mDisplayName);
}

bool Host::HotkeyHeld() {
    return mHotkeyProbe ? mHotkeyProbe() : CtrlF12HeldInOurWindow();
}
