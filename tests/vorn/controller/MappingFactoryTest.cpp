/*
 * Checks the factories that build button, axis direction, gyro, LED and rumble mappings from three
 * sources: blocks in the settings file, the deck's default tables, and whatever a pad is holding
 * at the moment. The fixture has Python write the settings file before the base fixture starts,
 * and the tests then ask for blocks by name and compare the ids of the results. Captures run on
 * virtual SDL pads. There Watch follows attaching or detaching a pad, and SDL_PumpEvents has to
 * run after a change of input before a factory can see it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "SDLPadFixture.h"
#include "support/Command.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerGyroMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerLEDMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerRumbleMapping.h"
#include "vorn/controller/controldevice/controller/mapping/factories/AxisDirectionMappingFactory.h"
#include "vorn/controller/controldevice/controller/mapping/factories/ButtonMappingFactory.h"
#include "vorn/controller/controldevice/controller/mapping/factories/GyroMappingFactory.h"
#include "vorn/controller/controldevice/controller/mapping/factories/LEDMappingFactory.h"
#include "vorn/controller/controldevice/controller/mapping/factories/RumbleMappingFactory.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLGyroMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLRumbleMapping.h"
#include "vorn/controller/physicaldevice/SDLGyroSensor.h"

using namespace Vorn;

// Blocks that another program wrote into the settings file before the start.
class MappingFactoryTest : public SDLPadFixture {
protected:
    // The file has to exist before the base SetUp runs, so that the settings start out with these
    // blocks in them.
    void SetUp() override {
        // Starting at -1 makes the assertion below fail if the exit code is never filled in.
        int exitCode = -1;
        // The block names are free words instead of generated ids, which shows that a factory
        // looks a block up by name and does not parse the name. Port, stick and target have to
        // come from the fields or from the caller.
        RunPython(R"(
import json
def button(cls, **rest): return dict(ButtonMappingClass=cls, **rest)
def axis(cls, **rest): return dict(AxisDirectionMappingClass=cls, **rest)
controllers = {
  "ButtonMappings": {
    "ZeroMask": button("NoSuchClass", Bitmask=0),
    "NoScancode": button("KeyboardKeyToButtonMapping", Bitmask=32768),
    "NoButton": button("SDLButtonToButtonMapping", Bitmask=16384),
    "SdlButton": button("SDLButtonToButtonMapping", Bitmask=16384, SDLControllerButton=2),
    "FlatAxis": button("SDLAxisDirectionToButtonMapping", Bitmask=1, SDLControllerAxis=2, AxisDirection=0),
    "SdlAxis": button("SDLAxisDirectionToButtonMapping", Bitmask=1, SDLControllerAxis=2, AxisDirection=-1),
    "Unknown": button("GhostMapping", Bitmask=4, Extra=9),
  },
  "AxisDirectionMappings": {
    "WheelNoDirection": axis("MouseWheelToAxisDirectionMapping", Stick=0, WheelDirection=3),
    "BadDirection": axis("SDLButtonToAxisDirectionMapping", Stick=0, Direction=4, SDLControllerButton=1),
    "NoAxis": axis("SDLAxisDirectionToAxisDirectionMapping", Stick=0, Direction=1, AxisDirection=1),
    "RightStickAxis": axis("SDLAxisDirectionToAxisDirectionMapping", Stick=1, Direction=1, SDLControllerAxis=0,
                           AxisDirection=1),
    "SdlButton": axis("SDLButtonToAxisDirectionMapping", Stick=0, Direction=2, SDLControllerButton=11),
  },
  "GyroMappings": {
    "NoSensitivity": dict(GyroMappingClass="SDLGyroMapping"),
    "TooSensitive": dict(GyroMappingClass="SDLGyroMapping", Sensitivity=1.5),
    "Zero": dict(GyroMappingClass="SDLGyroMapping", Sensitivity=0.0),
    "Full": dict(GyroMappingClass="SDLGyroMapping", Sensitivity=1.0, NeutralPitch=0.5, NeutralYaw=-0.25,
                 NeutralRoll=2.0),
    "Unknown": dict(GyroMappingClass="OtherGyro", Sensitivity=0.5),
  },
  "LEDMappings": {
    "BadSource": dict(LEDMappingClass="SDLLEDMapping", ColorSource=3),
    "Saved": dict(LEDMappingClass="SDLLEDMapping", ColorSource=1, SavedColor=dict(R=10, G=20, B=30, Type="RGB")),
  },
  "RumbleMappings": {
    "TooStrong": dict(RumbleMappingClass="SDLRumbleMapping", LowFrequencyIntensity=101, HighFrequencyIntensity=5),
    "Edges": dict(RumbleMappingClass="SDLRumbleMapping", LowFrequencyIntensity=0, HighFrequencyIntensity=100),
  },
}
json.dump({"CVars": {"gSettings": {"Controllers": controllers}}}, open("input.json", "w"), indent=1)
)",
                  &exitCode);
        // A fatal failure here ends SetUp before the base part and keeps the test body from
        // running, so no test works on a half-written file.
        ASSERT_EQ(exitCode, 0);
        SDLPadFixture::SetUp();
    }
};

TEST_F(MappingFactoryTest, BlocksWrittenByAnotherProgramAreRebuiltOrRefused) {
    // Refused blocks give nothing, whatever their class.
    for (const char* id : {"ZeroMask", "NoButton", "FlatAxis", "Unknown"}) {
        // A mask of 0 names no button, NoButton lacks its SDLControllerButton, FlatAxis has
        // direction 0 where the accepted blocks have 1 or -1, and GhostMapping is no known class.
        EXPECT_FALSE(ButtonMappingFactory::CreateButtonMappingFromConfig(0, id)) << id;
    }
    for (const char* id : {"WheelNoDirection", "BadDirection", "NoAxis"}) {
        // WheelNoDirection says which way the wheel turns but not which way the stick should go.
        // Direction 4 lies just past the last valid one, 3, and NoAxis does not say which axis to
        // read.
        EXPECT_FALSE(AxisDirectionMappingFactory::CreateAxisDirectionMappingFromConfig(0, LEFT_STICK, id)) << id;
    }
    for (const char* id : {"NoSensitivity", "TooSensitive", "Unknown"}) {
        // A sensitivity has to be present and no greater than 1. The block with 0.0 is accepted
        // further down, so a missing value is told apart from a stored zero.
        EXPECT_FALSE(GyroMappingFactory::CreateGyroMappingFromConfig(0, id)) << id;
    }
    EXPECT_FALSE(LEDMappingFactory::CreateLEDMappingFromConfig(0, "BadSource"));
    // One value out of range refuses the whole block: 101 is over the limit of 100, although the 5
    // beside it would do.
    EXPECT_FALSE(RumbleMappingFactory::CreateRumbleMappingFromConfig(0, "TooStrong"));
    EXPECT_EQ(Variables()->GetInteger("gSettings.Controllers.ButtonMappings.Unknown.Extra", 0), 9)
        << "a class the factory does not know leaves its block alone";

    // The rest are rebuilt with the caller's port and stick.
    struct Row {
        std::string id, expected;
    };
    // A missing scancode is no ground for refusal and becomes KB0, unlike the missing SDL button
    // above. RightStickAxis was stored with Stick=1 but comes back as S0, because the caller asked
    // for the left stick. In the SDL axis ids, direction -1 is written ADN and 1 is written ADP.
    const std::vector<Row> rows = {
        {ButtonMappingFactory::CreateButtonMappingFromConfig(2, "NoScancode")->GetButtonMappingId(), "P2-B32768-KB0"},
        {ButtonMappingFactory::CreateButtonMappingFromConfig(1, "SdlButton")->GetButtonMappingId(), "P1-B16384-SDLB2"},
        {ButtonMappingFactory::CreateButtonMappingFromConfig(0, "SdlAxis")->GetButtonMappingId(), "P0-B1-SDLA2-ADN"},
        {AxisDirectionMappingFactory::CreateAxisDirectionMappingFromConfig(0, LEFT_STICK, "RightStickAxis")
             ->GetAxisDirectionMappingId(),
         "P0-S0-D1-SDLA0-ADP"},
        {AxisDirectionMappingFactory::CreateAxisDirectionMappingFromConfig(3, RIGHT_STICK, "SdlButton")
             ->GetAxisDirectionMappingId(),
         "P3-S1-D2-SDLB11"},
        {GyroMappingFactory::CreateGyroMappingFromConfig(1, "Zero")->GetGyroMappingId(), "P1"},
        {LEDMappingFactory::CreateLEDMappingFromConfig(2, "Saved")->GetLEDMappingId(), "P2"},
        {RumbleMappingFactory::CreateRumbleMappingFromConfig(3, "Edges")->GetRumbleMappingId(), "P3"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.id, row.expected);
    }
    // The factory hands out the base type. The cast confirms which class was built and gives
    // access to the neutral position, which belongs to the SDL class.
    const auto gyro =
        std::dynamic_pointer_cast<SDLGyroMapping>(GyroMappingFactory::CreateGyroMappingFromConfig(0, "Full"));
    ASSERT_TRUE(gyro);
    EXPECT_EQ(gyro->GetSensitivityPercent(), 100);
    EXPECT_EQ(gyro->GetNeutralPitch(), 0.5f);
    EXPECT_EQ(gyro->GetNeutralYaw(), -0.25f);
    EXPECT_EQ(gyro->GetNeutralRoll(), 2.0f);
    const auto led = LEDMappingFactory::CreateLEDMappingFromConfig(0, "Saved");
    // The stored ColorSource of 1 is LED_COLOR_SOURCE_SET, the source that shows the saved colour.
    EXPECT_EQ(led->GetColorSource(), LED_COLOR_SOURCE_SET);
    EXPECT_EQ(led->GetSavedColor().g, 20);
    const auto rumble =
        std::dynamic_pointer_cast<SDLRumbleMapping>(RumbleMappingFactory::CreateRumbleMappingFromConfig(0, "Edges"));
    EXPECT_EQ(rumble->GetLowFrequencyMotorValue(), 0);
    // Percentages are scaled to the full 16-bit range of a motor, so 0 gives 0 and 100 gives
    // 65535. Both ends of the range are valid settings.
    EXPECT_EQ(rumble->GetHighFrequencyMotorValue(), 65535);
}

TEST_F(MappingFactoryTest, DefaultsComeFromTheDecksTables) {
    std::vector<std::string> ids;
    for (const auto& mapping : ButtonMappingFactory::CreateDefaultSDLButtonMappings(0, BTN_CUP)) {
        ids.push_back(mapping->GetButtonMappingId());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"P0-B8-SDLA3-ADN"})) << "the right stick doubles as the C buttons";
    ids.clear();
    for (const auto& mapping : ButtonMappingFactory::CreateDefaultSDLButtonMappings(1, BTN_A)) {
        ids.push_back(mapping->GetButtonMappingId());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"P1-B32768-SDLB0"}));

    ids.clear();
    for (const auto& mapping : AxisDirectionMappingFactory::CreateDefaultSDLAxisDirectionMappings(0, LEFT_STICK)) {
        ids.push_back(mapping->GetAxisDirectionMappingId());
    }
    // The factory's order is not part of the check, so the ids are sorted before they are
    // compared: one per direction, two on each axis.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"P0-S0-D0-SDLA0-ADN", "P0-S0-D1-SDLA0-ADP", "P0-S0-D2-SDLA1-ADN",
                                             "P0-S0-D3-SDLA1-ADP"}));

    // The device type passed is the keyboard, and the result is still one SDL rumble mapping with
    // the default strength of 50, placed on the port given.
    const auto rumble = RumbleMappingFactory::CreateDefaultSDLRumbleMappings(PhysicalDeviceType::Keyboard, 2);
    ASSERT_EQ(rumble.size(), 1u);
    EXPECT_EQ(rumble[0]->GetRumbleMappingId(), "P2");
    EXPECT_EQ(rumble[0]->GetLowFrequencyIntensityPercentage(), 50);
}

TEST_F(MappingFactoryTest, CapturesWhatThePlayerHoldsOnAPad) {
    VirtualPad pad("VPad");
    Watch();
    // SDL refreshes the state of its pads when events are pumped, so each capture pumps first. A
    // null mapping turns into "none", which lets every outcome be compared as a string.
    const auto captureButton = [] {
        SDL_PumpEvents();
        const auto mapping = ButtonMappingFactory::CreateButtonMappingFromSDLInput(0, BTN_B);
        return mapping ? mapping->GetButtonMappingId() : std::string("none");
    };
    EXPECT_EQ(captureButton(), "none");
    struct Row {
        int axis;
        Sint16 value;
        std::string expected;
    };
    // Past 70 % of the travel: 22936 / 32767 is 0.69997, 22937 / 32767 0.70000305.
    for (const Row& row : std::vector<Row>{{SDL_CONTROLLER_AXIS_LEFTX, 22936, "none"},
                                           {SDL_CONTROLLER_AXIS_LEFTX, 22937, "P0-B16384-SDLA0-ADP"},
                                           {SDL_CONTROLLER_AXIS_RIGHTY, -22937, "P0-B16384-SDLA3-ADN"}}) {
        // The axis goes back to 0 at the end of each round, so only one axis is deflected at a
        // time. The sign of the value picks the suffix: -22937 is captured as ADN.
        pad.Axis(row.axis, row.value);
        EXPECT_EQ(captureButton(), row.expected) << row.value;
        pad.Axis(row.axis, 0);
    }
    // The lowest button held wins, and a button wins over an axis.
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    // Button 3 is pressed before button 1, and the trigger is fully pulled before either. The
    // result is button 1, so neither the order of pressing nor the strength of an axis counts.
    pad.Button(3, true);
    pad.Button(1, true);
    EXPECT_EQ(captureButton(), "P0-B16384-SDLB1");
    SDL_PumpEvents();
    // The axis direction factory picks the held input by the same rule and differs only in the
    // target: right stick, up, hence S1-D2.
    EXPECT_EQ(AxisDirectionMappingFactory::CreateAxisDirectionMappingFromSDLInput(0, RIGHT_STICK, UP)
                  ->GetAxisDirectionMappingId(),
              "P0-S1-D2-SDLB1");
    pad.Release();

    // Two pads: a button on either beats an axis on the other, whatever the
    // order the pads are visited in; with an axis on each, the first pad's.
    VirtualPad second("VPad2");
    // The second pad has to be picked up here before it can take part in a capture.
    Watch();
    // 30000 / 32767 is about 0.92, well past the threshold, so this axis would be captured if no
    // button were held.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 30000);
    second.Button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(captureButton(), "P0-B16384-SDLB6");
    second.Release();
    pad.Release();
    // The same contest with the roles of the pads swapped, so one of the two runs has the axis on
    // the pad that is visited first.
    second.Axis(SDL_CONTROLLER_AXIS_LEFTY, 30000);
    pad.Button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(captureButton(), "P0-B16384-SDLB6");
    pad.Release();
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    // The visiting order depends on the SDL instance ids, so it is looked up and not assumed. The
    // second pad still holds its left Y axis from the step before, which leaves one axis held on
    // each pad.
    const bool padFirst = Devices()->GetConnectedSDLGamepadsForPort(0).begin()->first == pad.InstanceId();
    EXPECT_EQ(captureButton(), padFirst ? "P0-B16384-SDLA0-ADN" : "P0-B16384-SDLA1-ADP");
    second.Release();
    pad.Release();

    // Rumble, LED and gyro captures take only a pad that has the feature,
    // and build the default mapping of the port.
    VirtualPad plain("Plain", true, false);
    Watch();
    // Both other pads have to go, since they could otherwise answer the captures below in place of
    // the plain one.
    second.Detach();
    pad.Detach();
    Watch();
    // A button is held on purpose: the captures must come back empty because of the pad's missing
    // features and not because nothing is pressed.
    plain.Button(0, true);
    SDL_PumpEvents();
    EXPECT_FALSE(RumbleMappingFactory::CreateRumbleMappingFromSDLInput(0));
    EXPECT_FALSE(LEDMappingFactory::CreateLEDMappingFromSDLInput(0));
    EXPECT_FALSE(GyroMappingFactory::CreateGyroMappingFromSDLInput(0));
}

TEST_F(MappingFactoryTest, RumbleLightAndGyroCapturesNeedThePadToHaveThem) {
    VirtualPad pad("VPad");
    Watch();
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    SDL_PumpEvents();
    const auto rumble = RumbleMappingFactory::CreateRumbleMappingFromSDLInput(0);
    ASSERT_TRUE(rumble);
    // A captured rumble mapping starts at the default 50 percent, and a captured light starts
    // switched off.
    EXPECT_EQ(rumble->GetHighFrequencyIntensityPercentage(), 50);
    const auto led = LEDMappingFactory::CreateLEDMappingFromSDLInput(0);
    ASSERT_TRUE(led);
    EXPECT_EQ(led->GetColorSource(), LED_COLOR_SOURCE_OFF);
    EXPECT_FALSE(GyroMappingFactory::CreateGyroMappingFromSDLInput(0)) << "SDL's virtual pads have no gyro";

    // A pad with a gyro: the capture is calibrated at once.
    class Gyro : public SDLGyroSensor {
        // This sensor reports a gyro for any pad, which is the only way to get past the check that
        // has just refused the virtual one.
        bool HasGyro(SDL_GameController*) override { return true; }
        void Enable(SDL_GameController*) override {}
        // Three different numbers, so that a neutral value shows which element it was taken from.
        void Read(SDL_GameController*, float data[3]) override {
            data[0] = 1.0f;
            data[1] = 2.0f;
            data[2] = 3.0f;
        }
    };
    // The sensor has to be swapped in before the capture, which asks it whether the held pad has a
    // gyro and then reads it for the calibration.
    Devices()->SetGyroSensor(std::make_shared<Gyro>());
    const auto gyro = std::dynamic_pointer_cast<SDLGyroMapping>(GyroMappingFactory::CreateGyroMappingFromSDLInput(0));
    ASSERT_TRUE(gyro);
    EXPECT_EQ(gyro->GetSensitivity(), 1.0f);
    // 2.0 is data[1] of the sensor, so the capture took a reading and stored it as the neutral
    // position. The yaw comes from the middle element.
    EXPECT_EQ(gyro->GetNeutralYaw(), 2.0f);
    pad.Release();
    // Without this pump SDL would still report the button as held, and the capture would succeed.
    SDL_PumpEvents();
    EXPECT_FALSE(GyroMappingFactory::CreateGyroMappingFromSDLInput(0)) << "nothing held";
}
