#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <SDL2/SDL.h>

#include "platform/wasapi/WasapiStandIn.h"
#include "vorn/audio/SDLAudioPlayer.h"
#include "vorn/audio/SoundMatrixDecoder.h"
#include "vorn/audio/WasapiAudioPlayer.h"

namespace Vorn {

class SDLAudioPlayerTestAccess {
public:
    static uint32_t Device(const SDLAudioPlayer& player) { return player.mDevice; }
};

} // namespace Vorn

// The stereo-to-5.1 decoder per frame, and the SDL and WASAPI players' cost
// for one 10 ms buffer as an engine hands it over.
namespace {

constexpr int32_t kRate = 48000;

std::vector<int16_t> Noise(size_t frames) {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> sample(-20000, 20000);
    std::vector<int16_t> stereo(frames * 2);
    for (auto& s : stereo) {
        s = static_cast<int16_t>(sample(random));
    }
    return stereo;
}

// 512-frame buffers, the size an engine's audio thread typically hands over.
void BM_MatrixDecoderPerFrame(benchmark::State& state) {
    const auto stereo = Noise(512);
    Vorn::SoundMatrixDecoder decoder(kRate);
    for (auto _ : state) {
        const auto out = decoder.Process(reinterpret_cast<const uint8_t*>(stereo.data()), stereo.size() * 2);
        benchmark::DoNotOptimize(out.first);
    }
    state.SetItemsProcessed(state.iterations() * 512);
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(state.iterations()) * 512, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatrixDecoderPerFrame);

// Play() of 480 frames (10 ms at 48 kHz) on SDL's dummy device, paused so
// that the queue holds still; it is emptied outside the timing before it
// reaches the player's cap, where buffers would be dropped unseen.
void PlayTenMilliseconds(benchmark::State& state, AudioChannelsSetting channels) {
    if (getenv("SDL_AUDIODRIVER") == nullptr) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    Vorn::AudioSettings settings;
    settings.SampleRate = kRate;
    settings.SampleLength = 512;
    settings.ChannelSetting = channels;
    Vorn::SDLAudioPlayer player(settings);
    if (!player.Init()) {
        state.SkipWithError("no SDL audio device");
        return;
    }
    const uint32_t device = Vorn::SDLAudioPlayerTestAccess::Device(player);
    SDL_PauseAudioDevice(device, 1);
    const auto stereo = Noise(480);
    for (auto _ : state) {
        player.Play(reinterpret_cast<const uint8_t*>(stereo.data()), stereo.size() * 2);
        if (player.Buffered() > Vorn::SDLAudioPlayer::kMaxQueuedFrames - 480) {
            state.PauseTiming();
            SDL_ClearQueuedAudio(device);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SdlPlayerStereo10ms(benchmark::State& state) {
    PlayTenMilliseconds(state, audioStereo);
}
BENCHMARK(BM_SdlPlayerStereo10ms);

void BM_SdlPlayerMatrix10ms(benchmark::State& state) {
    PlayTenMilliseconds(state, audioMatrix51);
}
BENCHMARK(BM_SdlPlayerMatrix10ms);

// Play() of 480 frames into the WASAPI player on the stand-in's manual clock,
// which moves 10 ms per call, so the stream drains as it does in real time:
// the player's lock and its three COM calls per buffer. Beside it the floor,
// a copy of the same bytes.
void BM_WasapiPlayerStereo10ms(benchmark::State& state) {
    namespace StandIn = Platform::WasapiStandIn;
    StandIn::Reset();
    StandIn::UseManualClock(true);
    StandIn::KeepRenderedBytes(false);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        Vorn::AudioSettings settings;
        settings.SampleRate = kRate;
        Vorn::WasapiAudioPlayer player(settings);
        if (!player.Init()) {
            state.SkipWithError("the WASAPI player did not start");
        }
        const auto stereo = Noise(480);
        for (auto _ : state) {
            player.Play(reinterpret_cast<const uint8_t*>(stereo.data()), stereo.size() * 2);
            StandIn::AdvanceClock(10'000'000);
        }
        state.SetItemsProcessed(state.iterations());
    }
    CoUninitialize();
    StandIn::Reset();
}
BENCHMARK(BM_WasapiPlayerStereo10ms);

void BM_CopyOf10msStereo(benchmark::State& state) {
    const auto stereo = Noise(480);
    std::vector<int16_t> out(stereo.size());
    for (auto _ : state) {
        std::memcpy(out.data(), stereo.data(), stereo.size() * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyOf10msStereo);

} // namespace
