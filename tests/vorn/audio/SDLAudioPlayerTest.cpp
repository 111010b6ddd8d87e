#include "vorn/audio/SDLAudioPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include "support/ContextFixture.h"
#include "support/Files.h"
#include "support/ScratchFolder.h"
#include "support/LogCapture.h"
#include "vorn/audio/AudioTestSupport.h"
#include "vorn/audio/SoundMatrixDecoder.h"
#include "vorn/bridge/AudioPlayerBridge.h"

namespace Vorn {

class SDLAudioPlayerTestAccess {
public:
    static uint32_t Device(const SDLAudioPlayer& player) { return player.mDevice; }
};

} // namespace Vorn

namespace {

using Vorn::SDLAudioPlayer;
using PlayerAccess = Vorn::SDLAudioPlayerTestAccess;

Vorn::AudioSettings SdlPlayerSettings(AudioChannelsSetting channels) {
    Vorn::AudioSettings settings;
    settings.SampleRate = 48000;
    settings.SampleLength = 512;
    settings.ChannelSetting = channels;
    return settings;
}

// SDL's dummy driver plays the queue away in real time; paused, it keeps it.
TEST(SDLAudioPlayerTest, QueueCapWholeFramesAndDrain) {
    ScopedSdlAudioDriver driver("dummy");
    LogCapture log;
    SDLAudioPlayer player(SdlPlayerSettings(audioStereo));
    ASSERT_TRUE(player.Init()) << log.Text();
    EXPECT_TRUE(log.Contains("[info] SDL Audio initialized: 2 channels, 48000 Hz")) << log.Text();
    SDL_PauseAudioDevice(PlayerAccess::Device(player), 1);

    std::vector<int16_t> frames(2 * 5999, 100);
    player.Play(Bytes(frames), frames.size() * 2);
    EXPECT_EQ(player.Buffered(), 5999);
    frames.assign(2 * 4096, 200);
    player.Play(Bytes(frames), frames.size() * 2);
    EXPECT_EQ(player.Buffered(), 5999 + 4096) << "below the cap a buffer goes in whole, however large";
    player.Play(Bytes(frames), frames.size() * 2);
    EXPECT_EQ(player.Buffered(), 5999 + 4096) << "at the cap a buffer is dropped";

    // Six channels: frames of 12 bytes, and a partial frame never enters.
    ASSERT_TRUE(player.SetAudioChannels(audioRaw51));
    EXPECT_EQ(player.Buffered(), 0) << "reopening clears the queue";
    SDL_PauseAudioDevice(PlayerAccess::Device(player), 1);
    frames.assign(6 * 10 + 3, 300);
    player.Play(Bytes(frames), 6 * 10 * 2 + 5);
    EXPECT_EQ(SDL_GetQueuedAudioSize(PlayerAccess::Device(player)), 120u) << "only the ten whole frames";
    player.Play(Bytes(frames), 6 * 2 * 2);
    EXPECT_EQ(player.Buffered(), 12);

    SDL_PauseAudioDevice(PlayerAccess::Device(player), 0);
    EXPECT_TRUE(WaitFor([&] { return player.Buffered() == 0; })) << "the device plays the queue away";
}

// SDL's disk driver writes what the device plays into a file: after the
// leading silence, a known tone must come out in the right channels at the
// right level, through the runtime's exports as an engine calls them.
class SDLAudioDiskTest : public ContextFixture {
protected:
    struct Level {
        double db;
        double hz;
    };

    // Plays `frames` (interleaved, of the channel count the engine hands
    // over) through the exports with the saved channel setting, then returns
    // the recording's interleaved samples.
    std::vector<int16_t> Record(int channelSetting, const std::vector<int16_t>& samples) {
        ScopedSdlAudioDriver driver("disk", (mFolder.Path() / "out.raw").string());
        WriteFileBytes("test.json", R"({"Window": {"AudioBackend": "sdl"}, "CVars": {"gAudioChannelsSetting": )" +
                                        std::to_string(channelSetting) + "}}");
        Vorn::Context* context = MakeSettingsContext();
        EXPECT_TRUE(context->InitAudio(SdlPlayerSettings(audioStereo)));
        EXPECT_EQ(context->GetAudio()->GetCurrentAudioBackend(), Vorn::AudioBackend::SDL);

        AudioPlayerPlayFrame(Bytes(samples), samples.size() * 2);
        // Silence behind the tone pushes its end through the device.
        const std::vector<int16_t> silence(size_t(2048) * 6, 0);
        AudioPlayerPlayFrame(Bytes(silence), (GetAudioChannels() == audioRaw51 ? 6 : 2) * 2048 * 2);
        EXPECT_TRUE(WaitFor([] { return AudioPlayerBuffered() == 0; }));
        DestroyAllContexts(); // closes the device and the file
        return ReadRaw<int16_t>(mFolder.Path() / "out.raw");
    }

