#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/ContextFixture.h"
#include "vorn/audio/Audio.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldeck/ControlPort.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerRumble.h"

namespace {

// A controller that presses A on chosen frames.
class ScriptedController : public QNZ::Controller {
public:
    explicit ScriptedController(uint8_t port) : QNZ::Controller(port, {}) {}
    std::vector<int> mPressedFrames;
    int mFrame = 0;

protected:
    OSContPad BuildPad() override {
        OSContPad pad{};
        const int frame = mFrame++;
        for (const int pressed : mPressedFrames) {
            if (pressed == frame) {
                pad.button = 0x8000;
                pad.stick_x = 85;
                pad.gyro_y = 0.5f;
            }
        }
        return pad;
    }
};

class TestDeck : public QNZ::ControlDeck {
public:
    void Connect(uint8_t port, std::shared_ptr<Vorn::ControlDevice> device) { mPorts[port]->Connect(device); }
};

class CountingRumble : public Vorn::ControllerRumbleMapping {
public:
    std::string GetRumbleMappingId() override { return "P0-SDL"; }
    void StartRumble() override { mStarts++; }
    void StopRumble() override { mStops++; }
    int mStarts = 0;
    int mStops = 0;
};

class NeighbourPartsTest : public ContextFixture {};

} // namespace

TEST_F(NeighbourPartsTest, DeckHasFourPortsAndReportsPortOneAtInit) {
    MakeSettingsContext();
    QNZ::ControlDeck deck;
    for (uint8_t port = 0; port < 4; port++) {
        ASSERT_TRUE(deck.GetControllerByPort(port)) << int(port);
        EXPECT_EQ(deck.GetControllerByPort(port)->GetPortIndex(), port);
    }
    EXPECT_FALSE(deck.GetControllerByPort(4)) << "ports outside 0 to 3 hold nothing";

    uint8_t bits = 0x0E;
    deck.Init(&bits);
    EXPECT_EQ(bits & 1, 1);
    auto cvars = Vorn::Context::GetRawInstance()->GetConsoleVariables();
    EXPECT_EQ(cvars->GetInteger("gSettings.Controllers.Port1.HasConfig", 0), 1) << "first start: port 1 gets defaults";
    EXPECT_EQ(cvars->Get("gSettings.Controllers.Port2.HasConfig"), nullptr);
    EXPECT_TRUE(deck.GetControllerByPort(0)->HasConfig());
    EXPECT_FALSE(deck.GetControllerByPort(1)->HasConfig());
}

TEST_F(NeighbourPartsTest, BlockedInputLeavesPadsZeroAndPausesTheHistory) {
    MakeSettingsContext();
    TestDeck deck;
    auto controller = std::make_shared<ScriptedController>(0);
    controller->mPressedFrames = {0};
    deck.Connect(0, controller);
    OSContPad pads[4];

    deck.BlockGameInput(7);
    deck.BlockGameInput(7);
    std::memset(pads, 0, sizeof(pads));
    deck.WriteToPad(pads);
    EXPECT_EQ(pads[0].button, 0u);
    EXPECT_EQ(controller->mFrame, 0) << "no controller runs while blocked";
    EXPECT_EQ(deck.GetPads(), nullptr);
    EXPECT_TRUE(deck.GamepadGameInputBlocked());

    deck.UnblockGameInput(7);
    EXPECT_FALSE(deck.KeyboardGameInputBlocked()) << "one unblock undoes any number of blocks";
    std::memset(pads, 0, sizeof(pads));
    deck.WriteToPad(pads);
    EXPECT_EQ(deck.GetPads(), pads);
    EXPECT_EQ(pads[0].button, 0x8000u);
    EXPECT_EQ(pads[0].stick_x, 85);
    EXPECT_FLOAT_EQ(pads[0].gyro_y, 0.5f);
    EXPECT_EQ(pads[1].button, 0u);
}

