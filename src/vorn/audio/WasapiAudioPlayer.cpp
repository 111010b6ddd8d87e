/*
 * Queues interleaved 16-bit PCM into a WASAPI render stream and rebuilds that stream when the
 * default output changes. Start-up creates the device enumerator and registers for notifications;
 * the stream itself is opened lazily by whichever comes first, a play or a queue query. Both calls
 * take the mutex, turn a pending device-change flag into a cleared set-up state, and then run the
 * set-up if needed. Closing drops the stream but keeps the enumerator, so a later play can open a
 * new one.
 */
#include "vorn/audio/WasapiAudioPlayer.h"

#include <algorithm>
#include <cstring>

#include <spdlog/spdlog.h>

#include "vorn/utils/HResultException.h"

namespace Vorn {
namespace {

// Takes the pointer by reference and nulls it, so a repeated release does nothing and the pointer
// can be used again as an out-parameter.
template <typename T> void SafeRelease(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

} // namespace

WasapiAudioPlayer::WasapiAudioPlayer(AudioSettings settings) : AudioPlayer(settings) {}

WasapiAudioPlayer::~WasapiAudioPlayer() {
    SPDLOG_TRACE("destruct WASAPI audio player");
    {
        std::lock_guard lock(mMutex);
        ReleaseStream();
    }
    // Only what start-up created: after a failed start-up there may be no
    // enumerator, or one that never registered this player.
    if (mDeviceEnumerator != nullptr) {
        if (mRegistered) {
            // Must come before the enumerator is released and this object goes away, or the system
            // could still call into a destroyed player. The mutex is already free here.
            mDeviceEnumerator->UnregisterEndpointNotificationCallback(this);
            mRegistered = false;
        }
        SafeRelease(mDeviceEnumerator);
    }
}

void WasapiAudioPlayer::ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr)) {
        throw HResultException(hr);
    }
}

bool WasapiAudioPlayer::DoInit() {
    // The enumerator outlives DoClose, so a repeated start-up keeps the existing registration
    // instead of adding a second one.
    if (mDeviceEnumerator != nullptr) {
        return true;
    }
    try {
        ThrowIfFailed(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                       reinterpret_cast<void**>(&mDeviceEnumerator)));
        ThrowIfFailed(mDeviceEnumerator->RegisterEndpointNotificationCallback(this));
        mRegistered = true;
    } catch (const HResultException& e) {
        SPDLOG_ERROR("WasapiAudioPlayer::DoInit failed: {}", e.what());
        SetInitError(e.what());
        // The next start-up begins afresh.
        SafeRelease(mDeviceEnumerator);
        return false;
    }
    return true;
}

void WasapiAudioPlayer::DoClose() {
    std::lock_guard lock(mMutex);
    ReleaseStream();
}

void WasapiAudioPlayer::ReleaseStream() {
    // Also reached when no stream was ever opened or a set-up stopped halfway, so each object may
    // be null.
    if (mAudioClient != nullptr) {
        mAudioClient->Stop();
    }
    SafeRelease(mRenderClient);
    SafeRelease(mAudioClient);
    SafeRelease(mDevice);
    mStreamSetUp = false;
    mStarted = false;
    // The next set-up finds the current default device anyway.
    mDeviceChanged = false;
}

void WasapiAudioPlayer::TakeDeviceChange() {
    // Reads and clears the flag in one step, so a notification arriving just afterwards stays set
    // for the next call. The old COM objects remain until SetupStream replaces them.
    if (mDeviceChanged.exchange(false)) {
        mStreamSetUp = false;
    }
}

bool WasapiAudioPlayer::SetupStream() {
    try {
        if (mDeviceEnumerator == nullptr) {
            // Thrown into the catch below, so this case is logged and returns false like a failed
            // COM call.
            ThrowIfFailed(E_POINTER); // start-up did not succeed
        }
        // The calls below overwrite these pointers without releasing what they held, so each old
        // object is let go first.
        SafeRelease(mDevice);
        ThrowIfFailed(mDeviceEnumerator->GetDefaultAudioEndpoint(eRender, eConsole, &mDevice));
        SafeRelease(mAudioClient);
        ThrowIfFailed(
            mDevice->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&mAudioClient)));

        mNumChannels = GetNumOutputChannels();
        const auto rate = static_cast<DWORD>(GetSampleRate());
        // Two bytes per sample: stereo gives 4 bytes a frame, six channels give 12. At 32000 Hz
        // stereo the byte rate is 32000 * 4 = 128000.
        const auto blockAlign = static_cast<WORD>(mNumChannels * 2);
        WAVEFORMATEXTENSIBLE format{};
        format.Format.nChannels = static_cast<WORD>(mNumChannels);
        format.Format.nSamplesPerSec = rate;
        format.Format.nAvgBytesPerSec = rate * blockAlign;
        format.Format.nBlockAlign = blockAlign;
        format.Format.wBitsPerSample = 16;
        // Six channels need the extensible form, whose mask names the speaker for each channel;
        // cbSize counts only the bytes after the basic header.
        if (mNumChannels == 6) {
            format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
            format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
            format.Samples.wValidBitsPerSample = 16;
            format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER |
                                   SPEAKER_LOW_FREQUENCY | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
            format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        } else {
            format.Format.wFormatTag = WAVE_FORMAT_PCM;
            format.Format.cbSize = 0;
        }
        // Shared mode converts the stream to the device's own rate and layout.
        ThrowIfFailed(mAudioClient->Initialize(
            AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
            kBufferDuration, 0, &format.Format, nullptr));
        // The device may grant a size other than the one requested, so DoPlay works out its free
        // room from this value.
        ThrowIfFailed(mAudioClient->GetBufferSize(&mBufferFrameCount));
        SafeRelease(mRenderClient);
        ThrowIfFailed(mAudioClient->GetService(IID_IAudioRenderClient, reinterpret_cast<void**>(&mRenderClient)));
    } catch (const HResultException& e) {
        SPDLOG_ERROR("WasapiAudioPlayer::SetupStream failed: {}", e.what());
        return false;
    }
    // Reached only when every step succeeded; after a failure the flag stays false and the next
    // call tries again. A new client is not running yet, hence mStarted is cleared.
    mStreamSetUp = true;
    mStarted = false;
    return true;
}

