#include "SampleSound.h"

#include <algorithm>
#include <cmath>

#include "vorn/bridge/AudioPlayerBridge.h"

namespace Sample {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kNoteSeconds = 0.25;
constexpr double kAmplitude = 6000; // well below full scale: a background tune
constexpr double kEdgeSeconds = 0.01;
// The tune walks between the speakers: the first and third notes lean left,
// the second and fourth right, the far side at half the level.
constexpr double kFarSide = 0.5;
// More than this many frames in one call would only mean the queue ran dry
// for long; the rest of the gap stays silent.
constexpr int32_t kMaxFramesPerPump = 8192;

} // namespace

SampleSound::SampleSound(const float (&notesHz)[4]) {
    std::copy(std::begin(notesHz), std::end(notesHz), mNotesHz);
}

void SampleSound::Pump(int32_t sampleRate) {
    const int32_t desired = AudioPlayerGetDesiredBuffered();
    const int32_t queued = AudioPlayerBuffered();
    if (sampleRate <= 0 || desired <= 0 || queued >= desired) {
        return;
    }
    const int32_t frames = std::min(desired - queued, kMaxFramesPerPump);
    const int32_t channels = GetAudioChannels() == audioRaw51 ? 6 : 2;
    Generate(frames, channels, sampleRate);
    AudioPlayerPlayFrame(reinterpret_cast<const uint8_t*>(mBuffer.data()), mBuffer.size() * sizeof(int16_t));
}

void SampleSound::Generate(int32_t frames, int32_t channels, int32_t sampleRate) {
    const auto noteFrames = static_cast<uint64_t>(kNoteSeconds * sampleRate);
    mBuffer.assign(static_cast<size_t>(frames) * channels, 0);
    for (int32_t i = 0; i < frames; i++, mFrame++) {
        const uint64_t note = (mFrame / noteFrames) % 4;
        const double t = double(mFrame % noteFrames) / sampleRate;
        // Each note starts at phase 0 and fades in and out, so the joins do not click.
        const double edge = std::min({1.0, t / kEdgeSeconds, (kNoteSeconds - t) / kEdgeSeconds});
        const double envelope = std::max(0.0, edge) * std::exp(-3.0 * t / kNoteSeconds);
        const double sample = kAmplitude * envelope * std::sin(kTwoPi * mNotesHz[note] * t);
        const bool leansLeft = note % 2 == 0;
        // Front left and right; in six channels the rest stay silent.
        mBuffer[static_cast<size_t>(i) * channels] =
            static_cast<int16_t>(std::lround(sample * (leansLeft ? 1.0 : kFarSide)));
        mBuffer[static_cast<size_t>(i) * channels + 1] =
            static_cast<int16_t>(std::lround(sample * (leansLeft ? kFarSide : 1.0)));
    }
}

} // namespace Sample
