/*
 * Maps a backend to a newly made player; opening the device is left to the caller's later Init.
 */
#include "vorn/audio/AudioPlayerFactory.h"

#include "vorn/audio/NullAudioPlayer.h"
#include "vorn/audio/SDLAudioPlayer.h"
#include "vorn/audio/WasapiAudioPlayer.h"

namespace Vorn {

std::shared_ptr<AudioPlayer> CreateAudioPlayer(AudioBackend backend, AudioSettings settings) {
    switch (backend) {
    case AudioBackend::SDL:
        return std::make_shared<SDLAudioPlayer>(settings);
    case AudioBackend::WASAPI:
        return std::make_shared<WasapiAudioPlayer>(settings);
    // COREAUDIO lands here together with NUL, so choosing it gives silence.
    default:
        return std::make_shared<NullAudioPlayer>(settings);
    }
}

} // namespace Vorn
