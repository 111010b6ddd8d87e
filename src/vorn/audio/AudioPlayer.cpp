/*
 * Holds the settings and start-up state shared by the sound backends and puts the optional
 * stereo-to-5.1 matrix stage in front of them. Init and SetAudioChannels prepare the decoder first
 * and then open the device through the subclass's DoInit; Play hands buffers to DoPlay, decoded
 * first when the matrix setting is active. In matrix mode Init has to come before Play, since the
 * constructor makes no decoder.
 */
#include "vorn/audio/AudioPlayer.h"

#include <spdlog/spdlog.h>

#include <string>
#include <utility>

#include "vorn/audio/SoundMatrixDecoder.h"

namespace Vorn {

namespace {

const char* ChannelsName(AudioChannelsSetting setting) {
    switch (setting) {
    case audioStereo:
        return "Stereo";
    case audioMatrix51:
        return "5.1 Matrix";
    case audioRaw51:
        return "5.1 Raw";
    }
    return "Unknown";
}

} // namespace

AudioPlayer::AudioPlayer(AudioSettings settings) : mAudioSettings(settings) {}

AudioPlayer::~AudioPlayer() {
    SPDLOG_TRACE("destruct audio player");
}

// Makes a decoder only when the matrix setting needs one and none exists yet. False means a bad
// sample rate; true does not mean that a decoder is there.
bool AudioPlayer::CreateDecoderIfMatrix() {
    // A rate of zero or less has no meaning for the device and would divide
    // by zero in the decoder's design.
    if (mAudioSettings.SampleRate <= 0) {
        SPDLOG_ERROR("AudioPlayer: sample rate {} is not positive; the device stays closed", mAudioSettings.SampleRate);
        SetInitError("sample rate " + std::to_string(mAudioSettings.SampleRate) + " is not positive");
        return false;
    }
    if (mAudioSettings.ChannelSetting == audioMatrix51 && !mSoundMatrixDecoder) {
        SPDLOG_INFO("Initializing sound matrix decoder for surround");
        mSoundMatrixDecoder = std::make_unique<SoundMatrixDecoder>(mAudioSettings.SampleRate);
    }
    return true;
}

bool AudioPlayer::Init() {
    // A start-up always begins with a fresh decoder.
    mSoundMatrixDecoder.reset();
    mInitError.clear();
    if (!CreateDecoderIfMatrix()) {
        mInitialized = false;
        return false;
    }
    mInitialized = DoInit();
    return mInitialized;
}

void AudioPlayer::Play(const uint8_t* data, size_t bytes) {
    if (mAudioSettings.ChannelSetting != audioMatrix51) {
        DoPlay(data, bytes);
        return;
    }
    if (!mSoundMatrixDecoder) {
        SPDLOG_ERROR("AudioPlayer: Matrix 5.1 mode enabled but SoundMatrixDecoder is not initialized");
        return;
    }
    // Two channels become six: 4096 bytes in are 1024 stereo frames and come out as 12288 bytes.
    // The buffer belongs to the decoder and the next call overwrites it, so DoPlay must not keep
    // the pointer.
    const auto [decoded, decodedBytes] = mSoundMatrixDecoder->Process(data, bytes);
    DoPlay(decoded, static_cast<size_t>(decodedBytes));
}

bool AudioPlayer::SetAudioChannels(AudioChannelsSetting setting) {
    if (setting == mAudioSettings.ChannelSetting) {
        return true;
    }
    SPDLOG_INFO("Changing audio channels from {} to {}", ChannelsName(mAudioSettings.ChannelSetting),
                ChannelsName(setting));
    // The device closes before the setting changes, because DoInit reopens it with the channel
    // count that GetNumOutputChannels derives from the new setting.
    DoClose();
    mAudioSettings.ChannelSetting = setting;
    if (setting != audioMatrix51) {
        mSoundMatrixDecoder.reset();
    }
    if (!CreateDecoderIfMatrix()) {
        mInitialized = false;
        return false;
    }
    mInitialized = DoInit();
    return mInitialized;
}

bool AudioPlayer::IsInitialized() {
    return mInitialized;
}

const std::string& AudioPlayer::GetInitError() const {
    return mInitError;
}

void AudioPlayer::SetInitError(std::string reason) {
    mInitError = std::move(reason);
}

AudioChannelsSetting AudioPlayer::GetAudioChannels() {
    return mAudioSettings.ChannelSetting;
}

int32_t AudioPlayer::GetNumOutputChannels() {
    switch (mAudioSettings.ChannelSetting) {
    case audioMatrix51:
    case audioRaw51:
        return 6;
    default:
        return 2;
    }
}

int32_t AudioPlayer::GetSampleRate() {
    return mAudioSettings.SampleRate;
}

// Only stored: a decoder already made keeps the filters and delay of its old rate until Init
// builds a new one.
void AudioPlayer::SetSampleRate(int32_t rate) {
    mAudioSettings.SampleRate = rate;
}

int32_t AudioPlayer::GetSampleLength() {
    return mAudioSettings.SampleLength;
}

void AudioPlayer::SetSampleLength(int32_t length) {
    mAudioSettings.SampleLength = length;
}

int32_t AudioPlayer::GetDesiredBuffered() {
    return mAudioSettings.DesiredBuffered;
}

void AudioPlayer::SetDesiredBuffered(int32_t frames) {
    mAudioSettings.DesiredBuffered = frames;
}

} // namespace Vorn
