#pragma once

#include "vorn/audio/AudioPlayer.h"

namespace Vorn {

// Queues the frames on an SDL audio device without a callback; SDL plays the
// queue on its own audio thread. Buffers that arrive while the queue holds
// kMaxQueuedFrames or more are dropped, so a stalled device cannot grow the
// queue without bound.
class SDLAudioPlayer final : public AudioPlayer {
public:
    static constexpr int32_t kMaxQueuedFrames = 6000;

    explicit SDLAudioPlayer(AudioSettings settings);
    ~SDLAudioPlayer() override;

    int32_t Buffered() override;

protected:
    bool DoInit() override;
    void DoClose() override;
    void DoPlay(const uint8_t* data, size_t bytes) override;

private:
    friend class SDLAudioPlayerTestAccess;

    uint32_t mDevice = 0; // 0 while no device is open
    int32_t mNumChannels = 2;
    // References this player holds on SDL's audio subsystem: one per
    // successful start-up, all given back at destruction.
    int32_t mAudioSubsystemRefs = 0;
};

} // namespace Vorn
