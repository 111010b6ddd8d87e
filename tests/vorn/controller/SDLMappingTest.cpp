/*
 * Checks the SDL input mappings end to end: a virtual pad is given button and axis values, a
 * mapping bound to a port reads them, and the result is compared with the pad bits, stick values
 * or gyro rates a game would get. The other direction is covered too, as rumble and light requests
 * sent through a mapping are compared with what the virtual pad recorded. A pad takes part only
 * after the device watcher has run a frame, and its values only after SDL has pumped its events.
 * The last test turns to the names shown for inputs and to the blocks that mappings save to and
 * erase from the config.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "FixedGyro.h"
#include "SDLPadFixture.h"
#include "support/Command.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLAxisDirectionToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLAxisDirectionToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLButtonToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLButtonToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLGyroMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLLEDMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLRumbleMapping.h"
#include "vorn/controller/physicaldevice/GlobalSDLDeviceSettings.h"
#include "vorn/controller/physicaldevice/SDLGyroSensor.h"

using namespace Vorn;

// Gives each test one connected pad with rumble and LED. Port 0 reads it from the start, while
// port 1 has to be allowed to first.
class SDLMappingTest : public SDLPadFixture {
protected:
    void SetUp() override {
        // The base step has to come first: it flushes SDL's pending device events, so a pad
        // attached earlier would lose its added event and the watcher would not learn of it that
        // way.
        SDLPadFixture::SetUp();
        mPad = std::make_unique<VirtualPad>("VPad");
        Watch();
    }
    void TearDown() override {
        // The reverse order of SetUp: the pad detaches while the base fixture is still up.
        mPad.reset();
        SDLPadFixture::TearDown();
    }

    // Returns the bits this mapping alone sets, since the mask starts at 0. The pump comes first
    // because a value set on the virtual pad reaches the game-controller calls only then.
    uint32_t Buttons(ControllerButtonMapping& mapping) {
        SDL_PumpEvents();
        uint32_t buttons = 0;
        mapping.UpdatePad(buttons);
        return buttons;
    }
    // How far the mapping pushes its stick direction, from 0 at rest to about 85 at full travel,
    // read after the same pump as in Buttons.
    float Value(ControllerAxisDirectionMapping& mapping) {
        SDL_PumpEvents();
        return mapping.GetNormalizedAxisDirectionValue();
    }

    std::unique_ptr<VirtualPad> mPad;
};

TEST_F(SDLMappingTest, ButtonsPressPadButtonsAndPushSticksUnlessBlocked) {
    SDLButtonToButtonMapping button(0, BTN_Z, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    SDLButtonToAxisDirectionMapping stick(0, LEFT_STICK, UP, SDL_CONTROLLER_BUTTON_DPAD_UP);
    EXPECT_EQ(Buttons(button), 0u);
    EXPECT_EQ(Value(stick), 0.0f);

    mPad->Button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    mPad->Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    EXPECT_EQ(Buttons(button), static_cast<uint32_t>(BTN_Z));
    // A button has no travel in between, so a press counts as the full 85.
    EXPECT_EQ(Value(stick), 85.0f);

    // The pad's buttons stay held throughout, so the zeros come from the block and not from a
    // release. The 7 is the block's id, and unblocking has to name the same one.
    mDeck->BlockGameInput(7);
    EXPECT_EQ(Buttons(button), 0u);
    EXPECT_EQ(Value(stick), 0.0f);
    mDeck->UnblockGameInput(7);

    // Port 2 ignores the pad until the player lets it read it.
    SDLButtonToButtonMapping second(1, BTN_Z, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    EXPECT_EQ(Buttons(second), 0u);
    Devices()->UnignoreInstanceIdForPort(1, mPad->InstanceId());
    EXPECT_EQ(Buttons(second), static_cast<uint32_t>(BTN_Z));
}

TEST_F(SDLMappingTest, AxesPressButtonsPastTheDecksThresholds) {
    // Set apart from the stick's 25 %, so that a trigger judged by the stick's threshold would
    // fail the -8768 rows.
    mDeck->GetGlobalSDLDeviceSettings()->SetTriggerAxisThresholdPercentage(50);
    struct Row {
        int axis;
        int direction;
        Sint16 value;
        bool pressed;
    };
    // 25 % of a stick's travel is 8191.75. SDL scales a trigger's raw -32768
    // to 32767 onto 0 to 32767: -8768 reads about 12000, past the stick's
    // threshold but short of the trigger's 50 %.
    const std::vector<Row> rows = {
        {SDL_CONTROLLER_AXIS_LEFTX, 1, 8192, true},          {SDL_CONTROLLER_AXIS_LEFTX, 1, 8191, false},
        {SDL_CONTROLLER_AXIS_LEFTX, 1, -30000, false},       {SDL_CONTROLLER_AXIS_RIGHTX, -1, -8192, true},
        {SDL_CONTROLLER_AXIS_RIGHTX, -1, -8191, false},      {SDL_CONTROLLER_AXIS_RIGHTY, -1, 8192, false},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1, -8768, false},  {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1, 32767, true},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1, -8768, false}, {SDL_CONTROLLER_AXIS_LEFTY, 0, 32767, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "axis " << row.axis << " direction " << row.direction << " value "
                                        << row.value);
        SDLAxisDirectionToButtonMapping mapping(0, BTN_CRIGHT, row.axis, row.direction);
        mPad->Axis(row.axis, row.value);
        EXPECT_EQ(Buttons(mapping), row.pressed ? static_cast<uint32_t>(BTN_CRIGHT) : 0u);
        // Back to rest before the next row. A trigger rests at raw -32768; raw 0 would read as
        // 16384, half pulled and just past the 50 % threshold of 16383.5.
        mPad->Axis(row.axis, row.axis >= SDL_CONTROLLER_AXIS_TRIGGERLEFT ? -32768 : 0);
    }
}

TEST_F(SDLMappingTest, AxesPushSticksAsFarAsTheyGo) {
    // Both mappings share one axis, and the sign of the last argument picks the half each one
    // reads. The other half has to read 0, not a negative push.
    SDLAxisDirectionToAxisDirectionMapping right(0, LEFT_STICK, RIGHT, SDL_CONTROLLER_AXIS_LEFTX, 1);
    SDLAxisDirectionToAxisDirectionMapping left(0, LEFT_STICK, LEFT, SDL_CONTROLLER_AXIS_LEFTX, -1);
    mPad->Axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
    EXPECT_FLOAT_EQ(Value(right), 16384 * 85.0f / 32767.0f); // about 42.5
    EXPECT_EQ(Value(left), 0.0f);
    mPad->Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    EXPECT_EQ(Value(right), 0.0f);
    // The negative half has one step more than the positive: 32768 * 85 / 32767 is about 85.0026,
    // so a full push left ends slightly above 85 and is not clamped.
    EXPECT_FLOAT_EQ(Value(left), 85.0026f);

    // With two pads the furthest push counts.
    VirtualPad other("VPad2");
    // The second pad counts only once the watcher has seen it. It then gives 85 against about 2.6
    // from the first pad's 1000, so a sum or the first pad's value would fail the check.
    Watch();
    other.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    mPad->Axis(SDL_CONTROLLER_AXIS_LEFTX, 1000);
    EXPECT_EQ(Value(right), 85.0f);
    mDeck->BlockGameInput(7);
    EXPECT_EQ(Value(right), 0.0f);
}

TEST_F(SDLMappingTest, RumbleAndLightRequestsReachThePad) {
    SDLRumbleMapping rumble(0, 50, 50);
    rumble.StartRumble();
    rumble.SetLowFrequencyIntensity(100);
    rumble.SetHighFrequencyIntensity(0);
    rumble.StartRumble();
    rumble.StopRumble();
    SDLRumbleMapping(0, 0, 100).StartRumble();
    // Four requests for four start and stop calls: changing an intensity sends nothing until the
    // next StartRumble. 50 % of 65535 is 32767.5, cut to 32767, and stopping sends zero to both
    // motors.
    EXPECT_EQ(mPad->mRumbles, (std::vector<VirtualPad::Rumble>{{32767, 32767}, {65535, 0}, {0, 0}, {0, 65535}}));
    EXPECT_EQ(rumble.GetLowFrequencyIntensityPercentage(), 100);
    // The setters take any byte; past 100 % the motor runs at its most.
    rumble.SetHighFrequencyIntensity(255);
    EXPECT_EQ(rumble.GetHighFrequencyMotorValue(), 65535);

    // Off shows black whatever the game asks; set shows the saved colour;
    // game shows the game's.
    const Color_RGB8 saved{10, 20, 30};
    SDLLEDMapping(0, LED_COLOR_SOURCE_OFF, saved).SetLEDColor({200, 0, 0});
    SDLLEDMapping(0, LED_COLOR_SOURCE_SET, saved).SetLEDColor({200, 0, 0});
    SDLLEDMapping(0, LED_COLOR_SOURCE_GAME, saved).SetLEDColor({200, 0, 0});
    EXPECT_EQ(mPad->mLeds, (std::vector<VirtualPad::Led>{{0, 0, 0}, {10, 20, 30}, {200, 0, 0}}));

    // A pad without motors or LED is asked for neither.
    VirtualPad plain("Plain", true, false);
    Watch();
    // Goes to the port, not to one pad, so the pad with an LED still has to get the colour while a
    // pad without one is connected beside it.
    SDLLEDMapping(0, LED_COLOR_SOURCE_GAME, saved).SetLEDColor({1, 2, 3});
    EXPECT_EQ(mPad->mLeds.back(), (VirtualPad::Led{1, 2, 3}));
}

TEST_F(SDLMappingTest, GyroReadsTheFirstPadWithAGyroAgainstItsNeutralPosition) {
    // The arguments are port, sensitivity, then neutral pitch, yaw and roll.
    SDLGyroMapping gyro(0, 0.5f, 0.1f, -0.2f, 0.0f);
    // Starting at 9 shows that UpdatePad writes zeros when there is no gyro to read, rather than
    // leaving the caller's values alone.
    float x = 9.0f;
    float y = 9.0f;
    gyro.UpdatePad(x, y);
    EXPECT_EQ(x, 0.0f) << "no pad of the port has a gyro";
    EXPECT_EQ(y, 0.0f);

    const auto sensor = std::make_shared<FixedGyro>();
    sensor->mPads.insert(mPad->InstanceId());
    // Rates are pitch, yaw, roll. The result is the rate less its neutral, times the sensitivity:
    // x = (0.4 - 0.1) * 0.5 = 0.15 and y = (0.3 + 0.2) * 0.5 = 0.25. Roll reaches neither output,
    // so its 7 shows up only as a neutral value after recalibrating.
    sensor->mRates[0] = 0.4f;
    sensor->mRates[1] = 0.3f;
    sensor->mRates[2] = 7.0f;
    Devices()->SetGyroSensor(sensor);
    gyro.UpdatePad(x, y);
    EXPECT_FLOAT_EQ(x, 0.15f);
    EXPECT_FLOAT_EQ(y, 0.25f);
    EXPECT_GE(sensor->mEnabled, 1);

    // Takes the current rates as the new neutral position, so the same rates then give exactly 0.
    gyro.Recalibrate();
    EXPECT_EQ(gyro.GetNeutralRoll(), 7.0f);
    gyro.UpdatePad(x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);

    mDeck->BlockGameInput(7);
    // Moves the pitch off its neutral 0.4; without the block x would be 0.3, so the 0 comes from
    // the block.
    sensor->mRates[0] = 1.0f;
    gyro.UpdatePad(x, y);
    EXPECT_EQ(x, 0.0f);
    mDeck->UnblockGameInput(7);

    sensor->mPads.clear();
    // With no gyro left to read, recalibrating resets the neutral position to 0 instead of keeping
    // the 0.4 and 7 taken before.
    gyro.Recalibrate();
    EXPECT_EQ(gyro.GetNeutralPitch(), 0.0f);
    EXPECT_EQ(gyro.GetNeutralRoll(), 0.0f);
}

TEST_F(SDLMappingTest, NamesIdentifiersAndBlocks) {
    struct Row {
        std::string name, expected;
    };
    const std::vector<Row> names = {
        {SDLButtonToButtonMapping(0, 1, 4).GetPhysicalInputName(), "View"},
        {SDLButtonToButtonMapping(0, 1, 6).GetPhysicalInputName(), "\uF0C9"},
        {SDLButtonToButtonMapping(0, 1, 13).GetPhysicalInputName(), "D-Pad \uF060"},
        {SDLButtonToButtonMapping(0, 1, 19).GetPhysicalInputName(), "P4"},
        {SDLButtonToButtonMapping(0, 1, 21).GetPhysicalInputName(), "B21"},
        {SDLAxisDirectionToButtonMapping(0, 1, 1, -1).GetPhysicalInputName(), "Left Stick \uF062"},
        {SDLAxisDirectionToButtonMapping(0, 1, 2, 1).GetPhysicalInputName(), "Right Stick \uF061"},
        {SDLAxisDirectionToButtonMapping(0, 1, 5, 1).GetPhysicalInputName(), "RT"},
        {SDLAxisDirectionToButtonMapping(0, 1, 9, -1).GetPhysicalInputName(), "Axis 9 \uF068"},
        {SDLGyroMapping(0, 1, 0, 0, 0).GetPhysicalInputName(), "Unknown"},
        {SDLRumbleMapping(0, 1, 1).GetPhysicalDeviceName(), "SDL Gamepad"},
    };
    for (const Row& row : names) {
        EXPECT_EQ(row.name, row.expected);
    }

    // Each block as an independent reader sees it.
    SDLButtonToButtonMapping(2, BTN_A, 0).SaveToConfig();
    SDLAxisDirectionToButtonMapping(0, BTN_CUP, 3, -1).SaveToConfig();
    SDLButtonToAxisDirectionMapping(1, RIGHT_STICK, DOWN, 12).SaveToConfig();
    SDLAxisDirectionToAxisDirectionMapping(0, LEFT_STICK, LEFT, 0, -1).SaveToConfig();
    SDLGyroMapping(3, 0.5f, 0.25f, -1.5f, 2.0f).SaveToConfig();
    SDLLEDMapping(0, LED_COLOR_SOURCE_SET, {1, 2, 3}).SaveToConfig();
    SDLRumbleMapping(1, 30, 100).SaveToConfig();
    // Blocks are sorted by name and their fields by key, so the output does not depend on the
    // order in the file. Empty or null blocks are skipped and count as erased.
    const std::string dump = R"(
import json
cvars = (json.load(open("input.json")) or {}).get("CVars") or {}
controllers = (cvars.get("gSettings") or {}).get("Controllers") or {}
for kind in ("ButtonMappings", "AxisDirectionMappings", "GyroMappings", "LEDMappings", "RumbleMappings"):
    for name, block in sorted(controllers.get(kind, {}).items()):
        if block:
            print(kind, name, sorted(block.items()))
)";
    // A block's name is built from what the mapping binds: P is the port, B the button mask, S and
    // D the stick and direction, then the SDL button or axis, with ADN for the negative half.
    // Gyro, LED and rumble blocks are named by port alone.
    EXPECT_EQ(RunPython(dump),
              "ButtonMappings P0-B8-SDLA3-ADN [('AxisDirection', -1), ('Bitmask', 8), ('ButtonMappingClass', "
              "'SDLAxisDirectionToButtonMapping'), ('SDLControllerAxis', 3)]\n"
              "ButtonMappings P2-B32768-SDLB0 [('Bitmask', 32768), ('ButtonMappingClass', "
              "'SDLButtonToButtonMapping'), ('SDLControllerButton', 0)]\n"
              "AxisDirectionMappings P0-S0-D0-SDLA0-ADN [('AxisDirection', -1), ('AxisDirectionMappingClass', "
              "'SDLAxisDirectionToAxisDirectionMapping'), ('Direction', 0), ('SDLControllerAxis', 0), ('Stick', 0)]\n"
              "AxisDirectionMappings P1-S1-D3-SDLB12 [('AxisDirectionMappingClass', "
              "'SDLButtonToAxisDirectionMapping'), ('Direction', 3), ('SDLControllerButton', 12), ('Stick', 1)]\n"
              "GyroMappings P3 [('GyroMappingClass', 'SDLGyroMapping'), ('NeutralPitch', 0.25), ('NeutralRoll', "
              "2.0), ('NeutralYaw', -1.5), ('Sensitivity', 0.5)]\n"
              "LEDMappings P0 [('ColorSource', 1), ('LEDMappingClass', 'SDLLEDMapping'), ('SavedColor', {'B': 3, "
              "'G': 2, 'R': 1, 'Type': 'RGB'})]\n"
              "RumbleMappings P1 [('HighFrequencyIntensity', 100), ('LowFrequencyIntensity', 30), "
              "('RumbleMappingClass', 'SDLRumbleMapping')]\n");

    // New objects with the same arguments erase what the earlier ones saved, which works because
    // the block's name follows from the arguments and not from the object.
    SDLButtonToButtonMapping(2, BTN_A, 0).EraseFromConfig();
    SDLAxisDirectionToButtonMapping(0, BTN_CUP, 3, -1).EraseFromConfig();
    SDLButtonToAxisDirectionMapping(1, RIGHT_STICK, DOWN, 12).EraseFromConfig();
    SDLAxisDirectionToAxisDirectionMapping(0, LEFT_STICK, LEFT, 0, -1).EraseFromConfig();
    SDLGyroMapping(3, 0.5f, 0.25f, -1.5f, 2.0f).EraseFromConfig();
    SDLLEDMapping(0, LED_COLOR_SOURCE_SET, {1, 2, 3}).EraseFromConfig();
    SDLRumbleMapping(1, 30, 100).EraseFromConfig();
    EXPECT_EQ(RunPython(dump), "");
}
