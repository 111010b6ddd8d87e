/*
 * Checks the parts of the mapping model that need neither a pad nor the settings file: the default
 * tables, the type and name answers of the keyboard and mouse mappings, and the setters shared by
 * LED, gyro and rumble mappings. Small recording subclasses fill in the abstract methods and note
 * the calls they get, so the tests can see what a base class setter triggers and in which order.
 * The table tests compare Vorn::ControllerDefaultMappings with QNZ::ControllerDefaultMappings,
 * which adds button defaults where a table is empty.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InputFixture.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerDefaultMappings.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerGyroMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerLEDMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerRumbleMapping.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToButtonMapping.h"

namespace {

using namespace Vorn;

// The six tables of a defaults object, read through its getters.
struct Tables {
    explicit Tables(Vorn::ControllerDefaultMappings& defaults)
        : keyToButton(defaults.GetDefaultKeyboardKeyToButtonMappings()),
          keyToAxis(defaults.GetDefaultKeyboardKeyToAxisDirectionMappings()),
          sdlButtonToButton(defaults.GetDefaultSDLButtonToButtonMappings()),
          sdlButtonToAxis(defaults.GetDefaultSDLButtonToAxisDirectionMappings()),
          sdlAxisToButton(defaults.GetDefaultSDLAxisDirectionToButtonMappings()),
          sdlAxisToAxis(defaults.GetDefaultSDLAxisDirectionToAxisDirectionMappings()) {}
    // The tables are held by value, so a Tables object, even a temporary one, can be compared
    // without regard to how long the defaults object lives.
    KeyboardKeyToButtonMappings keyToButton;
    KeyboardKeyToAxisDirectionMappings keyToAxis;
    SDLButtonToButtonMappings sdlButtonToButton;
    SDLButtonToAxisDirectionMappings sdlButtonToAxis;
    SDLAxisDirectionToButtonMappings sdlAxisToButton;
    SDLAxisDirectionToAxisDirectionMappings sdlAxisToAxis;
};

// Only the left stick has an entry. Comparing a whole table with this one therefore also proves
// that no key is assigned to the right stick.
const KeyboardKeyToAxisDirectionMappings kWasd = {
    {LEFT_STICK,
     {{LEFT, QNZ_KB_SCANCODE_A}, {RIGHT, QNZ_KB_SCANCODE_D}, {UP, QNZ_KB_SCANCODE_W}, {DOWN, QNZ_KB_SCANCODE_S}}}};

// Keeps shown colours and saves in one list, because the order between the two is what the test is
// about. It starts with the game as its colour source and 10, 20, 30 as its saved colour.
class RecordingLED : public ControllerLEDMapping {
public:
    RecordingLED() : ControllerLEDMapping(PhysicalDeviceType::SDLGamepad, 0, LED_COLOR_SOURCE_GAME, {10, 20, 30}) {}
    // The colour is stored as text so that it fits into the same list as the "save" entries.
    void SetLEDColor(Color_RGB8 color) override {
        mShown.push_back(std::to_string(color.r) + "," + std::to_string(color.g) + "," + std::to_string(color.b));
    }
    std::string GetLEDMappingId() override { return "P0"; }
    void SaveToConfig() override { mShown.push_back("save"); }
    void EraseFromConfig() override {}
    std::vector<std::string> mShown;
};

class RecordingGyro : public ControllerGyroMapping {
public:
    // ControllerInputMapping is a virtual base, so the most derived class has to construct it; the
    // initializer for it inside ControllerGyroMapping is skipped for this object. The factor 0.5
    // differs from the default of 1.
    RecordingGyro()
        : ControllerInputMapping(PhysicalDeviceType::SDLGamepad),
          ControllerGyroMapping(PhysicalDeviceType::SDLGamepad, 0, 0.5f) {}
    void UpdatePad(float&, float&) override {}
    void SaveToConfig() override { mSaves++; }
    void EraseFromConfig() override {}
    void Recalibrate() override {}
    std::string GetGyroMappingId() override { return "P0"; }
    // Counts the saves, so a test can tell a setter that stores its value from one that only
    // changes it in memory.
    int mSaves = 0;
};

class RecordingRumble : public ControllerRumbleMapping {
public:
    // Low frequency starts at 20 and high frequency at 50. With a default of 50 for both, one
    // motor begins away from its default and the other on it.
    RecordingRumble() : ControllerRumbleMapping(PhysicalDeviceType::SDLGamepad, 0, 20, 50) {}
    void StartRumble() override {}
    void StopRumble() override {}
    // Notes the value and passes it on to the base. Without the second step the intensity would
    // never change, and the check after the reset would fail.
    void SetLowFrequencyIntensity(uint8_t percentage) override {
        mSet.push_back(percentage);
        ControllerRumbleMapping::SetLowFrequencyIntensity(percentage);
    }
    std::string GetRumbleMappingId() override { return "P0"; }
    void SaveToConfig() override {}
    void EraseFromConfig() override {}
    std::vector<int> mSet;
};

// An output-side base with nothing of its own: the abstract answer.
class BareButtonMapping : public ControllerButtonMapping {
public:
    // GetMappingType and GetPhysicalInputName are left as they are inherited, so this class shows
    // what the bases answer when no input side overrides them. As with the gyro, the virtual base
    // has to be constructed here.
    BareButtonMapping()
        : ControllerInputMapping(PhysicalDeviceType::Keyboard),
          ControllerButtonMapping(PhysicalDeviceType::Keyboard, 0, 1) {}
    std::string GetButtonMappingId() override { return "bare"; }
    void UpdatePad(uint32_t&) override {}
    void SaveToConfig() override {}
    void EraseFromConfig() override {}
};

} // namespace

TEST(DefaultMappings, BaseTablesHoldOnlyTheSticks) {
    // The namespace is spelled out because QNZ has a class of the same name, and the two fill
    // their tables differently.
    Vorn::ControllerDefaultMappings defaults;
    const Tables tables(defaults);
    EXPECT_TRUE(tables.keyToButton.empty());
    EXPECT_EQ(tables.keyToAxis, kWasd) << "WASD on the left stick only";
    EXPECT_TRUE(tables.sdlButtonToButton.empty());
    EXPECT_TRUE(tables.sdlButtonToAxis.empty());
    EXPECT_TRUE(tables.sdlAxisToButton.empty());
    // SDL reports a stick pushed up as a negative Y value, so up is paired with -1 and down with
    // 1.
    const SDLAxisDirectionToAxisDirectionMappings sticks = {{LEFT_STICK,
                                                             {{LEFT, {SDL_CONTROLLER_AXIS_LEFTX, -1}},
                                                              {RIGHT, {SDL_CONTROLLER_AXIS_LEFTX, 1}},
                                                              {UP, {SDL_CONTROLLER_AXIS_LEFTY, -1}},
                                                              {DOWN, {SDL_CONTROLLER_AXIS_LEFTY, 1}}}},
                                                            {RIGHT_STICK,
                                                             {{LEFT, {SDL_CONTROLLER_AXIS_RIGHTX, -1}},
                                                              {RIGHT, {SDL_CONTROLLER_AXIS_RIGHTX, 1}},
                                                              {UP, {SDL_CONTROLLER_AXIS_RIGHTY, -1}},
                                                              {DOWN, {SDL_CONTROLLER_AXIS_RIGHTY, 1}}}}};
    EXPECT_EQ(tables.sdlAxisToAxis, sticks);
}

TEST(DefaultMappings, Nintendo64TablesFillEveryEmptyButtonTable) {
    QNZ::ControllerDefaultMappings defaults;
    const Tables tables(defaults);
    // Whole tables are compared, so an additional key or button fails the test just like a missing
    // one. All fourteen buttons have a key.
    const KeyboardKeyToButtonMappings keys = {
        {BTN_A, {QNZ_KB_SCANCODE_X}},
        {BTN_B, {QNZ_KB_SCANCODE_C}},
        {BTN_L, {QNZ_KB_SCANCODE_E}},
        {BTN_R, {QNZ_KB_SCANCODE_R}},
        {BTN_Z, {QNZ_KB_SCANCODE_Z}},
        {BTN_START, {static_cast<KbScancode>(0x39)}},
        {BTN_CUP, {static_cast<KbScancode>(0x148)}},
        {BTN_CDOWN, {static_cast<KbScancode>(0x150)}},
        {BTN_CLEFT, {static_cast<KbScancode>(0x14B)}},
        {BTN_CRIGHT, {static_cast<KbScancode>(0x14D)}},
        {BTN_DUP, {static_cast<KbScancode>(0x14)}},
        {BTN_DDOWN, {static_cast<KbScancode>(0x22)}},
        {BTN_DLEFT, {static_cast<KbScancode>(0x21)}},
        {BTN_DRIGHT, {static_cast<KbScancode>(0x23)}},
    };
    EXPECT_EQ(tables.keyToButton, keys);
    // Eight of the fourteen buttons sit on gamepad buttons. R, Z and the four C buttons are absent
    // here because the axis table below supplies them.
    const SDLButtonToButtonMappings buttons = {
        {BTN_A, {static_cast<SDL_GameControllerButton>(0)}},
        {BTN_B, {static_cast<SDL_GameControllerButton>(1)}},
        {BTN_L, {static_cast<SDL_GameControllerButton>(9)}},
        {BTN_START, {static_cast<SDL_GameControllerButton>(6)}},
        {BTN_DUP, {static_cast<SDL_GameControllerButton>(11)}},
        {BTN_DDOWN, {static_cast<SDL_GameControllerButton>(12)}},
        {BTN_DLEFT, {static_cast<SDL_GameControllerButton>(13)}},
        {BTN_DRIGHT, {static_cast<SDL_GameControllerButton>(14)}},
    };
    EXPECT_EQ(tables.sdlButtonToButton, buttons);
    // The sign splits one axis between two buttons: axis 3 gives C-up at -1 and C-down at 1. Axes
    // 4 and 5 are SDL's triggers, which move in one direction from rest and so serve one button
    // each.
    const SDLAxisDirectionToButtonMappings axes = {
        {BTN_R, {{static_cast<SDL_GameControllerAxis>(5), 1}}},
        {BTN_Z, {{static_cast<SDL_GameControllerAxis>(4), 1}}},
        {BTN_CUP, {{static_cast<SDL_GameControllerAxis>(3), -1}}},
        {BTN_CDOWN, {{static_cast<SDL_GameControllerAxis>(3), 1}}},
        {BTN_CLEFT, {{static_cast<SDL_GameControllerAxis>(2), -1}}},
        {BTN_CRIGHT, {{static_cast<SDL_GameControllerAxis>(2), 1}}},
    };
    EXPECT_EQ(tables.sdlAxisToButton, axes);
    EXPECT_TRUE(tables.sdlButtonToAxis.empty()) << "no stick from gamepad buttons";
    EXPECT_EQ(tables.keyToAxis, kWasd);
    EXPECT_EQ(tables.sdlAxisToAxis.size(), 2u);
}

TEST(DefaultMappings, GivenTablesAreKeptAndOnlyEmptyOnesTakeDefaults) {
    // Only A is listed. If the defaults were merged in instead of being left out, the other
    // thirteen buttons would appear and the comparison below would fail.
    const KeyboardKeyToButtonMappings ownKeys = {{BTN_A, {QNZ_KB_SCANCODE_Z, QNZ_KB_SCANCODE_X}}};
    // The given stick table replaces WASD altogether: the left stick gets no keys, although it is
    // absent from this table.
    const KeyboardKeyToAxisDirectionMappings ownStick = {{RIGHT_STICK, {{UP, QNZ_KB_SCANCODE_T}}}};
    const SDLButtonToAxisDirectionMappings ownButtonStick = {{LEFT_STICK, {{UP, SDL_CONTROLLER_BUTTON_Y}}}};
    // The tables are passed in the order of the Tables members: keys to buttons, keys to axes, SDL
    // buttons to buttons, SDL buttons to axes, SDL axes to buttons, SDL axes to axes. An empty one
    // asks for the defaults.
    QNZ::ControllerDefaultMappings own(ownKeys, ownStick, {}, ownButtonStick, {}, {});
    const Tables tables(own);
    EXPECT_EQ(tables.keyToButton, ownKeys);
    EXPECT_EQ(tables.keyToAxis, ownStick);
    EXPECT_EQ(tables.sdlButtonToAxis, ownButtonStick);
    EXPECT_EQ(tables.sdlButtonToButton.size(), 8u) << "passed empty: the Nintendo 64 defaults";
    EXPECT_EQ(tables.sdlAxisToButton.size(), 6u);

    // The Vorn class keeps a given table in the same way, but has no buttons or button-driven
    // sticks of its own to put into an empty one.
    Vorn::ControllerDefaultMappings base(ownKeys, {}, {}, {}, {}, {});
    EXPECT_EQ(Tables(base).keyToButton, ownKeys);
    EXPECT_TRUE(Tables(base).sdlButtonToAxis.empty());
}

TEST(MappingModel, EveryLeafAnswersItsTypeThroughItsBases) {
    // The mapping is held through its input-side base, so the device type and name are asked for
    // without knowledge of the leaf class. The mapping type is read from the leaf while the table
    // is built.
    struct Row {
        const char* what;
        std::shared_ptr<ControllerInputMapping> mapping;
        int8_t mappingType;
        PhysicalDeviceType deviceType;
        const char* deviceName;
    };
    const auto key = std::make_shared<KeyboardKeyToButtonMapping>(0, BTN_A, QNZ_KB_SCANCODE_X);
    const auto keyAxis = std::make_shared<KeyboardKeyToAxisDirectionMapping>(0, LEFT_STICK, UP, QNZ_KB_SCANCODE_W);
    const auto mouse = std::make_shared<MouseButtonToButtonMapping>(1, BTN_B, MOUSE_BTN_LEFT);
    const auto mouseAxis = std::make_shared<MouseButtonToAxisDirectionMapping>(1, RIGHT_STICK, LEFT, MOUSE_BTN_RIGHT);
    const auto wheel = std::make_shared<MouseWheelToButtonMapping>(2, BTN_Z, QNZ_WHEEL_UP);
    const auto wheelAxis = std::make_shared<MouseWheelToAxisDirectionMapping>(3, LEFT_STICK, DOWN, QNZ_WHEEL_DOWN);
    const Row rows[] = {
        {"key to button", key, key->GetMappingType(), PhysicalDeviceType::Keyboard, "Keyboard"},
        {"key to axis", keyAxis, keyAxis->GetMappingType(), PhysicalDeviceType::Keyboard, "Keyboard"},
        {"mouse to button", mouse, mouse->GetMappingType(), PhysicalDeviceType::Mouse, "Mouse"},
        {"mouse to axis", mouseAxis, mouseAxis->GetMappingType(), PhysicalDeviceType::Mouse, "Mouse"},
        {"wheel to button", wheel, wheel->GetMappingType(), PhysicalDeviceType::Mouse, "Mouse"},
        {"wheel to axis", wheelAxis, wheelAxis->GetMappingType(), PhysicalDeviceType::Mouse, "Mouse"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.mapping->GetPhysicalDeviceType(), row.deviceType);
        EXPECT_EQ(row.mapping->GetPhysicalDeviceName(), row.deviceName);
        // The numbers are written out, 1 for the keyboard and 2 for the mouse. The wheel mappings
        // count as mouse mappings.
        EXPECT_EQ(row.mappingType, row.deviceType == PhysicalDeviceType::Keyboard ? 1 : 2);
    }
    // Through the output-side base, which the controller parts hold.
    EXPECT_EQ(std::shared_ptr<ControllerButtonMapping>(key)->GetMappingType(), MAPPING_TYPE_KEYBOARD);
    // The pointer is converted to the base that describes the output, and the answer still has to
    // describe the input: a wheel mapping held as an axis direction mapping reports the mouse.
    EXPECT_EQ(std::shared_ptr<ControllerAxisDirectionMapping>(wheelAxis)->GetMappingType(), MAPPING_TYPE_MOUSE);
    EXPECT_EQ(std::make_shared<BareButtonMapping>()->GetMappingType(), MAPPING_TYPE_UNKNOWN);
    EXPECT_EQ(std::make_shared<BareButtonMapping>()->GetPhysicalInputName(), "Unknown");
}

TEST(MappingModel, LedColourSourceShowsAtOnceThenSaves) {
    RecordingLED led;
    // Off shows black and then saves. The saved colour is shown as 10,20,30 and then saved.
    // Switching to the game shows nothing by itself, so its only trace is the fifth entry, a save.
    led.SetColorSource(LED_COLOR_SOURCE_OFF);
    led.SetColorSource(LED_COLOR_SOURCE_SET);
    led.SetColorSource(LED_COLOR_SOURCE_GAME);
    EXPECT_EQ(led.mShown, (std::vector<std::string>{"0,0,0", "save", "10,20,30", "save", "save"}));

    // Only the list is cleared; the mapping still has the game as its source. The first new colour
    // is therefore saved without being shown, and appears once the source is switched.
    led.mShown.clear();
    led.SetSavedColor({1, 2, 3});
    led.SetColorSource(LED_COLOR_SOURCE_SET);
    led.SetSavedColor({4, 5, 6});
    EXPECT_EQ(led.mShown, (std::vector<std::string>{"save", "1,2,3", "save", "4,5,6", "save"}))
        << "a new saved colour shows only while it is the source";
    EXPECT_EQ(led.GetSavedColor().b, 6);
}

TEST(MappingModel, GyroSensitivityAndRumbleIntensities) {
    RecordingGyro gyro;
    EXPECT_EQ(gyro.GetSensitivityPercent(), 50);
    EXPECT_FALSE(gyro.SensitivityIsDefault());
    // The setter takes a percentage and stores a factor, so 70 becomes 0.7. Reading the percentage
    // back has to give 70 again, in spite of the rounding in a float.
    gyro.SetSensitivity(70);
    EXPECT_FLOAT_EQ(gyro.GetSensitivity(), 0.7f);
    EXPECT_EQ(gyro.GetSensitivityPercent(), 70);
    // What is saved must load again, and the factories take factors up to 1.
    gyro.SetSensitivity(150);
    EXPECT_EQ(gyro.GetSensitivity(), 1.0f);
    EXPECT_EQ(gyro.GetSensitivityPercent(), 100);
    gyro.ResetSensitivityToDefault();
    EXPECT_TRUE(gyro.SensitivityIsDefault());
    EXPECT_FLOAT_EQ(gyro.GetSensitivity(), 1.0f);
    // Three setter calls, three saves: 70, 150 and the reset. The reset saves too, although the
    // factor was already at 1 after the cap.
    EXPECT_EQ(gyro.mSaves, 3);

    RecordingRumble rumble;
    // The low motor was built with 20 and the high one with 50, so only the latter matches the
    // default.
    EXPECT_FALSE(rumble.LowFrequencyIntensityIsDefault());
    EXPECT_TRUE(rumble.HighFrequencyIntensityIsDefault());
    rumble.ResetLowFrequencyIntensityToDefault();
    // The list holds just the 50 from the reset. The 20 from the constructor went directly to the
    // base and never passed through the setter.
    EXPECT_EQ(rumble.mSet, std::vector<int>{50}) << "the reset goes through the mapping's own setter";
    EXPECT_TRUE(rumble.LowFrequencyIntensityIsDefault());
}
