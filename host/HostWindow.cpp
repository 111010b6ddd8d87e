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
    std::string reason;
    std::vector<std::string> cleared;
    const bool written = WriteBmp(FindGameWindow(), path, &reason, &cleared);
    for (const std::string& leftover : cleared) {
        LogLine("removed %s, left by a screenshot that was cut short", leftover.c_str());
    }
    const std::string outcome = written ? "ok" : "FAILED, " + reason;
    LogLine("screenshot %s: %s (active %s, frame %llu)", path.c_str(), outcome.c_str(), Active().mDisplayName.c_str(),
            static_cast<unsigned long long>(mTotalFrames));
}

void Host::UpdateWindowTitle() {
    SetGameWindowTitle("Tolvane2 - " + Active().mDisplayName);
}

bool Host::HotkeyHeld() {
    return mHotkeyProbe ? mHotkeyProbe() : SwitchHotkeyDown();
}
