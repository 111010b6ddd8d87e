#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Sample {

// A scripted press of a game controller, as the pad test hook plays it: steps
// separated by ';', each "at FRAME press CONTROL [for FRAMES]", in frames of
// the engine counted from the hook's first one. A press lasts 5 frames unless
// "for" says otherwise. CONTROL is a game-controller button by SDL's name ("a",
// "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick",
// "leftshoulder", "rightshoulder", "dpup", "dpdown", "dpleft", "dpright"), a
// stick direction ("leftx+", "leftx-", "lefty+", "lefty-", "rightx+",
// "rightx-", "righty+", "righty-"; y+ is down, as SDL counts) or a trigger
// ("lefttrigger", "righttrigger"). Words are case-blind; blanks separate them.
//
//   "at 60 press rightx+ for 30; at 100 press a"
struct PadStep {
    enum class Kind { Button, Axis };

    uint32_t mFrame = 0;  // the frame the press starts in
    uint32_t mFrames = 0; // how many frames it lasts, at least 1
    Kind mKind = Kind::Button;
    // The SDL_GameControllerButton or SDL_GameControllerAxis number, which a
    // virtual game controller's buttons and axes follow one to one.
    int32_t mIndex = 0;
    int16_t mValue = 0;   // the axis value while pressed; buttons are simply down
    std::string mControl; // the control's name as the script spelled it, lower case

    bool operator==(const PadStep&) const = default;
};

struct PadScript {
    std::vector<PadStep> mSteps;
    // Empty when the script was read whole; else why it was not, naming the step.
    std::string mError;

    bool Valid() const { return mError.empty(); }
};

// Reads a script. Any fault makes the whole script invalid: a script that
// played in part would press less than the test asked for.
PadScript ParsePadScript(const std::string& text);

} // namespace Sample
