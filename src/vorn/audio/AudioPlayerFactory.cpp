#include "vorn/audio/AudioPlayerFactory.h"

#include <spdlog/spdlog.h>

#include "vorn/audio/NullAudioPlayer.h"
#include "vorn/audio/SDLAudioPlayer.h"

namespace Vorn {

std::shared_ptr<AudioPlayer> CreateAudioPlayer(AudioBackend backend, AudioSettings settings) {
    switch (backend) {
    case AudioBackend::SDL:
        return std::make_shared<SDLAudioPlayer>(settings);
    case AudioBackend::WASAPI:
        // The WASAPI player is not part of this build yet: the backend stays
        // chosen (and saved) but plays nothing.
        SPDLOG_WARN("No WASAPI audio player in this build: playing through the null player");
        return std::make_shared<NullAudioPlayer>(settings);
    default:
        return std::make_shared<NullAudioPlayer>(settings);
    }
}

} // namespace Vorn
