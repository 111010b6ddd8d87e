#pragma once

#include <cstdint>
#include <vector>

namespace Sample {

// A sample engine's sound: a looped tune of four soft sine notes, made as it
// is needed and handed to the runtime's audio player. It is stereo: the first
// and third notes sound louder on the left, the second and fourth on the
// right, the quieter side at exactly half the level. The engine pumps it
// once a frame from its frame thread, which is also the thread of its sound
// calls, as the player asks.
class SampleSound {
public:
    // `notesHz`: the four notes of the tune, a quarter second each.
    explicit SampleSound(const float (&notesHz)[4]);

    // Tops the device's queue up to the level the player wants kept queued,
    // in the channel layout the player takes (six channels for raw 5.1,
    // otherwise two), at the player's sample rate.
    void Pump(int32_t sampleRate);
    uint64_t FramesPlayed() const { return mFrame; }

private:
    void Generate(int32_t frames, int32_t channels, int32_t sampleRate);

    float mNotesHz[4];
    uint64_t mFrame = 0; // frames of the tune played so far
    std::vector<int16_t> mBuffer;
};

} // namespace Sample
