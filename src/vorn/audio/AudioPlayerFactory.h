#pragma once

#include <memory>

#include "vorn/audio/AudioPlayer.h"

namespace Vorn {

// The one place that names the concrete players: a new, not yet initialised
// player for the backend, holding a copy of the settings.
std::shared_ptr<AudioPlayer> CreateAudioPlayer(AudioBackend backend, AudioSettings settings);

} // namespace Vorn
