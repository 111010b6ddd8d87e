#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/windows/WindowsSdk.h"
#include "vorn/audio/AudioPlayer.h"

namespace Vorn {

// Writes the frames straight into a shared-mode WASAPI render stream on the
// default output device, and follows the default device when it changes: the
// player is also the notification client the device enumerator tells.
//
// The stream is set up on first use (a play or a queue query) and again after
// every default-device change; it starts once more than kStartThreshold
// frames are queued. Nothing blocks: what does not fit the 200 ms buffer is
// dropped. Every failed COM call is caught here and logged.
//
// COM must be initialised on each thread that starts or plays through this
// player; the runtime never does it. The engine's sound thread and the
// system's notification thread meet here: the device objects and the flags
// are guarded by one mutex, which the notification never takes.
class WasapiAudioPlayer final : public AudioPlayer, public IMMNotificationClient {
public:
    static constexpr uint32_t kStartThreshold = 1500;
    static constexpr REFERENCE_TIME kBufferDuration = 2000000; // 200 ms in 100-ns units

    explicit WasapiAudioPlayer(AudioSettings settings);
    ~WasapiAudioPlayer() override;

    // Frames queued in the stream; the settings' DesiredBuffered while no
    // stream can be set up, so the engine does not pile up sound.
    int32_t Buffered() override;

    // IMMNotificationClient. The reference count only answers COM: the
    // player's life follows its shared pointer, never Release.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT OnDeviceStateChanged(LPCWSTR deviceId, DWORD newState) override;
    HRESULT OnDeviceAdded(LPCWSTR deviceId) override;
    HRESULT OnDeviceRemoved(LPCWSTR deviceId) override;
    // A new default console render device: the stream is set up again on it
    // at the next play or queue query.
    HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR defaultDeviceId) override;
    HRESULT OnPropertyValueChanged(LPCWSTR deviceId, const PROPERTYKEY key) override;

protected:
    bool DoInit() override;
    void DoClose() override;
    void DoPlay(const uint8_t* data, size_t bytes) override;

private:
    // Throws HResultException for a failed HRESULT.
    static void ThrowIfFailed(HRESULT hr);
    // Opens the stream on the current default device; with mMutex held.
    bool SetupStream();
    // Stops the stream and releases its objects; with mMutex held.
    void ReleaseStream();
    // A default-device change noticed since the last call drops the stream's
    // set-up; with mMutex held.
    void TakeDeviceChange();

    IMMDeviceEnumerator* mDeviceEnumerator = nullptr;
    IMMDevice* mDevice = nullptr;
    IAudioClient* mAudioClient = nullptr;
    IAudioRenderClient* mRenderClient = nullptr;
    std::atomic<int32_t> mRefCount{1};
    uint32_t mBufferFrameCount = 0;
    bool mStreamSetUp = false;
    bool mStarted = false;
    int32_t mNumChannels = 2;
    std::mutex mMutex;
    // Set by the notification thread without the lock, taken back under it.
    std::atomic<bool> mDeviceChanged{false};
    bool mRegistered = false; // the enumerator knows this player as its client
};

} // namespace Vorn
