#pragma once

#include "vorn/audio/AudioPlayer.h"

namespace Vorn {

// Plays nothing, and always reports the level the engine wants queued, so an
// engine that waits for the queue to drain below that level never waits.
class NullAudioPlayer final : public AudioPlayer {
public:
    explicit NullAudioPlayer(AudioSettings settings);
    ~NullAudioPlayer() override;

    int32_t Buffered() override;

protected:
    bool DoInit() override;
    void DoClose() override;
    void DoPlay(const uint8_t* data, size_t bytes) override;
};

} // namespace Vorn
