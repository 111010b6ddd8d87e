/*
 * Exercises rumble, light and gyro on virtual SDL pads, from the game's motor calls and the
 * capture of a held button through to the settings file. A capture turns the pad whose button is
 * down into a mapping, writes a block of settings for it and stores its id under the port; a
 * reload goes the other way, from id to block to new mapping. What reaches a pad is checked in the
 * lists of requests the virtual pad keeps.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "FixedGyro.h"
#include "SDLPadFixture.h"
#include "support/Command.h"
#include "support/Files.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerGyro.h"
#include "vorn/controller/controldevice/controller/ControllerLED.h"
#include "vorn/controller/controldevice/controller/ControllerRumble.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerGyroMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerLEDMapping.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerRumbleMapping.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLLEDMapping.h"

using namespace Vorn;

class GyroRumbleLEDTest : public SDLPadFixture {
protected:
    // The engine's restart: a new context and deck over the same settings
    // file, the pads still plugged in, then the game's osContInit.
    void Restart() {
        // The old context goes first, so that the new deck takes its settings from the file.
        // Controllers, mappings and the gyro sensor of the old deck do not carry over; tests fetch
        // or set them again after this call.
        DestroyAllContexts();
        SDLPadFixture::SetUp();
        // SDL stays up between the two decks, so it announces no pads anew.
        Devices()->RefreshConnectedSDLGamepads();
        StartDeck();
    }

    // Whether the settings file holds what was set in memory only.
    bool FileHolds(const std::string& text) { return ReadFileBytes("input.json").find(text) != std::string::npos; }
};

TEST_F(GyroRumbleLEDTest, TheGameRumblesThePadThroughTheFirstStartDefaultsAndAgainAfterARestart) {
    VirtualPad pad("VPad");
    Watch();
    StartDeck();
    const auto rumble = mDeck->GetControllerByPort(0)->GetRumble();
    EXPECT_EQ(rumble->GetAllRumbleMappings().size(), 1u) << "keyboard, mouse and pad defaults share one id";
    // Reads the file a first start leaves: the pad gets a default for rumble only, while light and
    // gyro have neither an id nor a block. Sorting the items fixes the printed order.
    EXPECT_EQ(RunPython(R"(
import json
c = json.load(open("input.json"))["CVars"]["gSettings"]["Controllers"]
print(c["Port1"]["RumbleMappingIds"], sorted(c["RumbleMappings"]["P0"].items()))
print([k for k in ("LEDMappingIds", "Gyro") if k in c["Port1"]], "LEDMappings" in c, "GyroMappings" in c)
)"),
              "P0, [('HighFrequencyIntensity', 50), ('LowFrequencyIntensity', 50), ('RumbleMappingClass', "
              "'SDLRumbleMapping')]\n[] False False\n");

    OSPfs motor{};
    ASSERT_EQ(osMotorInit(nullptr, &motor, 0), 0);
    EXPECT_EQ(__osMotorAccess(&motor, 1), 0);
    EXPECT_EQ(__osMotorAccess(&motor, 0), 0);
    // Half of 65535 is 32767.5, cut to 32767 for both motors; stopping is a request of its own
    // with two zeros.
    EXPECT_EQ(pad.mRumbles, (std::vector<VirtualPad::Rumble>{{32767, 32767}, {0, 0}}));
    // Ports without rumble mappings, and handles naming no port, do nothing.
    OSPfs other{};
    osMotorInit(nullptr, &other, 2);
    __osMotorAccess(&other, 1);
    // Past the four ports, so the count of requests below must stay at 2.
    other.channel = 9;
    __osMotorAccess(&other, 1);
    EXPECT_EQ(pad.mRumbles.size(), 2u);

    // Intensities chosen in the editor are saved and come back.
    const auto mapping = rumble->GetAllRumbleMappings().at("P0");
    mapping->SetHighFrequencyIntensity(100);
    mapping->SaveToConfig();
    Restart();
    EXPECT_EQ(mDeck->GetControllerByPort(0)->GetRumble()->GetAllRumbleMappings().size(), 1u);
    // The handle from before the restart is used again without another osMotorInit. The low motor
    // is still at 50, giving 32767; the high one at 100 gives 65535.
    __osMotorAccess(&motor, 1);
    EXPECT_EQ(pad.mRumbles.back(), (VirtualPad::Rumble{32767, 65535}));
    __osMotorAccess(&motor, 0);
}

TEST_F(GyroRumbleLEDTest, RumbleListsAreCapturedClearedAndRebuilt) {
    VirtualPad pad("VPad");
    Watch();
    // StartDeck is not called here, so no defaults are given and the list begins empty.
    const auto rumble = mDeck->GetControllerByPort(0)->GetRumble();
    rumble->StartRumble();
    EXPECT_TRUE(pad.mRumbles.empty()) << "no mappings, no request";
    EXPECT_FALSE(rumble->AddRumbleMappingFromRawPress()) << "nothing held";
    EXPECT_FALSE(mDeck->GetControllerByPort(0)->HasConfig());
    // A capture looks for a button that is down, so the press has to be pumped into SDL's state
    // before the call.
    pad.Button(SDL_CONTROLLER_BUTTON_X, true);
    SDL_PumpEvents();
    ASSERT_TRUE(rumble->AddRumbleMappingFromRawPress());
    EXPECT_TRUE(mDeck->GetControllerByPort(0)->HasConfig());
    EXPECT_STREQ(Variables()->GetString("gSettings.Controllers.Port1.RumbleMappingIds", ""), "P0,");
    EXPECT_EQ(Variables()->GetInteger("gSettings.Controllers.RumbleMappings.P0.LowFrequencyIntensity", -1), 50);

    // Dropping the id keeps the block, so a hand-restored list rebuilds it.
    rumble->ClearRumbleMappingId("P0");
    EXPECT_EQ(Variables()->Get("gSettings.Controllers.Port1.RumbleMappingIds"), nullptr);
    Variables()->SetString("gSettings.Controllers.Port1.RumbleMappingIds", "P0,unknown,");
    rumble->ReloadAllMappingsFromConfig();
    EXPECT_EQ(rumble->GetAllRumbleMappings().size(), 1u) << "an id without a block is skipped";
    EXPECT_STREQ(Variables()->GetString("gSettings.Controllers.Port1.RumbleMappingIds", ""), "P0,")
        << "and taken out of the list, so it is not refused again at every start";
    EXPECT_TRUE(rumble->HasMappingsForPhysicalDeviceType(PhysicalDeviceType::SDLGamepad));

    // Neither an unknown id nor a device type without mappings removes anything. Unlike
    // ClearRumbleMappingId above, ClearRumbleMapping also erases the block, so listing the id by
    // hand could not bring the mapping back.
    rumble->ClearRumbleMapping("unknown");
    EXPECT_EQ(rumble->GetAllRumbleMappings().size(), 1u);
    rumble->ClearAllMappingsForDeviceType(PhysicalDeviceType::Keyboard);
    EXPECT_EQ(rumble->GetAllRumbleMappings().size(), 1u);
    rumble->ClearRumbleMapping("P0");
    EXPECT_TRUE(rumble->GetAllRumbleMappings().empty());
    EXPECT_EQ(Variables()->Get("gSettings.Controllers.Port1.RumbleMappingIds"), nullptr);
    EXPECT_EQ(Variables()->Get("gSettings.Controllers.RumbleMappings.P0.LowFrequencyIntensity"), nullptr);
    pad.Release();
}

TEST_F(GyroRumbleLEDTest, TheLightShowsWhatItsColourSourceSays) {
    VirtualPad pad("VPad");
    Watch();
    const auto led = mDeck->GetControllerByPort(0)->GetLED();
    EXPECT_FALSE(led->AddLEDMappingFromRawPress());
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    SDL_PumpEvents();
    ASSERT_TRUE(led->AddLEDMappingFromRawPress());
    pad.Release();
    EXPECT_STREQ(Variables()->GetString("gSettings.Controllers.Port1.LEDMappingIds", ""), "P0,");
    EXPECT_TRUE(mDeck->GetControllerByPort(0)->HasConfig());
    EXPECT_TRUE(pad.mLeds.empty()) << "a captured light starts off without being sent anything";

    // Off: black whatever the game asks.
    led->SetLEDColor({200, 0, 0});
    // The saved colour, from a block edited by hand and reloaded.
    led->GetAllLEDMappings().at("P0")->SetSavedColor({10, 20, 30});
    // Set directly as a variable, so the mapping in use does not follow it until the reload builds
    // a new one. The saved colour has to survive that reload, or the second request would not be
    // 10, 20, 30.
    Variables()->SetInteger("gSettings.Controllers.LEDMappings.P0.ColorSource", LED_COLOR_SOURCE_SET);
    led->ReloadAllMappingsFromConfig();
    led->SetLEDColor({200, 0, 0});
    // The game's colour.
    led->GetAllLEDMappings().at("P0")->SetColorSource(LED_COLOR_SOURCE_GAME);
    led->SetLEDColor({200, 0, 0});
    // Compared once for all three calls, so each SetLEDColor must send exactly one request, in
    // this order: black, saved colour, game colour.
    EXPECT_EQ(pad.mLeds, (std::vector<VirtualPad::Led>{{0, 0, 0}, {10, 20, 30}, {200, 0, 0}}));

    led->ClearAllMappings();
    EXPECT_TRUE(led->GetAllLEDMappings().empty());
    EXPECT_EQ(Variables()->Get("gSettings.Controllers.Port1.LEDMappingIds"), nullptr);
    EXPECT_EQ(Variables()->Get("gSettings.Controllers.LEDMappings.P0.ColorSource"), nullptr);
}

TEST_F(GyroRumbleLEDTest, GyroIsCapturedCalibratedAndReloadedWithTheSensitivityItWasGiven) {
    VirtualPad pad("VPad");
    Watch();
    const auto sensor = std::make_shared<FixedGyro>();
    // The sensor answers only for the instance ids it lists, so the pad counts as having a gyro
    // from here on. The pitch rate of 0.25 becomes the neutral value at capture, and 0.25 - 0.25
    // then reads 0.
    sensor->mPads.insert(pad.InstanceId());
    sensor->mRates[0] = 0.25f;
    sensor->mRates[1] = -0.5f;
    Devices()->SetGyroSensor(sensor);
    const auto gyro = mDeck->GetControllerByPort(0)->GetGyro();

    // Clearing a gyro that has no mapping writes nothing.
    Variables()->SetInteger("gProbe", 1);
    gyro->ClearGyroMapping();
    // The probe is in memory only, and a save would write it along with everything else, so its
    // absence from the file shows that nothing was saved.
    EXPECT_FALSE(FileHolds("gProbe"));

    EXPECT_FALSE(gyro->SetGyroMappingFromRawPress()) << "nothing held";
    EXPECT_FALSE(gyro->GetGyroMapping());
    pad.Button(SDL_CONTROLLER_BUTTON_Y, true);
    SDL_PumpEvents();
    ASSERT_TRUE(gyro->SetGyroMappingFromRawPress());
    pad.Release();
    EXPECT_TRUE(mDeck->GetControllerByPort(0)->HasConfig());
    EXPECT_STREQ(Variables()->GetString("gSettings.Controllers.Port1.Gyro.GyroMappingId", ""), "P0");
    const auto mapping = gyro->GetGyroMapping();
    ASSERT_TRUE(mapping);
    EXPECT_EQ(ReadPad().gyro_x, 0.0f) << "calibrated on capture";

    // Above 100 % is kept at 100, which the next start accepts; 53 % comes
    // back as 53 although 0.53 is 52.999996 in single precision.
    mapping->SetSensitivity(150);
    EXPECT_EQ(mapping->GetSensitivityPercent(), 100);
    EXPECT_EQ(mapping->GetSensitivity(), 1.0f);
    Restart();
    Devices()->SetGyroSensor(sensor);
    ASSERT_TRUE(mDeck->GetControllerByPort(0)->GetGyro()->GetGyroMapping());
    mDeck->GetControllerByPort(0)->GetGyro()->GetGyroMapping()->SetSensitivity(53);
    Restart();
    Devices()->SetGyroSensor(sensor);
    const auto reloaded = mDeck->GetControllerByPort(0)->GetGyro()->GetGyroMapping();
    ASSERT_TRUE(reloaded);
    // Cutting the fraction of 0.53 * 100 would give 52 here, so the percentage has to come back by
    // another way than truncation.
    EXPECT_EQ(reloaded->GetSensitivityPercent(), 53);
    sensor->mRates[0] = 1.25f;
    // The reading is the rate less neutral, times the sensitivity: (1.25 - 0.25) * 0.53 = 0.53.
    EXPECT_FLOAT_EQ(ReadPad().gyro_x, 0.53f) << "one above the neutral pitch of 0.25";

    // A block whose class no factory knows: no gyro after a start, and the
    // stored id stays.
    Variables()->SetString("gSettings.Controllers.GyroMappings.P0.GyroMappingClass", "FancyGyro");
    // Setting the variable changes memory only; without this save the restart would read the old
    // class from the file.
    Variables()->Save();
    Restart();
    EXPECT_FALSE(mDeck->GetControllerByPort(0)->GetGyro()->GetGyroMapping());
    // Keeping the id lets the mapping return once its class is known again, as the reload below
    // shows.
    EXPECT_STREQ(Variables()->GetString("gSettings.Controllers.Port1.Gyro.GyroMappingId", ""), "P0");
    EXPECT_EQ(ReadPad().gyro_x, 0.0f);

    // Clearing a gyro that has one erases its block and the id.
    Variables()->SetString("gSettings.Controllers.GyroMappings.P0.GyroMappingClass", "SDLGyroMapping");
    const auto restored = mDeck->GetControllerByPort(0)->GetGyro();
    // Needs no save or restart, because the reload reads the variables of the running context.
    restored->ReloadGyroMappingFromConfig();
    ASSERT_TRUE(restored->GetGyroMapping());
    restored->ClearGyroMapping();
    EXPECT_EQ(Variables()->Get("gSettings.Controllers.Port1.Gyro.GyroMappingId"), nullptr);
    EXPECT_EQ(Variables()->Get("gSettings.Controllers.GyroMappings.P0.Sensitivity"), nullptr);
}