TEST_F(NeighbourPartsTest, SimulatedLagDelaysThePad) {
    MakeSettingsContext();
    auto cvars = Vorn::Context::GetRawInstance()->GetConsoleVariables();
    struct Case {
        int lag;
        int pressed;
        int seen;
    };
    const Case cases[] = {{0, 3, 3}, {2, 10, 12}, {10, 8, 14}, {-1, 8, 14}};
    for (const auto& c : cases) {
        cvars->SetInteger("gSettings.SimulatedInputLag", c.lag);
        TestDeck deck;
        auto controller = std::make_shared<ScriptedController>(0);
        controller->mPressedFrames = {c.pressed};
        deck.Connect(0, controller);
        int seenOn = -1;
        for (int frame = 0; frame < 20; frame++) {
            OSContPad pads[4];
            std::memset(pads, 0, sizeof(pads));
            deck.WriteToPad(pads);
            if (pads[0].button == 0x8000u) {
                EXPECT_EQ(seenOn, -1) << "seen once only, lag " << c.lag;
                seenOn = frame;
            }
        }
        EXPECT_EQ(seenOn, c.seen) << "lag " << c.lag;
    }
}

TEST_F(NeighbourPartsTest, RumbleReachesEveryMappingOfThePort) {
    MakeSettingsContext();
    QNZ::ControlDeck deck;
    auto mapping = std::make_shared<CountingRumble>();
    deck.GetControllerByPort(0)->GetRumble()->AddRumbleMapping(mapping);
    deck.GetControllerByPort(0)->GetRumble()->StartRumble();
    deck.GetControllerByPort(0)->GetRumble()->StopRumble();
    deck.GetControllerByPort(1)->GetRumble()->StartRumble();
    EXPECT_EQ(mapping->mStarts, 1);
    EXPECT_EQ(mapping->mStops, 1);
}

TEST_F(NeighbourPartsTest, WindowSavesFullScreenSizeOnly) {
    MakeSettingsContext();
    struct FullscreenWindow : FakeWindow {
        bool IsFullscreen() override { return true; }
    };
    auto config = Vorn::Context::GetRawInstance()->GetConfig();
    config->SetInt("Window.Width", 320);
    FullscreenWindow window;
    EXPECT_EQ(window.GetConfig(), config) << "the window takes the active context's settings";
    window.SaveWindowToConfig();
    EXPECT_TRUE(config->GetBool("Window.Fullscreen.Enabled", false));
    EXPECT_EQ(config->GetInt("Window.Fullscreen.Width", 0), 640);
    EXPECT_EQ(config->GetInt("Window.Fullscreen.Height", 0), 480);
    EXPECT_EQ(config->GetInt("Window.Width", 0), 320) << "the windowed size stays as it was";
    EXPECT_EQ(config->GetInt("Window.PositionX", 99), 99) << "no position is written";
}

TEST_F(NeighbourPartsTest, AudioReadsItsSavedChoices) {
    WriteFileBytes("test.json", R"({"Window": {"AudioBackend": "sdl"}, "CVars": {"gAudioChannelsSetting": 1}})");
    MakeSettingsContext();
    Vorn::AudioSettings settings;
    settings.SampleRate = 32000;
    auto audio = std::make_unique<Vorn::Audio>(settings);
    audio->Init();
    EXPECT_EQ(audio->GetCurrentAudioBackend(), Vorn::AudioBackend::SDL);
    EXPECT_EQ(audio->GetAudioChannels(), audioMatrix51);
    EXPECT_EQ(audio->GetAudioSettings().SampleRate, 32000);
    ASSERT_TRUE(audio->GetAvailableAudioBackends());
    EXPECT_EQ(*audio->GetAvailableAudioBackends(),
              (std::vector<Vorn::AudioBackend>{Vorn::AudioBackend::WASAPI, Vorn::AudioBackend::SDL,
                                               Vorn::AudioBackend::NUL}));
    audio.reset(); // one device at a time

    Vorn::Context::GetRawInstance()->GetConfig()->SetString("Window.AudioBackend", "bogus");
    Vorn::Context::GetRawInstance()->GetConfig()->SetInt("CVars.gAudioChannelsSetting", 3);
    Vorn::Audio fallback(settings);
    fallback.Init();
    EXPECT_EQ(fallback.GetCurrentAudioBackend(), Vorn::AudioBackend::SDL)
        << "an unknown name gives this build's default";
    EXPECT_EQ(fallback.GetAudioChannels(), audioStereo);
}
