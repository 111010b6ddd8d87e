/*
 * Plays a parsed pad script on an SDL virtual game controller, so that scripted presses reach the
 * engine by the same route as a real pad's. Start() reads the environment variable, parses it with
 * ParsePadScript() and attaches and opens the device; Step() then compares each script step with a
 * frame counter and hands what is due to Apply(). Rumble() comes back the other way, from SDL into
 * the log. Stop() undoes whatever part of Start() was reached, which is why Start() also uses it
 * on failure.
 */
#include "PadHook.h"

#include <cstdio>
#include <cstdlib>

#include <SDL2/SDL.h>

namespace Sample {

namespace {

constexpr const char* kScriptVariable = "TOLVANE_SAMPLE_PAD_SCRIPT";
constexpr const char* kPadName = "Tolvane Test Pad";

// A trigger at rest is at the bottom of its range; a game controller reads
// an untouched trigger axis (0) as half pressed.
int16_t RestingValue(int32_t axis) {
    return axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT ? -32768 : 0;
}

} // namespace

// The attached device keeps `this` as its rumble userdata, so it has to be detached before the
// object goes.
PadHook::~PadHook() {
    Stop();
}

void PadHook::Start(LogLine log) {
    mLog = std::move(log);
    const char* text = std::getenv(kScriptVariable);
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    // Parsing comes before any SDL call, so a faulty script leaves SDL untouched and nothing to
    // undo.
    mScript = ParsePadScript(text);
    if (!mScript.Valid()) {
        mLog(true, std::string("pad hook: ") + kScriptVariable + " ignored, no test pad: " + mScript.mError);
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) < 0) {
        mLog(true, std::string("pad hook: no game-controller support, no test pad: ") + SDL_GetError());
        return;
    }
    // SDL counts subsystem users. This flag makes Stop() give back exactly the one reference taken
    // here, leaving the runtime's own in place.
    mInitedSdl = true;

    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // A game controller's full set, numbered as SDL numbers a controller's,
    // so SDL maps it as a game controller without a database entry.
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = kPadName;
    // SDL passes this pointer back as the first argument of Rumble().
    desc.userdata = this;
    desc.Rumble = &PadHook::Rumble;
    mDeviceIndex = SDL_JoystickAttachVirtualEx(&desc);
    if (mDeviceIndex < 0) {
        mLog(true, std::string("pad hook: cannot attach the test pad: ") + SDL_GetError());
        Stop();
        return;
    }
    mJoystick = SDL_JoystickOpen(mDeviceIndex);
    if (mJoystick == nullptr) {
        mLog(true, std::string("pad hook: cannot open the test pad: ") + SDL_GetError());
        Stop();
        return;
    }
    // The axes of a new virtual device start at 0, which is already the sticks' rest position, so
    // only the triggers need setting.
    SDL_JoystickSetVirtualAxis(mJoystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT,
                               RestingValue(SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    SDL_JoystickSetVirtualAxis(mJoystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
                               RestingValue(SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    mLog(false, "pad hook: attached \"" + std::string(kPadName) + "\" with a script of " +
                    std::to_string(mScript.mSteps.size()) + " steps");
}

void PadHook::Step() {
    if (mJoystick == nullptr || mDone) {
        return;
    }
    // Releases first, so a press that starts as another of the same control
    // ends is not undone in the same frame.
    bool pending = false;
    // A press covers mFrame up to, but not including, mFrame + mFrames: "at 60 press a for 5" goes
    // down in frame 60 and up in frame 65. Both loops look through the whole script, so its steps
    // need not be in frame order.
    for (const PadStep& step : mScript.mSteps) {
        if (step.mFrame + step.mFrames == mFrame) {
            Apply(step, false);
        }
        pending = pending || step.mFrame + step.mFrames > mFrame;
    }
    for (const PadStep& step : mScript.mSteps) {
        if (step.mFrame == mFrame) {
            Apply(step, true);
        }
    }
    // A press starting in this frame still has its end ahead, as it lasts at least one frame, so
    // `pending` can't be false before the last release has been applied.
    if (!pending) {
        mDone = true;
        mLog(false, "pad hook: frame " + std::to_string(mFrame) + ": script played");
    }
    mFrame++;
}

void PadHook::Apply(const PadStep& step, bool pressed) {
    if (step.mKind == PadStep::Kind::Button) {
        SDL_JoystickSetVirtualButton(mJoystick, step.mIndex, pressed ? SDL_PRESSED : SDL_RELEASED);
    } else {
        SDL_JoystickSetVirtualAxis(mJoystick, step.mIndex, pressed ? step.mValue : RestingValue(step.mIndex));
    }
    mLog(false, "pad hook: frame " + std::to_string(mFrame) + ": " +
                    (pressed ? "press " + step.mControl + " for " + std::to_string(step.mFrames) + " frames"
                             : "release " + step.mControl));
}

// Static because SDL takes a plain function pointer. The longest line, with 65535 twice, is 59
// characters and fits the buffer; returning 0 tells SDL that the rumble worked.
int PadHook::Rumble(void* hook, uint16_t lowFrequency, uint16_t highFrequency) {
    auto* self = static_cast<PadHook*>(hook);
    char line[96];
    if (lowFrequency == 0 && highFrequency == 0) {
        std::snprintf(line, sizeof(line), "pad hook: rumble stopped");
    } else {
        std::snprintf(line, sizeof(line), "pad hook: rumble, low frequency %u, high frequency %u",
                      static_cast<unsigned>(lowFrequency), static_cast<unsigned>(highFrequency));
    }
    if (self->mLog) {
        self->mLog(false, line);
    }
    return 0;
}

// Each resource has its own marker, reset once released, so this may run after a partial start or
// a second time. The subsystem goes last because closing and detaching still need it.
void PadHook::Stop() {
    if (mJoystick != nullptr) {
        // Device numbers shift as other pads come and go; the instance stays.
        const SDL_JoystickID instance = SDL_JoystickInstanceID(mJoystick);
        for (int index = 0; index < SDL_NumJoysticks(); index++) {
            if (SDL_JoystickGetDeviceInstanceID(index) == instance) {
                mDeviceIndex = index;
                break;
            }
        }
        SDL_JoystickClose(mJoystick);
        mJoystick = nullptr;
    }
    if (mDeviceIndex >= 0) {
        SDL_JoystickDetachVirtual(mDeviceIndex);
        mDeviceIndex = -1;
    }
    if (mInitedSdl) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        mInitedSdl = false;
    }
}

} // namespace Sample
