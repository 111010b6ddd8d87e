#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/Export.h"

namespace Vorn {

class Config;

// 0 stereo, 1 5.1 through the matrix decoder, 2 5.1 delivered by the engine.
enum AudioChannelsSetting : int32_t { audioStereo = 0, audioMatrix51 = 1, audioRaw51 = 2 };

// 0 WASAPI, 1 SDL, 2 Core Audio (accepted from the settings, plays nothing), 3 none.
enum class AudioBackend : int32_t { WASAPI = 0, SDL = 1, COREAUDIO = 2, NUL = 3 };

struct AudioSettings {
    int32_t SampleRate = 44100;
    int32_t SampleLength = 1024;
    int32_t DesiredBuffered = 2480;
    AudioChannelsSetting ChannelSetting = audioStereo;
};

// The audio front of a context: the backends offered, the backend chosen in
// the settings and the channel setting. A shared context uses the first
// context's audio.
class QNZ_API Audio {
public:
    explicit Audio(AudioSettings settings);
    ~Audio();

    // Offers the backends, takes the one saved under "Window.AudioBackend"
    // and the channel setting saved as "CVars.gAudioChannelsSetting".
    void Init();

    AudioBackend GetCurrentAudioBackend();
    std::shared_ptr<std::vector<AudioBackend>> GetAvailableAudioBackends();
    AudioChannelsSetting GetAudioChannels();
    AudioSettings GetAudioSettings();

protected:
    AudioBackend GetSavedAudioBackend();
    AudioChannelsSetting GetSavedAudioChannelsSetting();

private:
    AudioBackend mAudioBackend = AudioBackend::WASAPI;
    AudioSettings mAudioSettings;
    std::shared_ptr<std::vector<AudioBackend>> mAvailableAudioBackends;
    std::shared_ptr<Config> mConfig;
};

} // namespace Vorn