    // From the first sounding frame on, the recording holds `expected`.
    static void ExpectRecorded(const std::vector<int16_t>& recording, const std::vector<int16_t>& expected,
                               size_t channels) {
        size_t start = 0;
        while (start < recording.size() && recording[start] == 0) {
            start++;
        }
        start -= start % channels;
        ASSERT_GE(recording.size(), start + expected.size()) << "the recording ends early";
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recording.begin() + start))
            << "the frames come out as queued";
    }

    // Per channel, level and strongest frequency of the recording, measured
    // by Python from 50 ms after the sound starts, over 0.3 s.
    std::vector<Level> Measure(size_t channels) {
        int exitCode = 0;
        std::istringstream lines(RunAudioScript(
            "measure_channels.py",
            (mFolder.Path() / "out.raw").string() + " " + std::to_string(channels) + " 48000 0.05 0.3", &exitCode));
        EXPECT_EQ(exitCode, 0);
        std::vector<Level> levels(channels);
        for (size_t i = 0; i < channels; i++) {
            size_t channel = 0;
            std::string db;
            lines >> channel >> db >> levels[i].hz;
            levels[i].db = db == "-inf" ? -HUGE_VAL : std::stod(db);
        }
        return levels;
    }

    static std::vector<int16_t> Tones(size_t channels, const std::vector<double>& hz,
                                      const std::vector<double>& amplitude) {
        std::vector<int16_t> samples(size_t(48000 * 0.4) * channels);
        for (size_t f = 0; f < samples.size() / channels; f++) {
            for (size_t c = 0; c < channels; c++) {
                samples[f * channels + c] =
                    static_cast<int16_t>(std::lround(amplitude[c] * std::cos(2 * M_PI * hz[c] * f / 48000.0)));
            }
        }
        return samples;
    }

    static double DbOf(double amplitude) { return 20 * std::log10(amplitude / std::sqrt(2.0) / 32768); }
};

TEST_F(SDLAudioDiskTest, StereoTonesInTheirChannels) {
    const auto tones = Tones(2, {1000, 1500}, {16000, 4000});
    ExpectRecorded(Record(audioStereo, tones), tones, 2);
    const auto levels = Measure(2);
    EXPECT_NEAR(levels[0].db, DbOf(16000), 0.1);
    EXPECT_NEAR(levels[0].hz, 1000, 5);
    EXPECT_NEAR(levels[1].db, DbOf(4000), 0.1);
    EXPECT_NEAR(levels[1].hz, 1500, 5);
}

TEST_F(SDLAudioDiskTest, Raw51TonesInTheirChannels) {
    const std::vector<double> hz = {500, 700, 900, 100, 1300, 1700};
    const std::vector<double> amplitude = {16000, 12000, 9000, 7000, 5000, 3000};
    const auto tones = Tones(6, hz, amplitude);
    ExpectRecorded(Record(audioRaw51, tones), tones, 6);
    const auto levels = Measure(6);
    for (size_t c = 0; c < 6; c++) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(levels[c].db, DbOf(amplitude[c]), 0.1);
        EXPECT_NEAR(levels[c].hz, hz[c], 5);
    }
}

// A 1 kHz tone in the left input: the decoder spreads it over the front left
// (half level), centre (the mono mix), the surrounds (matrix weights) and
// nothing into the front right; the LFE takes almost nothing at 1 kHz.
TEST_F(SDLAudioDiskTest, Matrix51SpreadsTheLeftTone) {
    const auto tone = Tones(2, {1000, 0}, {16000, 0});
    const auto recording = Record(audioMatrix51, tone);
    Vorn::SoundMatrixDecoder decoder(48000);
    const auto [decoded, bytes] = decoder.Process(Bytes(tone), tone.size() * 2);
    std::vector<int16_t> expected(static_cast<size_t>(bytes) / 2);
    std::memcpy(expected.data(), decoded, static_cast<size_t>(bytes));
    ExpectRecorded(recording, expected, 6);

    const auto levels = Measure(6);
    const double in = DbOf(16000);
    EXPECT_NEAR(levels[0].db - in, 20 * std::log10(0.5), 0.05) << "front left";
    EXPECT_EQ(levels[1].db, -HUGE_VAL) << "front right";
    EXPECT_NEAR(levels[2].db - in, 20 * std::log10(0.35355338), 0.05) << "centre";
    EXPECT_LT(levels[3].db - in, -60) << "LFE";
    EXPECT_NEAR(levels[4].db - in, 20 * std::log10(0.4359), 0.05) << "left surround";
    EXPECT_NEAR(levels[5].db - in, 20 * std::log10(0.2449), 0.05) << "right surround";
    for (size_t c : {0, 2, 4, 5}) {
        EXPECT_NEAR(levels[c].hz, 1000, 5) << c;
    }
}

// Without a usable sound card ALSA writes its own lines to standard error
// while SDL probes it, which a user reads as a crash: they go to the log,
// and the player's start-up reports the failure with SDL's reason.
TEST(SDLAudioPlayerTest, AlsaKeepsItsNoiseOutOfTheTerminal) {
    ScopedSdlAudioDriver alsa("alsa");
    const char* previousCard = std::getenv("ALSA_CARD");
    const std::string savedCard = previousCard != nullptr ? previousCard : "";
    setenv("ALSA_CARD", "NoSuchCardHere", 1); // the default device then names a card no machine has
    ScratchFolder folder;
    LogCapture log;
    std::fflush(stderr);
    const int savedStderr = dup(2);
    const int file = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    bool started = true;
    {
        SDLAudioPlayer player(SdlPlayerSettings(audioStereo));
        started = player.Init();
    }
    std::fflush(stderr);
    dup2(savedStderr, 2);
    close(savedStderr);
    close(file);
    if (previousCard != nullptr) {
        setenv("ALSA_CARD", savedCard.c_str(), 1);
    } else {
        unsetenv("ALSA_CARD");
    }
    EXPECT_FALSE(started);
    const std::string terminal = ReadFileBytes("stderr.txt");
    EXPECT_EQ(terminal.find("ALSA lib"), std::string::npos) << terminal;
    EXPECT_TRUE(log.Contains("NoSuchCardHere")) << "ALSA's words reach the log: " << log.Text();
    EXPECT_TRUE(log.Contains("[error] SDL_OpenAudio error: ")) << log.Text();
}

} // namespace
