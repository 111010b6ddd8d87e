#include "vorn/audio/Audio.h"

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/audio/AudioPlayerFactory.h"
#include "vorn/config/Config.h"

namespace Vorn {

namespace {

constexpr const char* kBackendKey = "Window.AudioBackend";
constexpr const char* kChannelsKey = "CVars.gAudioChannelsSetting";

#if defined(_WIN32)
constexpr AudioBackend kDefaultAudioBackend = AudioBackend::WASAPI;
#else
// WASAPI is a Windows interface; elsewhere the window runs on SDL, and so
// does the sound.
constexpr AudioBackend kDefaultAudioBackend = AudioBackend::SDL;
#endif

const char* BackendName(AudioBackend backend) {
    switch (backend) {
    case AudioBackend::WASAPI:
        return "wasapi";
    case AudioBackend::SDL:
        return "sdl";
    case AudioBackend::COREAUDIO:
        return "coreaudio";
    case AudioBackend::NUL:
        return "null";
    }
    return "";
}

} // namespace

Audio::Audio(AudioSettings settings) : mAudioSettings(settings) {}

Audio::~Audio() {
    SPDLOG_TRACE("destruct audio");
}

void Audio::Init() {
    mConfig = ActiveConfig();
    mAvailableAudioBackends = std::make_shared<std::vector<AudioBackend>>(
        std::vector<AudioBackend>{AudioBackend::WASAPI, AudioBackend::SDL, AudioBackend::NUL});
    SetCurrentAudioBackend(GetSavedAudioBackend());

    const AudioChannelsSetting saved = GetSavedAudioChannelsSetting();
    if (saved != mAudioSettings.ChannelSetting) {
        mAudioSettings.ChannelSetting = saved;
        mAudioPlayer->SetAudioChannels(saved);
    }
}

AudioBackend Audio::GetSavedAudioBackend() {
    const std::string name = mConfig ? mConfig->GetString(kBackendKey, "") : "";
    if (name == "wasapi") {
        return AudioBackend::WASAPI;
    }
    if (name == "pulse") {
        // PulseAudio is played through SDL now; the file says so from here on.
        mConfig->SetString(kBackendKey, "sdl");
        mConfig->Save();
        return AudioBackend::SDL;
    }
    if (name == "coreaudio") {
        return AudioBackend::COREAUDIO;
    }
    if (name == "sdl") {
        return AudioBackend::SDL;
    }
    if (name == "null") {
        return AudioBackend::NUL;
    }
    SPDLOG_TRACE("Could not find AudioBackend matching value from config file ({}). Returning default AudioBackend.",
                 name);
    return kDefaultAudioBackend;
}

AudioChannelsSetting Audio::GetSavedAudioChannelsSetting() {
    const int32_t saved = mConfig ? mConfig->GetInt(kChannelsKey, 3) : 3;
    switch (saved) {
    case 1:
        return audioMatrix51;
    case 2:
        return audioRaw51;
    default:
        return audioStereo;
    }
}

void Audio::SetCurrentAudioBackend(AudioBackend backend) {
    mAudioBackend = backend;
    if (mConfig) {
        mConfig->SetString(kBackendKey, BackendName(backend));
        mConfig->Save();
    }
    InitAudioPlayer();
    // The null player is the last resort: when even it does not start (a
    // sample rate it cannot take) there is nothing further to fall back to.
    if (mAudioPlayer->Init() || backend == AudioBackend::NUL) {
        return;
    }
    // A device that is missing now may be back at the next start: the file
    // keeps the user's choice and only this run is silent.
    const std::string reason = mAudioPlayer->GetInitError();
    SPDLOG_WARN("Sound is off: no sound device could be opened through {} ({}); this run plays no sound",
                BackendName(backend), reason.empty() ? "no reason given" : reason);
    mAudioBackend = AudioBackend::NUL;
    InitAudioPlayer();
    mAudioPlayer->Init();
}

void Audio::InitAudioPlayer() {
    // The old player goes first, so its device is closed before the new one opens.
    mAudioPlayer.reset();
    mAudioPlayer = CreateAudioPlayer(mAudioBackend, mAudioSettings);
}

void Audio::SetAudioChannels(AudioChannelsSetting setting) {
    if (setting == mAudioSettings.ChannelSetting) {
        return;
    }
    mAudioSettings.ChannelSetting = setting;
    if (mAudioPlayer) {
        mAudioPlayer->SetAudioChannels(setting);
    }
}

std::shared_ptr<AudioPlayer> Audio::GetAudioPlayer() {
    return mAudioPlayer;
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
