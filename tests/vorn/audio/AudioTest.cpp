#include "vorn/audio/Audio.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/ContextFixture.h"
#include "support/LogCapture.h"
#include "vorn/audio/AudioTestSupport.h"
#include "vorn/audio/NullAudioPlayer.h"
#include "vorn/audio/SDLAudioPlayer.h"
#include "vorn/bridge/AudioPlayerBridge.h"
#include "vorn/config/Config.h"

namespace {

class AudioTest : public ContextFixture {
protected:
    ScopedSdlAudioDriver mDriver{"dummy"};

    // A context with the settings file `json` and its audio started, as an
    // engine's start-up leaves it.
    static Vorn::Context* StartAudio(const std::string& file, const std::string& json,
                                     Vorn::AudioSettings settings = {}) {
        WriteFileBytes(file, json);
        Vorn::Context* context = MakeSettingsContext(file, file);
        EXPECT_TRUE(context->InitAudio(settings));
        return context;
    }

    static std::string PlayerKind(const std::shared_ptr<Vorn::AudioPlayer>& player) {
        if (std::dynamic_pointer_cast<Vorn::SDLAudioPlayer>(player)) {
            return "sdl";
        }
        if (std::dynamic_pointer_cast<Vorn::NullAudioPlayer>(player)) {
            return "null";
        }
        return "?";
    }
};

// "Window.AudioBackend" as saved, the backend chosen, the player that plays,
// and what the file says afterwards (read by Python's json, not ours).
TEST_F(AudioTest, SavedBackendChoosesThePlayerAndIsSavedBack) {
    struct Row {
        const char* saved; // nullptr: no key
        Vorn::AudioBackend backend;
        const char* player;
        const char* savedAfter;
        bool traceLine;
    };
    const std::vector<Row> rows = {
        {nullptr, Vorn::AudioBackend::SDL, "sdl", "sdl", true},
        {"sdl", Vorn::AudioBackend::SDL, "sdl", "sdl", false},
        {"pulse", Vorn::AudioBackend::SDL, "sdl", "sdl", false},
        {"coreaudio", Vorn::AudioBackend::COREAUDIO, "null", "coreaudio", false},
        {"null", Vorn::AudioBackend::NUL, "null", "null", false},
        // COM is not initialised on this thread: the WASAPI player cannot
        // start, and the null player plays for this run; the file keeps the choice.
        {"wasapi", Vorn::AudioBackend::NUL, "null", "wasapi", false},
        {"SDL", Vorn::AudioBackend::SDL, "sdl", "sdl", true},
    };
    std::string files;
    for (size_t i = 0; i < rows.size(); i++) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.saved ? row.saved : "(none)");
        LogCapture log;
        const std::string file = "row" + std::to_string(i) + ".json";
        const std::string json =
            row.saved ? std::string(R"({"Window": {"AudioBackend": ")") + row.saved + R"("}})" : "{}";
        Vorn::Context* context = StartAudio(file, json);
        const auto audio = context->GetAudio();
        EXPECT_EQ(audio->GetCurrentAudioBackend(), row.backend);
        EXPECT_EQ(PlayerKind(audio->GetAudioPlayer()), row.player);
        EXPECT_TRUE(audio->GetAudioPlayer()->IsInitialized());
        EXPECT_EQ(log.Contains("Could not find AudioBackend matching value from config file"), row.traceLine);
        DestroyAllContexts();
        files += " " + file;
    }
    int exitCode = 0;
    std::istringstream saved(CommandOutput(kSystemPython +
                                               " -c 'import json, sys\n"
                                               "for f in sys.argv[1:]: print(json.load(open(f))"
                                               "[\"Window\"][\"AudioBackend\"])'" +
                                               files,
                                           &exitCode));
    ASSERT_EQ(exitCode, 0);
    for (const Row& row : rows) {
        std::string name;
        saved >> name;
        EXPECT_EQ(name, row.savedAfter) << "saved as " << (row.saved ? row.saved : "(none)");
    }
}

// No device: the SDL player's start-up fails and the null player plays for
// this run only. The file keeps the user's choice, so the next start tries
// the device again; one warning says that sound is off and why.
TEST_F(AudioTest, DeviceThatDoesNotStartSilencesThisRunOnly) {
    {
        ScopedSdlAudioDriver noDevice("no-such-driver");
        LogCapture log;
        Vorn::Context* context = StartAudio("test.json", R"({"Window": {"AudioBackend": "sdl"}})");
        const auto audio = context->GetAudio();
        EXPECT_EQ(audio->GetCurrentAudioBackend(), Vorn::AudioBackend::NUL);
        EXPECT_EQ(PlayerKind(audio->GetAudioPlayer()), "null");
        EXPECT_TRUE(audio->GetAudioPlayer()->IsInitialized());
        EXPECT_TRUE(log.Contains("[error] SDL init error: ")) << log.Text();
        const std::string text = log.Text();
        EXPECT_EQ(text.find("Sound is off"), text.rfind("Sound is off")) << "one warning: " << text;
        EXPECT_TRUE(log.Contains("[warning] Sound is off: no sound device could be opened through sdl ("))
            << log.Text();
        EXPECT_TRUE(log.Contains("no-such-driver")) << "the reason is SDL's: " << log.Text();
        context->GetConfig()->Save();
        EXPECT_EQ(Vorn::Config("test.json").GetString("Window.AudioBackend"), "sdl");
        DestroyAllContexts();
    }
    // The device is back: the next start plays through it.
    LogCapture log;
    Vorn::Context* context = MakeSettingsContext("again", "test.json");
    ASSERT_TRUE(context->InitAudio({}));
    EXPECT_EQ(PlayerKind(context->GetAudio()->GetAudioPlayer()), "sdl");
    EXPECT_FALSE(log.Contains("Sound is off")) << log.Text();
}

