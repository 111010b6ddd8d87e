#include "vorn/audio/Audio.h"

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/config/Config.h"

namespace Vorn {

Audio::Audio(AudioSettings settings) : mAudioSettings(settings) {}

Audio::~Audio() {
    SPDLOG_TRACE("destruct audio");
}

void Audio::Init() {
    mConfig = ActiveConfig();
    mAvailableAudioBackends = std::make_shared<std::vector<AudioBackend>>(
        std::vector<AudioBackend>{AudioBackend::WASAPI, AudioBackend::SDL, AudioBackend::NUL});
    mAudioBackend = GetSavedAudioBackend();
    mAudioSettings.ChannelSetting = GetSavedAudioChannelsSetting();
}

AudioBackend Audio::GetSavedAudioBackend() {
    const std::string name = mConfig ? mConfig->GetString("Window.AudioBackend", "") : "";
    if (name == "wasapi") {
        return AudioBackend::WASAPI;
    }
    if (name == "sdl" || name == "pulse") {
        return AudioBackend::SDL;
    }
    if (name == "coreaudio") {
        return AudioBackend::COREAUDIO;
    }
    if (name == "null") {
        return AudioBackend::NUL;
    }
    SPDLOG_TRACE("Could not find AudioBackend matching value from config file ({}). Returning default AudioBackend.",
                 name);
    return AudioBackend::WASAPI;
}

AudioChannelsSetting Audio::GetSavedAudioChannelsSetting() {
    const int32_t saved = mConfig ? mConfig->GetInt("CVars.gAudioChannelsSetting", 3) : 3;
    switch (saved) {
    case 1:
        return audioMatrix51;
    case 2:
        return audioRaw51;
    default:
        return audioStereo;
    }
}

AudioBackend Audio::GetCurrentAudioBackend() {
    return mAudioBackend;
}

std::shared_ptr<std::vector<AudioBackend>> Audio::GetAvailableAudioBackends() {
    return mAvailableAudioBackends;
}

AudioChannelsSetting Audio::GetAudioChannels() {
    return mAudioSettings.ChannelSetting;
}

AudioSettings Audio::GetAudioSettings() {
    return mAudioSettings;
}

} // namespace Vorn
