/*
 * C entry points to the active audio and its player. The buffer and playback calls need an
 * initialized player, while the channel queries need only an existing one; without it they return
 * fixed values or do nothing. The player is looked up again on each call, so a replaced one is
 * picked up by the next.
 */
#include "vorn/bridge/AudioPlayerBridge.h"

#include <memory>

#include "vorn/ActiveContext.h"
#include "vorn/audio/Audio.h"
#include "platform/crash/ExceptionFilter.h"

namespace {

// A copy of the player, so it outlives the call even if the call replaces it.
std::shared_ptr<Vorn::AudioPlayer> ActivePlayer() {
    const auto audio = Vorn::ActiveAudio();
    return audio ? audio->GetAudioPlayer() : nullptr;
}

// A player that exists but is not initialized counts as none, so buffer counts read 0 and frames
// are dropped.
std::shared_ptr<Vorn::AudioPlayer> StartedPlayer() {
    auto player = ActivePlayer();
    return player && player->IsInitialized() ? player : nullptr;
}

} // namespace

extern "C" {

int32_t AudioPlayerBuffered(void) {
    Platform::PrepareThreadForCrashes();
    const auto player = StartedPlayer();
    return player ? player->Buffered() : 0;
}

int32_t AudioPlayerGetDesiredBuffered(void) {
    Platform::PrepareThreadForCrashes();
    const auto player = StartedPlayer();
    return player ? player->GetDesiredBuffered() : 0;
}

void AudioPlayerPlayFrame(const uint8_t* data, size_t bytes) {
    Platform::PrepareThreadForCrashes();
    if (const auto player = StartedPlayer()) {
        player->Play(data, bytes);
    }
}

AudioChannelsSetting GetAudioChannels(void) {
    Platform::PrepareThreadForCrashes();
    const auto player = ActivePlayer();
    return player ? player->GetAudioChannels() : audioStereo;
}

// The fallback of 2 agrees with the audioStereo that GetAudioChannels returns without a player.
int32_t GetNumAudioChannels(void) {
    Platform::PrepareThreadForCrashes();
    const auto player = ActivePlayer();
    return player ? player->GetNumOutputChannels() : 2;
}

// Goes through the audio object and not the player, so it needs no player to exist here.
void SetAudioChannels(AudioChannelsSetting setting) {
    Platform::PrepareThreadForCrashes();
    if (const auto audio = Vorn::ActiveAudio()) {
        audio->SetAudioChannels(setting);
    }
}

} // extern "C"