void WasapiAudioPlayer::DoPlay(const uint8_t* data, size_t bytes) {
    std::lock_guard lock(mMutex);
    TakeDeviceChange();
    if (!mStreamSetUp && !SetupStream()) {
        return;
    }
    try {
        const size_t frameBytes = static_cast<size_t>(mNumChannels) * 2;
        UINT32 padding = 0;
        ThrowIfFailed(mAudioClient->GetCurrentPadding(&padding));
        // The min keeps the unsigned subtraction from wrapping. With 6400 frames of buffer and
        // 5000 queued, room is 1400, so a block of 2000 frames loses its last 600.
        const UINT32 room = mBufferFrameCount - std::min(padding, mBufferFrameCount);
        const auto frames = static_cast<UINT32>(std::min<size_t>(room, bytes / frameBytes));
        if (room == 0) {
            // A buffer too small to pass the threshold starts once it is full,
            // or it would never play.
            if (!mStarted) {
                mStarted = true;
                ThrowIfFailed(mAudioClient->Start());
            }
            return;
        }
        if (frames > 0) {
            BYTE* buffer = nullptr;
            ThrowIfFailed(mRenderClient->GetBuffer(frames, &buffer));
            std::memcpy(buffer, data, frames * frameBytes);
            // Hands over exactly the frames obtained from GetBuffer; the two calls must be paired.
            ThrowIfFailed(mRenderClient->ReleaseBuffer(frames, 0));
        }
        // The comparison is strict: 1000 queued plus 500 new frames does not start playback, one
        // more frame does.
        if (!mStarted && padding + frames > kStartThreshold) {
            mStarted = true;
            ThrowIfFailed(mAudioClient->Start());
        }
    } catch (const HResultException& e) {
        SPDLOG_ERROR("WasapiAudioPlayer::DoPlay failed: {}", e.what());
    }
}

int32_t WasapiAudioPlayer::Buffered() {
    std::lock_guard lock(mMutex);
    TakeDeviceChange();
    if (!mStreamSetUp && !SetupStream()) {
        return GetDesiredBuffered();
    }
    try {
        UINT32 padding = 0;
        // Padding counts the frames written but not yet played, which is the queue length the
        // caller wants.
        ThrowIfFailed(mAudioClient->GetCurrentPadding(&padding));
        return static_cast<int32_t>(padding);
    } catch (const HResultException& e) {
        SPDLOG_ERROR("WasapiAudioPlayer::Buffered failed: {}", e.what());
        // As without a stream: the engine should not pile up sound it cannot play.
        return GetDesiredBuffered();
    }
}

HRESULT WasapiAudioPlayer::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    // Both interfaces are answered with the same pointer, and the caller receives its own counted
    // reference.
    if (riid == IID_IUnknown || riid == IID_IMMNotificationClient) {
        AddRef();
        *object = static_cast<IMMNotificationClient*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG WasapiAudioPlayer::AddRef() {
    // The prefix form returns the count after this call's own atomic change, as COM expects.
    return static_cast<ULONG>(++mRefCount);
}

ULONG WasapiAudioPlayer::Release() {
    return static_cast<ULONG>(--mRefCount);
}

HRESULT WasapiAudioPlayer::OnDeviceStateChanged(LPCWSTR, DWORD) {
    return S_OK;
}

HRESULT WasapiAudioPlayer::OnDeviceAdded(LPCWSTR) {
    return S_OK;
}

HRESULT WasapiAudioPlayer::OnDeviceRemoved(LPCWSTR) {
    return S_OK;
}

HRESULT WasapiAudioPlayer::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) {
    // The system waits for this call, and may hold its own locks meanwhile
    // (the engine's thread can be inside the enumerator under mMutex): it
    // only leaves a flag for the engine's next call.
    if (flow == eRender && role == eConsole) {
        // Windows reports each flow and role separately; this pair matches the one SetupStream
        // asks for, so changes to capture or communications defaults do not rebuild the stream.
        mDeviceChanged = true;
    }
    return S_OK;
}

HRESULT WasapiAudioPlayer::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) {
    return S_OK;
}

} // namespace Vorn
