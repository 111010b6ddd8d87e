#pragma once

#include <cstddef>
#include <cstdint>

#include "vorn/Export.h"
#include "vorn/audio/AudioSettings.h"

// The engines' sound entry, on the audio of the active context. Call them from
// the engine's sound thread, the same thread that changes the channel setting.
// Sound goes in as interleaved signed 16-bit little-endian frames: two samples
// a frame (left, right) for the stereo and matrix settings, six for the raw
// 5.1 setting (front left, front right, centre, LFE, surround left, surround
// right); GetAudioChannels tells the cases apart. Without an active context,
// its audio or a started player, the calls report nothing queued and drop the
// sound.

// Frames queued in the device; 0 without a started player.
QNZ_C_API int32_t AudioPlayerBuffered(void);
// The frames the engine should keep queued; 0 without a started player.
QNZ_C_API int32_t AudioPlayerGetDesiredBuffered(void);
// Queues `bytes` bytes of frames; what the device has no room for is dropped.
QNZ_C_API void AudioPlayerPlayFrame(const uint8_t* data, size_t bytes);
// The player's channel setting; stereo without a player.
QNZ_C_API AudioChannelsSetting GetAudioChannels(void);
// The channels the device plays: 6 for both 5.1 settings, otherwise 2 (also
// without a player).
QNZ_C_API int32_t GetNumAudioChannels(void);
// Changes the channel setting of the active context's audio, reopening the
// device; not saved.
QNZ_C_API void SetAudioChannels(AudioChannelsSetting setting);
