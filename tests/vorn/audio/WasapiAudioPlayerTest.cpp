#include "vorn/audio/WasapiAudioPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/wasapi/WasapiStandIn.h"
#include "support/ContextFixture.h"
#include "support/LogCapture.h"
#include "vorn/audio/Audio.h"
#include "vorn/audio/AudioTestSupport.h"
#include "vorn/bridge/AudioPlayerBridge.h"
#include "vorn/config/Config.h"

namespace {

namespace StandIn = Platform::WasapiStandIn;
using Vorn::WasapiAudioPlayer;

constexpr int64_t kMillisecond = 1'000'000;

Vorn::AudioSettings WasapiPlayerSettings(AudioChannelsSetting channels = audioStereo, int32_t rate = 44100) {
    Vorn::AudioSettings settings;
    settings.SampleRate = rate;
    settings.DesiredBuffered = 2480;
    settings.ChannelSetting = channels;
    return settings;
}

// `frames` frames of `channels` channels whose samples count up from `first`,
// so that every frame written can be found again.
std::vector<int16_t> Ramp(size_t frames, int channels, int16_t first = 1) {
    std::vector<int16_t> samples(frames * channels);
    for (size_t i = 0; i < samples.size(); i++) {
        samples[i] = static_cast<int16_t>(first + i);
    }
    return samples;
}

void Play(WasapiAudioPlayer& player, const std::vector<int16_t>& samples) {
    player.Play(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2);
}

size_t RenderedFrames(int channels) {
    return StandIn::RenderedBytes().size() / (channels * 2);
}

// COM initialised on the test's thread, as an engine does before it starts
// its sound; the stand-in's default render device plays along a clock the
// test moves.
class WasapiAudioPlayerTest : public ContextFixture {
protected:
    void SetUp() override {
        StandIn::Reset();
        StandIn::UseManualClock(true);
        ASSERT_EQ(Platform::CoInitializeEx(nullptr, Platform::COINIT_MULTITHREADED), Platform::S_OK);
    }
    void TearDown() override {
        ContextFixture::TearDown();
        Platform::CoUninitialize();
        EXPECT_EQ(StandIn::LiveObjects(), 0) << "every COM object the players created is released";
        EXPECT_EQ(StandIn::RegisteredClients(), 0) << "no player is left registered for notices";
        StandIn::Reset();
    }
};

// The start threshold and the buffer: what each call writes, and whether the
// stream plays afterwards.
TEST_F(WasapiAudioPlayerTest, WritesWhatFitsAndStartsPastTheThreshold) {
    struct PlayStep {
        size_t frames;
        size_t written;
        bool started;
    };
    struct Row {
        const char* name;
        uint32_t bufferFrames; // 0: the 200 ms the player asks for
        std::vector<PlayStep> steps;
    };
    const std::vector<Row> rows = {
        {"2048 frames into a 1764-frame buffer holding 100", 1764, {{100, 100, false}, {2048, 1664, true}}},
        {"1000 frames, then 600", 0, {{1000, 1000, false}, {600, 600, true}}},
        {"1500 frames are not more than 1500", 0, {{1500, 1500, false}, {1, 1, true}}},
        {"a full buffer that is not started", 1764, {{1764, 1764, true}, {10, 0, true}}},
        // A buffer that cannot hold more than 1500 frames starts once full.
        {"a buffer below the threshold", 1000, {{1000, 1000, false}, {10, 0, true}}},
        {"no frames", 0, {{0, 0, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StandIn::Reset();
        StandIn::UseManualClock(true);
        StandIn::SetBufferFrames(row.bufferFrames);
        WasapiAudioPlayer player(WasapiPlayerSettings());
        ASSERT_TRUE(player.Init());
        std::string expected;
        int16_t next = 1;
        for (const PlayStep& step : row.steps) {
            const std::vector<int16_t> samples = Ramp(step.frames, 2, next);
            next = static_cast<int16_t>(next + samples.size());
            const size_t before = RenderedFrames(2);
            Play(player, samples);
            EXPECT_EQ(RenderedFrames(2) - before, step.written) << "after playing " << step.frames;
            EXPECT_EQ(StandIn::CountCalls("IAudioClient::Start"), step.started ? 1 : 0) << "after " << step.frames;
            expected.append(reinterpret_cast<const char*>(samples.data()), step.written * 4);
        }
        EXPECT_EQ(StandIn::RenderedBytes(), expected) << "the frames that fit, in order, the rest dropped";
        EXPECT_EQ(StandIn::CountCalls("IMMDevice::Activate"), 1) << "one set-up serves every call";
    }
}

// Playing drains the queue at the stream's rate; a partial frame never enters.
TEST_F(WasapiAudioPlayerTest, QueueDrainsAlongTheClock) {
    WasapiAudioPlayer player(WasapiPlayerSettings(audioStereo, 48000));
    ASSERT_TRUE(player.Init());
    EXPECT_EQ(StandIn::CountCalls("IMMDevice::Activate"), 0) << "the stream is set up on first use";
    EXPECT_EQ(player.Buffered(), 0);
    EXPECT_EQ(StandIn::CountCalls("IMMDevice::Activate"), 1);

    std::vector<int16_t> samples = Ramp(4800, 2);
    player.Play(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2 + 3);
    EXPECT_EQ(player.Buffered(), 4800);
    StandIn::AdvanceClock(10 * kMillisecond);
    EXPECT_EQ(player.Buffered(), 4800 - 480);
    StandIn::AdvanceClock(200 * kMillisecond);
    EXPECT_EQ(player.Buffered(), 0) << "run dry";
    // After running dry the device plays silence; new frames wait their turn.
    Play(player, Ramp(960, 2));
    StandIn::AdvanceClock(10 * kMillisecond);
    EXPECT_EQ(player.Buffered(), 480);

    const auto init = StandIn::Initializations();
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].shareMode, Platform::AUDCLNT_SHAREMODE_SHARED);
    EXPECT_EQ(init[0].streamFlags, 0x88000000u);
    EXPECT_EQ(init[0].bufferDuration, 2000000);
    EXPECT_EQ(init[0].periodicity, 0);
}

// Notices come on the system's thread; only a new default console render
// device makes the next call set the stream up again.
TEST_F(WasapiAudioPlayerTest, DefaultDeviceChangeSetsTheStreamUpAgain) {
    WasapiAudioPlayer player(WasapiPlayerSettings());
    ASSERT_TRUE(player.Init());
    Play(player, Ramp(2000, 2));
    ASSERT_EQ(StandIn::CountCalls("IAudioClient::Start"), 1);

    for (const auto& [flow, role] :
         {std::pair{Platform::eCapture, Platform::eConsole}, std::pair{Platform::eRender, Platform::eMultimedia},
          std::pair{Platform::eRender, Platform::eCommunications}}) {
        StandIn::NotifyDefaultDeviceChanged(flow, role);
        EXPECT_EQ(player.Buffered(), 2000);
        EXPECT_EQ(StandIn::CountCalls("IMMDevice::Activate"), 1) << "flow " << flow << ", role " << role;
    }

    StandIn::NotifyDefaultDeviceChanged(Platform::eRender, Platform::eConsole);
    EXPECT_EQ(player.Buffered(), 0) << "a new stream";
    EXPECT_EQ(StandIn::CountCalls("IMMDevice::Activate"), 2);

    // A device that really changes: the old stream is invalidated, and the
    // new one plays once it is past the threshold again.
    StandIn::ReplaceDefaultRenderDevice();
    Play(player, Ramp(1000, 2));
    EXPECT_EQ(StandIn::CountCalls("IMMDevice::Activate"), 3);
    EXPECT_EQ(StandIn::CountCalls("IAudioClient::Start"), 1) << "1000 frames do not start the new stream";
    Play(player, Ramp(1000, 2));
    EXPECT_EQ(StandIn::CountCalls("IAudioClient::Start"), 2);
    EXPECT_EQ(StandIn::Initializations().back().deviceId, StandIn::DefaultRenderDeviceId());
}

// The system's notices race the engine's calls. The notice never waits for
// the player, so the enumerator (which holds its own lock while it tells its
// clients) and the player cannot wait for each other; and no notice is lost:
// after the last one the stream is on the last device.
TEST_F(WasapiAudioPlayerTest, NoticesFromAnotherThreadWhilePlaying) {
    WasapiAudioPlayer player(WasapiPlayerSettings());
    ASSERT_TRUE(player.Init());
    std::atomic<bool> done{false};
    std::thread system([&] {
        for (int i = 0; i < 50; i++) {
            StandIn::ReplaceDefaultRenderDevice();
            StandIn::NotifyDefaultDeviceChanged(Platform::eRender, Platform::eConsole);
        }
        done = true;
    });
    const std::vector<int16_t> samples = Ramp(256, 2);
    int calls = 0;
    const bool finished = WaitFor([&] {
        Play(player, samples);
        player.Buffered();
        StandIn::AdvanceClock(kMillisecond);
        calls++;
        return done.load();
    });
    system.join();
    ASSERT_TRUE(finished) << "the player and the notices deadlocked";
    player.Buffered();
    EXPECT_EQ(StandIn::Initializations().back().deviceId, StandIn::DefaultRenderDeviceId());
    for (const auto& call : StandIn::Calls()) {
        if (call.method == "IMMDevice::Activate") {
            EXPECT_EQ(call.thread, std::this_thread::get_id()) << "set-up happens on the engine's thread only";
        }
    }
    EXPECT_GT(calls, 0);
}

// Without a default device nothing plays, the engine is told the queue is
// full enough, and the set-up is tried (and logged) at each call.
TEST_F(WasapiAudioPlayerTest, NoDefaultDevice) {
    StandIn::SetDefaultRenderDevicePresent(false);
    LogCapture log;
    WasapiAudioPlayer player(WasapiPlayerSettings());
    ASSERT_TRUE(player.Init()) << "the device is looked for on first use, not at start-up";
    EXPECT_EQ(player.Buffered(), 2480);
    EXPECT_EQ(player.Buffered(), 2480);
    Play(player, Ramp(2000, 2));
    int failures = 0;
    for (const std::string& line : log.Lines()) {
        failures += line.find("[error] WasapiAudioPlayer::SetupStream failed: HRESULT failure: 0x80070490") !=
                    std::string::npos;
    }
    EXPECT_EQ(failures, 3) << log.Text();
    EXPECT_TRUE(StandIn::RenderedBytes().empty());

    StandIn::SetDefaultRenderDevicePresent(true);
    EXPECT_EQ(player.Buffered(), 0) << "set up once a device is there";
}

// Failed calls inside playing and queue queries are caught and logged; the
// call's buffer is lost and the stream goes on.
TEST_F(WasapiAudioPlayerTest, FailedCallsAreLoggedAndSurvived) {
    LogCapture log;
    WasapiAudioPlayer player(WasapiPlayerSettings());
    ASSERT_TRUE(player.Init());
    EXPECT_EQ(player.Buffered(), 0);

    StandIn::FailNextCall("GetCurrentPadding", Platform::AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_EQ(player.Buffered(), 2480);
    EXPECT_TRUE(log.Contains("[error] WasapiAudioPlayer::Buffered failed: HRESULT failure: 0x88890004")) << log.Text();

    StandIn::FailNextCall("GetBuffer", Platform::AUDCLNT_E_BUFFER_TOO_LARGE);
    Play(player, Ramp(100, 2));
    EXPECT_TRUE(log.Contains("[error] WasapiAudioPlayer::DoPlay failed: HRESULT failure: 0x88890006")) << log.Text();
    EXPECT_EQ(player.Buffered(), 0) << "the buffer is lost";
    Play(player, Ramp(100, 2));
    EXPECT_EQ(player.Buffered(), 100);

    // A channel change closes the stream; its set-up fails once, then works.
    ASSERT_TRUE(player.SetAudioChannels(audioRaw51));
    StandIn::FailNextCall("Initialize", Platform::AUDCLNT_E_UNSUPPORTED_FORMAT);
    EXPECT_EQ(player.Buffered(), 2480);
    EXPECT_TRUE(log.Contains("[error] WasapiAudioPlayer::SetupStream failed: HRESULT failure: 0x88890008"))
        << log.Text();
    EXPECT_EQ(player.Buffered(), 0);
    EXPECT_EQ(StandIn::Initializations().back().format.size(), 40u) << "six channels: the extensible record";
}

// The format records handed to the audio client, written as the "fmt " chunk
// of a WAV file around the frames the stream played, as ffprobe reads them.
TEST_F(WasapiAudioPlayerTest, FormatRecordsAsFfprobeReadsThem) {
    struct Row {
        AudioChannelsSetting setting;
        int32_t rate;
        int channels; // handed over by the engine
        size_t recordBytes;
        const char* probe;
    };
    const std::vector<Row> rows = {
        // A plain PCM record names no speakers.
        {audioStereo, 44100, 2, 18, "codec_name=pcm_s16le|sample_rate=44100|channels=2|channel_layout=unknown|"},
        {audioRaw51, 48000, 6, 40, "codec_name=pcm_s16le|sample_rate=48000|channels=6|channel_layout=5.1|"},
        {audioMatrix51, 32000, 2, 40, "codec_name=pcm_s16le|sample_rate=32000|channels=6|channel_layout=5.1|"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.probe);
        StandIn::Reset();
        StandIn::UseManualClock(true);
        {
            WasapiAudioPlayer player(WasapiPlayerSettings(row.setting, row.rate));
            ASSERT_TRUE(player.Init());
            Play(player, Ramp(1000, row.channels));
        }
        const auto init = StandIn::Initializations();
        ASSERT_EQ(init.size(), 1u);
        const std::string& format = init[0].format;
        EXPECT_EQ(format.size(), row.recordBytes);
        const std::string data = StandIn::RenderedBytes();
        auto u32 = [](uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
        const std::string wav = "RIFF" + u32(static_cast<uint32_t>(4 + 8 + format.size() + 8 + data.size())) + "WAVE" +
                                "fmt " + u32(static_cast<uint32_t>(format.size())) + format + "data" +
                                u32(static_cast<uint32_t>(data.size())) + data;
        WriteFileBytes("stream.wav", wav);
        int exitCode = 0;
        const std::string probe = CommandOutput("ffprobe -v error -select_streams a:0 -show_entries "
                                                "stream=codec_name,sample_rate,channels,channel_layout "
                                                "-of compact=p=0:nk=0 stream.wav | tr -d '\\n'",
                                                &exitCode);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(probe + "|", row.probe);
    }
}

// The WASAPI backend through the runtime's audio front: it plays when COM is
// initialised, and without COM its start-up fails, the null player takes
// over, and the player that failed goes away without touching what it never
// created.
TEST_F(WasapiAudioPlayerTest, AsTheRuntimesBackend) {
    {
        LogCapture log;
        WriteFileBytes("com.json", R"({"Window": {"AudioBackend": "wasapi"}})");
        Vorn::Context* context = MakeSettingsContext("com.json", "com.json");
        ASSERT_TRUE(context->InitAudio(WasapiPlayerSettings()));
        EXPECT_EQ(context->GetAudio()->GetCurrentAudioBackend(), Vorn::AudioBackend::WASAPI);
        EXPECT_NE(std::dynamic_pointer_cast<WasapiAudioPlayer>(context->GetAudio()->GetAudioPlayer()), nullptr);
        const std::vector<int16_t> samples = Ramp(2000, 2);
        AudioPlayerPlayFrame(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2);
        EXPECT_EQ(AudioPlayerBuffered(), 2000);
        EXPECT_EQ(StandIn::RegisteredClients(), 1);
        DestroyAllContexts();
        EXPECT_EQ(Vorn::Config("com.json").GetString("Window.AudioBackend"), "wasapi");
    }

    // Another thread, where COM was never initialised.
    std::thread engine([this] {
        LogCapture log;
        WriteFileBytes("nocom.json", R"({"Window": {"AudioBackend": "wasapi"}})");
        Vorn::Context* context = MakeSettingsContext("nocom.json", "nocom.json");
        ASSERT_TRUE(context->InitAudio(WasapiPlayerSettings()));
        EXPECT_EQ(context->GetAudio()->GetCurrentAudioBackend(), Vorn::AudioBackend::NUL);
        EXPECT_TRUE(log.Contains("[error] WasapiAudioPlayer::DoInit failed: HRESULT failure: 0x800401F0"))
            << log.Text();
        EXPECT_TRUE(log.Contains("[warning] Sound is off: no sound device could be opened through wasapi (HRESULT "
                                 "failure: 0x800401F0)"))
            << log.Text();
        DestroyAllContexts();
        EXPECT_EQ(Vorn::Config("nocom.json").GetString("Window.AudioBackend"), "wasapi") << "only this run is silent";
    });
    engine.join();

    // A failed registration leaves nothing behind either.
    StandIn::FailNextCall("RegisterEndpointNotificationCallback", Platform::E_OUTOFMEMORY);
    WasapiAudioPlayer player(WasapiPlayerSettings());
    EXPECT_FALSE(player.Init());
    EXPECT_EQ(StandIn::LiveObjects(), 0) << "the enumerator is released at once";
    EXPECT_TRUE(player.Init()) << "the next start-up begins afresh";
}

// The player as the enumerator's notification client: COM's identity rules,
// and a count that never deletes the player.
TEST_F(WasapiAudioPlayerTest, NotificationClientInterfaces) {
    WasapiAudioPlayer player(WasapiPlayerSettings());
    Platform::IMMNotificationClient* client = &player;
    for (const auto& [iid, result] : {std::pair{Platform::IID_IUnknown, Platform::S_OK},
                                      std::pair{Platform::IID_IMMNotificationClient, Platform::S_OK},
                                      std::pair{Platform::IID_IAudioClient, Platform::E_NOINTERFACE}}) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(client->QueryInterface(iid, &object), result);
        EXPECT_EQ(object, result == Platform::S_OK ? static_cast<void*>(client) : nullptr);
    }
    EXPECT_EQ(client->QueryInterface(Platform::IID_IUnknown, nullptr), Platform::E_POINTER);
    EXPECT_EQ(client->AddRef(), 4u) << "1 at construction and 2 handed out";
    EXPECT_EQ(client->Release(), 3u);
    for (int i = 0; i < 3; i++) {
        client->Release();
    }
    EXPECT_EQ(client->OnDeviceAdded(L"x"), Platform::S_OK) << "a count at 0 leaves the player alive";
}

// Outside tests a real SDL device drains the stream: with SDL's disk driver
// the frames reach the driver's file in order.
TEST_F(WasapiAudioPlayerTest, RealDevicePlaysTheStream) {
    const std::string file = (mFolder.Path() / "wasapi-disk.raw").string();
    ScopedSdlAudioDriver driver("disk", file);
    StandIn::UseManualClock(false);
    const std::vector<int16_t> samples = Ramp(4800, 2, 1);
    {
        WasapiAudioPlayer player(WasapiPlayerSettings(audioStereo, 48000));
        ASSERT_TRUE(player.Init());
        Play(player, samples);
        EXPECT_EQ(StandIn::CountCalls("IAudioClient::Start"), 1);
        ASSERT_TRUE(WaitFor([&] { return player.Buffered() == 0; })) << "the device does not drain the stream";
        // The driver takes the last chunk from the queue before it writes it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::vector<int16_t> played = ReadRaw<int16_t>(file);
    size_t start = 0;
    while (start < played.size() && played[start] == 0) {
        start++;
    }
    ASSERT_GE(played.size() - start, samples.size()) << "the device played " << played.size() << " samples";
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), played.begin() + static_cast<ptrdiff_t>(start)));
}

} // namespace
