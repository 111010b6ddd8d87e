#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "PadScript.h"

struct _SDL_Joystick;

namespace Sample {

// The sample engines' pad test hook. With TOLVANE_SAMPLE_PAD_SCRIPT set, it
// attaches SDL's virtual joystick inside the process as a game controller,
// which the runtime's device handling picks up like a plugged-in pad, and
// presses its buttons and sticks as the script says (PadScript.h), one step
// of the script per engine frame. Each step it plays, and each rumble the
// runtime asks of the pad, goes to the log it is given, so a test can see a
// press go in and a rumble come out without an input device on the machine.
class PadHook {
public:
    // `warning` is true for lines that report a fault.
    using LogLine = std::function<void(bool warning, const std::string& line)>;

    PadHook() = default;
    ~PadHook();
    PadHook(const PadHook&) = delete;
    PadHook& operator=(const PadHook&) = delete;

    // Reads the variable and, when it holds a valid script, attaches the pad.
    // A bad script gives one warning and no pad; no variable, or an empty
    // one, gives nothing at all. Call once SDL's game-controller support is
    // up (the runtime's control deck brings it up).
    void Start(LogLine log);
    // Plays the steps due in this frame. Call once a frame, before the pads
    // are read, so that a press shows in the same frame.
    void Step();
    // Lets go of the pad and detaches it.
    void Stop();

    bool Attached() const { return mJoystick != nullptr; }

private:
    static int Rumble(void* hook, uint16_t lowFrequency, uint16_t highFrequency);
    void Apply(const PadStep& step, bool pressed);

    LogLine mLog;
    PadScript mScript;
    _SDL_Joystick* mJoystick = nullptr;
    int mDeviceIndex = -1;
    uint32_t mFrame = 0;
    bool mDone = false;
    bool mInitedSdl = false;
};

} // namespace Sample
