#include "platform/wasapi/WasapiStandIn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/wasapi/Com.h"
#include "platform/wasapi/CoreAudio.h"

// The stand-in's own answers where the WASAPI player's tests do not reach:
// COM's per-thread start-up, and the audio client's refusals that real
// WASAPI gives (the player relies on them being there to be tested).
namespace {

using namespace Platform;

TEST(WasapiStandIn, ComIsPerThread) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    // A refused change of mode does not count as a start, so only the two calls above need
    // undoing.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    // Starts out non-null so that the check below proves the failed call cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // COM is still started on the main thread here, yet the new thread is refused because it made
    // no start of its own.
    std::thread other([] {
        void* enumerator = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &enumerator),
                  CO_E_NOTINITIALIZED);
    });
    other.join();
    CoUninitialize();
    CoUninitialize();
    void* enumerator = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &enumerator),
              CO_E_NOTINITIALIZED)
        << "each success is undone by one CoUninitialize";
}

TEST(WasapiStandIn, AudioClientRefusals) {
    WasapiStandIn::Reset();
    WasapiStandIn::UseManualClock(true);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IMMDeviceEnumerator* enumerator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                               reinterpret_cast<void**>(&enumerator)),
              S_OK);
    IMMDevice* device = nullptr;
    EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device), S_OK);
    IAudioClient* client = nullptr;
    ASSERT_EQ(device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)), S_OK);

    UINT32 frames = 0;
    EXPECT_EQ(client->GetCurrentPadding(&frames), AUDCLNT_E_NOT_INITIALIZED);
    // Two channels of 16 bits make a 4-byte frame, so a second takes 44100 * 4 = 176,400 bytes.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 2000000, 0, &format, nullptr),
              AUDCLNT_E_UNSUPPORTED_FORMAT)
        << "44.1 kHz is not the 48 kHz mix format without automatic conversion";
    WAVEFORMATEX odd = format;
    // Breaks the rule that the block size is channels * bits / 8, here 4; automatic conversion
    // does not excuse that.
    odd.nBlockAlign = 3;
    EXPECT_EQ(
        client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM, 2000000, 0, &odd, nullptr),
        AUDCLNT_E_UNSUPPORTED_FORMAT);
    // The duration is in units of 100 ns: 2,000,000 of them are 200 ms. The refusals above left
    // the client uninitialized, so this first valid call can still succeed.
    ASSERT_EQ(
        client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM, 2000000, 0, &format, nullptr),
        S_OK);
    EXPECT_EQ(
        client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM, 2000000, 0, &format, nullptr),
        AUDCLNT_E_ALREADY_INITIALIZED);
    ASSERT_EQ(client->GetBufferSize(&frames), S_OK);
    EXPECT_EQ(frames, 8820u) << "200 ms at 44.1 kHz";

    IAudioRenderClient* render = nullptr;
    ASSERT_EQ(client->GetService(IID_IAudioRenderClient, reinterpret_cast<void**>(&render)), S_OK);
    BYTE* data = nullptr;
    EXPECT_EQ(render->GetBuffer(8821, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
    ASSERT_EQ(render->GetBuffer(8000, &data), S_OK);
    EXPECT_EQ(render->GetBuffer(1, &data), AUDCLNT_E_OUT_OF_ORDER) << "the last buffer is not released";
    // Refusing more frames than were handed out leaves the buffer outstanding, so the release of
    // 8000 below still works.
    EXPECT_EQ(render->ReleaseBuffer(8001, 0), AUDCLNT_E_INVALID_SIZE);
    EXPECT_EQ(render->ReleaseBuffer(8000, 0), S_OK);
    EXPECT_EQ(render->GetBuffer(821, &data), AUDCLNT_E_BUFFER_TOO_LARGE) << "only 820 frames are free";

    EXPECT_EQ(client->Stop(), S_FALSE) << "not started";
    EXPECT_EQ(client->Start(), S_OK);
    EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_STOPPED);
    // 100,000,000 ns are 100 ms, in which 4410 frames play at 44.1 kHz; of the 8000 queued, 3590
    // remain.
    WasapiStandIn::AdvanceClock(100'000'000);
    EXPECT_EQ(client->GetCurrentPadding(&frames), S_OK);
    EXPECT_EQ(frames, 8000u - 4410u);

    // The device goes away under the stream.
    WasapiStandIn::ReplaceDefaultRenderDevice();
    EXPECT_EQ(client->GetCurrentPadding(&frames), AUDCLNT_E_DEVICE_INVALIDATED);
    EXPECT_EQ(render->GetBuffer(1, &data), AUDCLNT_E_DEVICE_INVALIDATED);

    render->Release();
    client->Release();
    device->Release();
    enumerator->Release();
    // Read only after the four releases above, so a reference leaked by any call, refused ones
    // included, would show here.
    EXPECT_EQ(WasapiStandIn::LiveObjects(), 0);
    CoUninitialize();
    WasapiStandIn::Reset();
}

} // namespace
