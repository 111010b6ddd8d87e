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
    std::string placed = path;
    std::string reason;
    std::vector<std::string> cleared;
    const bool written = WriteBmp(FindGameWindow(), path, &placed, &reason, &cleared);
    for (const std::string& leftover : cleared) {
        LogLine("removed %s, left by a screenshot that was cut short", leftover.c_str());
    }
    // A file already at the name (an earlier run's shot) stays; the line names the one written.
    std::string outcome = written ? "ok" : "FAILED, " + reason;
    if (written && placed != path) {
        outcome += ", the earlier " + path + " kept";
    }
    LogLine("screenshot %s: %s (active %s, frame %llu)", placed.c_str(), outcome.c_str(), Active().mDisplayName.c_str(),
            static_cast<unsigned long long>(mTotalFrames));
}

void Host::UpdateWindowTitle() {
    SetGameWindowTitle("Tolvane2 - " + Active().mDisplayName);
}

bool Host::HotkeyHeld() {
    return mHotkeyProbe ? mHotkeyProbe() : SwitchHotkeyDown();
}
