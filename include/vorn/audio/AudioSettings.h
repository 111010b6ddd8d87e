#pragma once

#include <cstdint>

// How the engine's sound reaches the speakers: 0 stereo; 1 5.1 made by the
// matrix decoder from the stereo the engine delivers; 2 5.1 delivered by the
// engine as six channels (front left, front right, centre, LFE, surround left,
// surround right).
enum AudioChannelsSetting : int32_t { audioStereo = 0, audioMatrix51 = 1, audioRaw51 = 2 };

namespace Vorn {

// The output backends, with the names the settings file stores: "wasapi",
// "sdl", "coreaudio" (accepted from the settings, plays through the null
// player) and "null".
enum class AudioBackend : int32_t { WASAPI = 0, SDL = 1, COREAUDIO = 2, NUL = 3 };

// What an engine asks of the sound device, passed by value.
struct AudioSettings {
    int32_t SampleRate = 44100;     // frames per second
    int32_t SampleLength = 1024;    // frames per device buffer (SDL)
    int32_t DesiredBuffered = 2480; // frames the engine should keep queued
    AudioChannelsSetting ChannelSetting = audioStereo;
};

} // namespace Vorn
