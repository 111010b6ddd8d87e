/*
 * Checks that a window and the audio part work from the active context's settings. Each test needs
 * the fixture's context before it builds the part. The window test saves into the settings and
 * reads them back; the audio test seeds the settings file, builds one Audio from it, then changes
 * the settings in memory and builds another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/ContextFixture.h"
#include "vorn/audio/Audio.h"
#include "vorn/config/Config.h"

namespace {

class NeighbourPartsTest : public ContextFixture {};

} // namespace

TEST_F(NeighbourPartsTest, WindowSavesFullScreenSizeOnly) {
    MakeSettingsContext();
    // Claims to be full screen so that the save takes that path; the 640 by 480 checked below
    // comes from TestWindow.
    struct FullscreenWindow : TestWindow {
        bool IsFullscreen() override { return true; }
    };
    auto config = Vorn::Context::GetRawInstance()->GetConfig();
    // Differs from the window's own 640, so a save that also wrote the windowed size would show.
    config->SetInt("Window.Width", 320);
    FullscreenWindow window;
    EXPECT_EQ(window.GetConfig(), config) << "the window takes the active context's settings";
    window.SaveWindowToConfig();
    EXPECT_TRUE(config->GetBool("Window.Fullscreen.Enabled", false));
    EXPECT_EQ(config->GetInt("Window.Fullscreen.Width", 0), 640);
    EXPECT_EQ(config->GetInt("Window.Fullscreen.Height", 0), 480);
    EXPECT_EQ(config->GetInt("Window.Width", 0), 320) << "the windowed size stays as it was";
    // 99 is the fallback given for an absent key, so getting it back proves that the save left the
    // key out.
    EXPECT_EQ(config->GetInt("Window.PositionX", 99), 99) << "no position is written";
}

TEST_F(NeighbourPartsTest, AudioReadsItsSavedChoices) {
    // Has to be written before the context is made, because the settings are loaded from it then.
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
    // A stored 1 selected audioMatrix51 above; a stored 3 ends as audioStereo.
    Vorn::Context::GetRawInstance()->GetConfig()->SetInt("CVars.gAudioChannelsSetting", 3);
    Vorn::Audio fallback(settings);
    fallback.Init();
    EXPECT_EQ(fallback.GetCurrentAudioBackend(), Vorn::AudioBackend::SDL)
        << "an unknown name gives this build's default";
    EXPECT_EQ(fallback.GetAudioChannels(), audioStereo);
}