// "CVars.gAudioChannelsSetting" wins over the engine's channel setting.
TEST_F(AudioTest, SavedChannelSetting) {
    struct Row {
        const char* saved; // the JSON value, nullptr: none
        AudioChannelsSetting expected;
        int32_t deviceChannels;
    };
    for (const Row& row : {Row{nullptr, audioStereo, 2}, Row{"0", audioStereo, 2}, Row{"1", audioMatrix51, 6},
                           Row{"2", audioRaw51, 6}, Row{"7", audioStereo, 2}}) {
        SCOPED_TRACE(row.saved ? row.saved : "(none)");
        const std::string cvars =
            row.saved ? std::string(R"(, "CVars": {"gAudioChannelsSetting": )") + row.saved + "}" : std::string();
        Vorn::AudioSettings settings;
        settings.ChannelSetting = audioRaw51; // what the engine asked for
        Vorn::Context* context =
            StartAudio("test.json", R"({"Window": {"AudioBackend": "sdl"})" + cvars + "}", settings);
        const auto audio = context->GetAudio();
        EXPECT_EQ(audio->GetAudioChannels(), row.expected);
        EXPECT_EQ(GetAudioChannels(), row.expected);
        EXPECT_EQ(GetNumAudioChannels(), row.deviceChannels);
        EXPECT_TRUE(audio->GetAudioPlayer()->IsInitialized()) << "the device reopened for the setting";
        DestroyAllContexts();
    }
}

TEST_F(AudioTest, ExportsWithoutAudioAndWithTheNullPlayer) {
    // No context at all, then a context without audio.
    for (int step = 0; step < 2; step++) {
        SCOPED_TRACE(step);
        if (step == 1) {
            MakeSettingsContext();
        }
        EXPECT_EQ(AudioPlayerBuffered(), 0);
        EXPECT_EQ(AudioPlayerGetDesiredBuffered(), 0);
        EXPECT_EQ(GetAudioChannels(), audioStereo);
        EXPECT_EQ(GetNumAudioChannels(), 2);
        const int16_t frame[2] = {1, 2};
        AudioPlayerPlayFrame(reinterpret_cast<const uint8_t*>(frame), sizeof(frame));
        SetAudioChannels(audioRaw51);
    }
    DestroyAllContexts();

    Vorn::AudioSettings settings;
    settings.DesiredBuffered = 1500;
    StartAudio("test.json", R"({"Window": {"AudioBackend": "null"}})", settings);
    EXPECT_EQ(AudioPlayerBuffered(), 1500);
    EXPECT_EQ(AudioPlayerGetDesiredBuffered(), 1500);
    SetAudioChannels(audioRaw51);
    EXPECT_EQ(GetAudioChannels(), audioRaw51);
    EXPECT_EQ(GetNumAudioChannels(), 6);
    SetAudioChannels(audioMatrix51);
    EXPECT_EQ(GetAudioChannels(), audioMatrix51);
    EXPECT_EQ(GetNumAudioChannels(), 6) << "six channels out while the engine still hands over two";
}

// A sample rate the device cannot take: every player fails to start, the
// null player included, and the sound calls see a stopped player.
TEST_F(AudioTest, SampleRateNotAboveZeroLeavesAStoppedNullPlayer) {
    Vorn::AudioSettings settings;
    settings.SampleRate = 0;
    Vorn::Context* context = StartAudio("test.json", R"({"Window": {"AudioBackend": "sdl"}})", settings);
    const auto audio = context->GetAudio();
    EXPECT_EQ(audio->GetCurrentAudioBackend(), Vorn::AudioBackend::NUL);
    EXPECT_FALSE(audio->GetAudioPlayer()->IsInitialized());
    EXPECT_EQ(AudioPlayerBuffered(), 0);
    EXPECT_EQ(AudioPlayerGetDesiredBuffered(), 0);
}

TEST(AudioExports, PlainNamesInTheSharedLibrary) {
    void* library = dlopen(QNZ_TEST_BIN_DIR "/libquenzel.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"AudioPlayerBuffered", "AudioPlayerGetDesiredBuffered", "AudioPlayerPlayFrame",
                             "GetAudioChannels", "GetNumAudioChannels", "SetAudioChannels"}) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    dlclose(library);
}

} // namespace
