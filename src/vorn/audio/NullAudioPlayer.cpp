/*
 * Stands in for a sound device: DoInit always succeeds, so Init fails only on a bad sample rate,
 * and played buffers are discarded.
 */
#include "vorn/audio/NullAudioPlayer.h"

#include <spdlog/spdlog.h>

namespace Vorn {

NullAudioPlayer::NullAudioPlayer(AudioSettings settings) : AudioPlayer(settings) {}

NullAudioPlayer::~NullAudioPlayer() {
    SPDLOG_TRACE("destruct Null audio player");
}

int32_t NullAudioPlayer::Buffered() {
    return GetDesiredBuffered();
}

bool NullAudioPlayer::DoInit() {
    return true;
}

void NullAudioPlayer::DoClose() {}

void NullAudioPlayer::DoPlay(const uint8_t*, size_t) {}

} // namespace Vorn
