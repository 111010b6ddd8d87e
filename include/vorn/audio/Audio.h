#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/Export.h"
#include "vorn/audio/AudioPlayer.h"
#include "vorn/audio/AudioSettings.h"

namespace Vorn {

class Config;

// The audio front of a context: the backends this system offers, the backend
// chosen in the settings file, the one player that talks to the device, and
// the channel setting. A shared context uses the first context's audio, so
// both engines play through one player with the first engine's settings.
// Changing the backend or the channel setting closes and reopens the device:
// do it on the thread that plays the sound.
class QNZ_API Audio {
public:
    explicit Audio(AudioSettings settings);
    ~Audio();

    // Takes the active context's settings file, offers the backends, starts
    // the player of the backend saved under "Window.AudioBackend" and applies
    // the channel setting saved as "CVars.gAudioChannelsSetting".
    void Init();

    // Null until Init.
    std::shared_ptr<AudioPlayer> GetAudioPlayer();
    AudioBackend GetCurrentAudioBackend();
    std::shared_ptr<std::vector<AudioBackend>> GetAvailableAudioBackends();
    AudioChannelsSetting GetAudioChannels();
    // The engine's settings as this audio keeps them, with the current
    // channel setting.
    AudioSettings GetAudioSettings();

    // Reopens the player's device for the new setting; nothing when it does
    // not change. Not written to the settings file.
    void SetAudioChannels(AudioChannelsSetting setting);
    // Saves the backend's name under "Window.AudioBackend" and replaces the
    // player by a new one for it. When that player's device does not start,
    // the null player takes over for this run (one warning says why) and the
    // saved name stays the one asked for.
    void SetCurrentAudioBackend(AudioBackend backend);

protected:
    AudioBackend GetSavedAudioBackend();
    AudioChannelsSetting GetSavedAudioChannelsSetting();
    void InitAudioPlayer();

private:
    std::shared_ptr<AudioPlayer> mAudioPlayer;
    AudioBackend mAudioBackend = AudioBackend::WASAPI;
    AudioSettings mAudioSettings;
    std::shared_ptr<std::vector<AudioBackend>> mAvailableAudioBackends;
    std::shared_ptr<Config> mConfig;
};

} // namespace Vorn
