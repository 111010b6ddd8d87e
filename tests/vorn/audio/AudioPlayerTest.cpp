/*
 * Tests how the base player routes buffers, reopens its device and refuses bad sample rates, using
 * a subclass that records calls instead of opening sound hardware. Play hands DoPlay either the
 * caller's bytes or, in matrix mode, the six-channel output of a decoder, and the tests compare
 * what arrived with the input or with a separate decoder's result. Init must come before matrix
 * playback, because it makes the decoder. The null player is checked at the end.
 */
#include "vorn/audio/AudioPlayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/LogCapture.h"
#include "vorn/audio/AudioTestSupport.h"
#include "vorn/audio/NullAudioPlayer.h"
#include "vorn/audio/SoundMatrixDecoder.h"

namespace {

// A player whose device only records what it is asked.
class RecordingPlayer : public Vorn::AudioPlayer {
public:
    using AudioPlayer::AudioPlayer;

    int32_t Buffered() override { return 0; }

    int mInits = 0;
    int mCloses = 0;
    int mChannelsAtOpen = 0;
    std::vector<uint8_t> mPlayed; // everything handed to the device, in order
    int mPlays = 0;

protected:
    bool DoInit() override {
        mInits++;
        // Read inside the hook, so the tests can tell that a new channel setting is already in
        // force when the device opens.
        mChannelsAtOpen = GetNumOutputChannels();
        return true;
    }
    void DoClose() override { mCloses++; }
    void DoPlay(const uint8_t* data, size_t bytes) override {
        mPlays++;
        // Replaces the previous buffer, so a comparison covers just the latest Play; mPlays tells
        // whether one arrived at all.
        mPlayed.assign(data, data + bytes);
    }
};

Vorn::AudioSettings Settings(AudioChannelsSetting channels, int32_t rate = 48000) {
    Vorn::AudioSettings settings;
    settings.SampleRate = rate;
    settings.ChannelSetting = channels;
    return settings;
}

// `samples` counts single values, not frames: 2 * 300 makes 300 stereo frames. The seed makes a
// failure repeatable, and the range of 20000 either way fits int16_t, so the cast loses nothing.
std::vector<int16_t> Noise(size_t samples, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-20000, 20000);
    std::vector<int16_t> out(samples);
    for (auto& s : out) {
        s = static_cast<int16_t>(sample(random));
    }
    return out;
}

// The reference for a player whose decoder has heard nothing yet. The output is copied into a
// vector, so it stays valid after the local decoder is gone.
std::vector<uint8_t> FreshDecode(int32_t rate, const std::vector<int16_t>& stereo) {
    Vorn::SoundMatrixDecoder decoder(rate);
    const auto [data, bytes] = decoder.Process(Bytes(stereo), stereo.size() * 2);
    return std::vector<uint8_t>(data, data + bytes);
}

TEST(AudioPlayerTest, ChannelChangesReopenTheDeviceAndRouteThroughTheDecoder) {
    RecordingPlayer player(Settings(audioStereo));
    ASSERT_TRUE(player.Init());
    EXPECT_EQ(player.mChannelsAtOpen, 2);

    EXPECT_TRUE(player.SetAudioChannels(audioStereo));
    EXPECT_EQ(player.mCloses, 0) << "the same setting leaves the device alone";
    EXPECT_EQ(player.mInits, 1);

    const auto stereo = Noise(2 * 300, 1);
    player.Play(Bytes(stereo), stereo.size() * 2);
    EXPECT_EQ(player.mPlayed, std::vector<uint8_t>(Bytes(stereo), Bytes(stereo) + stereo.size() * 2))
        << "stereo passes unchanged";

    ASSERT_TRUE(player.SetAudioChannels(audioMatrix51));
    EXPECT_EQ(player.mCloses, 1);
    EXPECT_EQ(player.mInits, 2);
    EXPECT_EQ(player.mChannelsAtOpen, 6);
    player.Play(Bytes(stereo), stereo.size() * 2);
    EXPECT_EQ(player.mPlayed, FreshDecode(48000, stereo)) << "the matrix setting decodes stereo to six channels";

    const auto six = Noise(6 * 100, 2);
    ASSERT_TRUE(player.SetAudioChannels(audioRaw51));
    EXPECT_EQ(player.mChannelsAtOpen, 6);
    player.Play(Bytes(six), six.size() * 2);
    EXPECT_EQ(player.mPlayed, std::vector<uint8_t>(Bytes(six), Bytes(six) + six.size() * 2)) << "raw 5.1 passes";

    // Back to the matrix: the decoder is a new one, its filters and delays
    // empty, not the one that decoded before.
    ASSERT_TRUE(player.SetAudioChannels(audioMatrix51));
    player.Play(Bytes(stereo), stereo.size() * 2);
    EXPECT_EQ(player.mPlayed, FreshDecode(48000, stereo));
    // Stereo to matrix, matrix to raw and raw to matrix make three closes: the device reopens even
    // between two settings that both use six channels.
    EXPECT_EQ(player.mCloses, 3);
}

