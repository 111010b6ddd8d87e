#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vorn/Export.h"
#include "vorn/audio/AudioSettings.h"

namespace Vorn {

class SoundMatrixDecoder;

// The one player that talks to the sound device. It keeps a copy of the
// engine's audio settings, runs every buffer through the stereo-to-5.1
// decoder while the matrix setting is active, and leaves the device to the
// four virtual operations of each backend's player. Players take no locks:
// the engine's sound thread plays, asks how much is queued and changes the
// channel setting, never two threads at once.
class QNZ_API AudioPlayer {
public:
    explicit AudioPlayer(AudioSettings settings);
    // Each player closes its own device in its destructor.
    virtual ~AudioPlayer();

    // Frames queued in the device and not yet played.
    virtual int32_t Buffered() = 0;

    // Creates the decoder for the matrix setting and opens the device for
    // the current channel count. False when the device did not open, or the
    // sample rate is not positive.
    bool Init();
    // Queues interleaved signed 16-bit frames: two channels for the stereo and
    // matrix settings, six for the raw 5.1 setting. Never blocks: what the
    // device has no room for is dropped.
    void Play(const uint8_t* data, size_t bytes);
    // Closes the device and opens it again for the setting's channel count;
    // true at once when the setting does not change. Returns whether the
    // device is open.
    bool SetAudioChannels(AudioChannelsSetting setting);

    bool IsInitialized();
    // Why the device last failed to open (the backend's own words); empty
    // when it opened or was never asked to.
    const std::string& GetInitError() const;
    AudioChannelsSetting GetAudioChannels();
    // The device's channel count: 6 for both 5.1 settings, otherwise 2.
    int32_t GetNumOutputChannels();

    // These change only the player's copy of the settings; the device sees
    // them when it next opens.
    int32_t GetSampleRate();
    void SetSampleRate(int32_t rate);
    int32_t GetSampleLength();
    void SetSampleLength(int32_t length);
    int32_t GetDesiredBuffered();
    void SetDesiredBuffered(int32_t frames);

protected:
    // Opens the device for GetNumOutputChannels() channels at the settings'
    // sample rate; true when it is ready to play.
    virtual bool DoInit() = 0;
    // Closes the device; nothing when none is open.
    virtual void DoClose() = 0;
    // Queues interleaved 16-bit frames of GetNumOutputChannels() channels.
    virtual void DoPlay(const uint8_t* data, size_t bytes) = 0;
    // Records why DoInit failed, for the one line that says sound is off.
    void SetInitError(std::string reason);

private:
    bool CreateDecoderIfMatrix();

    std::unique_ptr<SoundMatrixDecoder> mSoundMatrixDecoder;
    AudioSettings mAudioSettings;
    bool mInitialized = false;
    std::string mInitError;
};

} // namespace Vorn
