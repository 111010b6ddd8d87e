#include "vorn/audio/SDLAudioPlayer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include <SDL2/SDL.h>
#if defined(__linux__)
#include <dlfcn.h>
#endif
#include <spdlog/spdlog.h>

namespace Vorn {

namespace {

#if defined(__linux__)
// ALSA's own signature (alsa/error.h), declared here so that the header and
// the library stay optional: SDL loads libasound itself at run time.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void AlsaErrorToLog(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    SPDLOG_DEBUG("ALSA {}:{} ({}): {} (error {})", file != nullptr ? file : "?", line,
                 function != nullptr ? function : "?", text, err);
}

// Without a sound card ALSA writes several lines to standard error while SDL
// probes it; they go to the log instead, where the one warning of the audio
// front explains them. The library stays loaded, so the handler stays in
// place for SDL's own copy of it.
void QuietAlsa() {
    static const bool sQuiet = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (alsa == nullptr) {
            return false;
        }
        const auto setHandler = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        return setHandler != nullptr && setHandler(AlsaErrorToLog) == 0;
    }();
    (void)sQuiet;
}
#else
void QuietAlsa() {}
#endif

} // namespace

SDLAudioPlayer::SDLAudioPlayer(AudioSettings settings) : AudioPlayer(settings) {}

SDLAudioPlayer::~SDLAudioPlayer() {
    SPDLOG_TRACE("destruct SDL audio player");
    SDLAudioPlayer::DoClose();
    // SDL counts start-ups per subsystem: each one this player made is given
    // back, so the subsystem shuts down once no one else holds it.
    for (; mAudioSubsystemRefs > 0; mAudioSubsystemRefs--) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool SDLAudioPlayer::DoInit() {
    DoClose();
    QuietAlsa();
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        SPDLOG_ERROR("SDL init error: {}", SDL_GetError());
        SetInitError(SDL_GetError());
        return false;
    }
    mAudioSubsystemRefs++;

    mNumChannels = GetNumOutputChannels();
    SDL_AudioSpec want{};
    want.freq = GetSampleRate();
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(mNumChannels);
    want.samples = static_cast<Uint16>(GetSampleLength());
    want.callback = nullptr;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware plays.
    mDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (mDevice == 0) {
        SPDLOG_ERROR("SDL_OpenAudio error: {}", SDL_GetError());
        SetInitError(SDL_GetError());
        return false;
    }
    SPDLOG_INFO("SDL Audio initialized: {} channels, {} Hz", mNumChannels, GetSampleRate());
    SDL_PauseAudioDevice(mDevice, 0);
    return true;
}

void SDLAudioPlayer::DoClose() {
    if (mDevice == 0) {
        return;
    }
    SDL_PauseAudioDevice(mDevice, 1);
    SDL_ClearQueuedAudio(mDevice);
    SDL_CloseAudioDevice(mDevice);
    mDevice = 0;
}

void SDLAudioPlayer::DoPlay(const uint8_t* data, size_t bytes) {
    if (mDevice == 0) {
        return;
    }
    const size_t frameBytes = static_cast<size_t>(mNumChannels) * 2;
    if (SDL_GetQueuedAudioSize(mDevice) / frameBytes >= static_cast<size_t>(kMaxQueuedFrames)) {
        return;
    }
    // Only whole frames: a stray byte would shift every later sample into the
    // wrong channel until the device reopens.
    constexpr size_t kMaxQueueCall = std::numeric_limits<Uint32>::max();
    const size_t whole = std::min(bytes, kMaxQueueCall) / frameBytes * frameBytes;
    if (whole > 0) {
        SDL_QueueAudio(mDevice, data, static_cast<Uint32>(whole));
    }
}

int32_t SDLAudioPlayer::Buffered() {
    if (mDevice == 0) {
        return 0;
    }
    return static_cast<int32_t>(SDL_GetQueuedAudioSize(mDevice) / (static_cast<Uint32>(mNumChannels) * 2));
}

} // namespace Vorn