TEST(AudioPlayerTest, MatrixWithoutDecoderDropsTheBuffer) {
    LogCapture log;
    RecordingPlayer player(Settings(audioMatrix51));
    const auto stereo = Noise(64, 3);
    player.Play(Bytes(stereo), stereo.size() * 2); // before Init made a decoder
    // Stereo bytes passed on undecoded would be read as six-channel frames, so DoPlay must not see
    // them.
    EXPECT_EQ(player.mPlays, 0);
    EXPECT_TRUE(log.Contains("[error] AudioPlayer: Matrix 5.1 mode enabled but SoundMatrixDecoder is not initialized"))
        << log.Text();
}

TEST(AudioPlayerTest, SampleRateNotAboveZeroFailsStartUp) {
    for (const int32_t rate : {0, -44100}) {
        SCOPED_TRACE(rate);
        LogCapture log;
        RecordingPlayer player(Settings(audioMatrix51, rate));
        EXPECT_FALSE(player.Init());
        EXPECT_FALSE(player.IsInitialized());
        EXPECT_EQ(player.mInits, 0) << "the device is never asked to open";
        EXPECT_TRUE(log.Contains("is not positive")) << log.Text();

        // Stereo needs no decoder, yet the same rate check stops it, and a later switch to matrix
        // must not start the player either.
        RecordingPlayer stereo(Settings(audioStereo, rate));
        EXPECT_FALSE(stereo.Init());
        EXPECT_FALSE(stereo.SetAudioChannels(audioMatrix51));
        EXPECT_FALSE(stereo.IsInitialized());

        // Once the engine fixes the rate, the next start-up works.
        player.SetSampleRate(32000);
        EXPECT_TRUE(player.Init());
    }
}

TEST(AudioPlayerTest, OutputChannelsPerSetting) {
    struct Row {
        int32_t setting;
        int32_t channels;
    };
    // The value 7 matches no named setting: it counts as two channels, while GetAudioChannels
    // still returns it unchanged.
    for (const Row& row : {Row{0, 2}, Row{1, 6}, Row{2, 6}, Row{7, 2}}) {
        SCOPED_TRACE(row.setting);
        RecordingPlayer player(Settings(static_cast<AudioChannelsSetting>(row.setting)));
        EXPECT_EQ(player.GetNumOutputChannels(), row.channels);
        EXPECT_EQ(player.GetAudioChannels(), row.setting);
    }
}

TEST(AudioPlayerTest, NullPlayerAlwaysReportsTheDesiredLevel) {
    Vorn::AudioSettings settings = Settings(audioMatrix51);
    settings.DesiredBuffered = 1234;
    Vorn::NullAudioPlayer player(settings);
    ASSERT_TRUE(player.Init());
    const auto stereo = Noise(2 * 100, 4);
    player.Play(Bytes(stereo), stereo.size() * 2);
    // The 100 frames just played do not add to the 1234.
    EXPECT_EQ(player.Buffered(), 1234);
    player.SetDesiredBuffered(99);
    EXPECT_EQ(player.Buffered(), 99);
}

} // namespace
