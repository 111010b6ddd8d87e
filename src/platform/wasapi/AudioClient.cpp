/*
 * Imitates a shared-mode WASAPI render stream on top of SDL or a hand-moved clock. Initialize must
 * succeed first: it fixes the format, the buffer size and the way frames are drained. GetService
 * then gives a render client that passes GetBuffer and ReleaseBuffer back to the stream, so both
 * interfaces work on one state under one mutex. GetBuffer lends a staging block, and ReleaseBuffer
 * sends it to SDL's queue or, if asked for, to the shared books. The padding limits how much the
 * next GetBuffer may lend.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <vector>

#include <SDL.h>

#include "platform/wasapi/Com.h"
#include "platform/wasapi/StandInState.h"

namespace Platform::StandIn {

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
constexpr REFERENCE_TIME kDevicePeriod = 100'000; // 10 ms, the usual shared-mode period
constexpr DWORD kMixRate = 48000;
constexpr WORD kMixChannels = 2;
constexpr DWORD kMaxRate = 384000;

// Whether the format is one this device plays: 16-bit PCM, plain or
// extensible, with consistent sizes; without automatic conversion it must
// also have the mix format's rate and channel count.
bool Playable(const WAVEFORMATEX& format, DWORD streamFlags) {
    // The sizes must agree because later code multiplies and divides by nBlockAlign. Stereo at
    // 48000 Hz needs 4 bytes per block and 192000 per second. The rate limit keeps the product
    // inside a DWORD: 384000 * 16 is 6144000.
    if (format.wBitsPerSample != 16 || format.nChannels == 0 || format.nChannels > 8 ||
        format.nBlockAlign != format.nChannels * 2 || format.nSamplesPerSec == 0 || format.nSamplesPerSec > kMaxRate ||
        format.nAvgBytesPerSec != format.nSamplesPerSec * format.nBlockAlign) {
        return false;
    }
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // The extension must be there in full, 40 - 18 = 22 bytes, before the cast below reads
        // past the header.
        if (format.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
            return false;
        }
        const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
        // A zero channel mask is accepted; otherwise it needs one bit per channel, so stereo with
        // 0x3 passes and stereo with 0x7 does not.
        if (!(extensible.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) || extensible.Samples.wValidBitsPerSample != 16 ||
            (extensible.dwChannelMask != 0 && std::popcount(extensible.dwChannelMask) != format.nChannels)) {
            return false;
        }
    } else if (format.wFormatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    if ((streamFlags & AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM) == 0) {
        return format.nSamplesPerSec == kMixRate && format.nChannels == kMixChannels;
    }
    return true;
}

class StandInAudioClient;

// Keeps no buffer state of its own. Its reference keeps the stream alive even after the caller has
// released the IAudioClient it came from.
class StandInRenderClient final : public StandInObject<IAudioRenderClient, &IID_IAudioRenderClient> {
public:
    explicit StandInRenderClient(StandInAudioClient* client);

    HRESULT GetBuffer(UINT32 frames, BYTE** data) override;
    HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override;

private:
    ~StandInRenderClient();

    StandInAudioClient* mClient; // holds a reference
};

// One shared-mode render stream. Its padding is what was written and not yet
// played: an SDL device in queue mode plays it in real time, or the manual
// clock lets it play at the stream's rate.
class StandInAudioClient final : public StandInObject<IAudioClient, &IID_IAudioClient> {
public:
    explicit StandInAudioClient(uint32_t device) : mDevice(device) {}

    HRESULT Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                       REFERENCE_TIME periodicity, const WAVEFORMATEX* format, LPCGUID) override {
        const char* name = "IAudioClient::Initialize";
        std::lock_guard lock(mMutex);
        if (const HRESULT failure = Check("Initialize", false); failure != S_OK) {
            return Record(name, failure);
        }
        if (mInitialized) {
            return Record(name, AUDCLNT_E_ALREADY_INITIALIZED);
        }
        if (format == nullptr) {
            return Record(name, E_POINTER);
        }
        if (shareMode != AUDCLNT_SHAREMODE_SHARED) {
            return Record(name, E_NOTIMPL); // only shared mode is offered
        }
        if (!Playable(*format, streamFlags)) {
            return Record(name, AUDCLNT_E_UNSUPPORTED_FORMAT);
        }
        mFormat = *format;
        // Requests under one device period are raised to it. At 48000 Hz, 1000000 units (100 ms)
        // give 1000000 * 48000 / 10000000 = 4800 frames, and a request of 0 gives 480.
        const REFERENCE_TIME duration = std::max(bufferDuration, kDevicePeriod);
        uint32_t frames = static_cast<uint32_t>(duration * format->nSamplesPerSec / kUnitsPerSecond);
        WasapiStandIn::Initialization record{
            shareMode,
            streamFlags,
            bufferDuration,
            periodicity,
            std::string(reinterpret_cast<const char*>(format), sizeof(WAVEFORMATEX) + format->cbSize),
            DeviceId(mDevice)};
        {
            // Lock order is mMutex, then the books' mutex, here and in ReleaseBuffer. The clock
            // mode is read once, so a later change in the books does not switch this stream. The
            // attempt is recorded before the SDL device is opened, so one that fails there is
            // listed too.
            State& books = Books();
            std::lock_guard booksLock(books.mutex);
            mManual = books.manualClock;
            frames = books.bufferFrames != 0 ? books.bufferFrames : frames;
            books.initializations.push_back(std::move(record));
        }
        mBufferFrames = frames;
        if (!mManual) {
            // The zeroed spec has no callback, which selects SDL's queue mode. As no obtained spec
            // is asked for, SDL converts for the hardware itself and the queue stays in the
            // stream's format. The device opens paused and waits for Start.
            SDL_AudioSpec want{};
            want.freq = static_cast<int>(format->nSamplesPerSec);
            want.format = AUDIO_S16LSB;
            want.channels = static_cast<Uint8>(format->nChannels);
            want.samples = 512;
            mSdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
            if (mSdlDevice == 0) {
                return Record(name, AUDCLNT_E_DEVICE_INVALIDATED);
            }
        }
        // Set last, so that a failed SDL open leaves the stream uninitialised and Initialize can
        // be tried again.
        mInitialized = true;
        return Record(name, S_OK);
    }

    HRESULT GetBufferSize(UINT32* frames) override {
        std::lock_guard lock(mMutex);
        if (frames == nullptr) {
            return Record("IAudioClient::GetBufferSize", E_POINTER);
        }
        const HRESULT result = Check("GetBufferSize", true);
        if (result == S_OK) {
            *frames = mBufferFrames;
        }
        return Record("IAudioClient::GetBufferSize", result);
    }

    HRESULT GetStreamLatency(REFERENCE_TIME* latency) override {
        if (latency == nullptr) {
            return E_POINTER;
        }
        *latency = kDevicePeriod;
        return S_OK;
    }

    // Not a pure query under the manual clock: Padding also moves mConsumed up to the present.
    HRESULT GetCurrentPadding(UINT32* frames) override {
        std::lock_guard lock(mMutex);
        if (frames == nullptr) {
            return Record("IAudioClient::GetCurrentPadding", E_POINTER);
        }
        const HRESULT result = Check("GetCurrentPadding", true);
        if (result == S_OK) {
            *frames = Padding();
        }
        return Record("IAudioClient::GetCurrentPadding", result);
    }

    // Tests without stream flags, so 44100 Hz is refused here although Initialize takes it with
    // AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM. No nearest format is suggested.
    HRESULT IsFormatSupported(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX* format,
                              WAVEFORMATEX** closestMatch) override {
        if (closestMatch != nullptr) {
            *closestMatch = nullptr;
        }
        if (format == nullptr) {
            return E_POINTER;
        }
        return shareMode == AUDCLNT_SHAREMODE_SHARED && Playable(*format, 0) ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
    }

    // The shared engine mixes 32-bit float stereo at 48 kHz.
    HRESULT GetMixFormat(WAVEFORMATEX** format) override {
        if (format == nullptr) {
            return E_POINTER;
        }
        // The caller frees this block with CoTaskMemFree. It describes the engine's mix, not what
        // a stream may be opened with: Playable takes 16-bit samples only.
        auto* mix = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        *mix = {};
        mix->Format = {WAVE_FORMAT_EXTENSIBLE,
                       kMixChannels,
                       kMixRate,
                       kMixRate * kMixChannels * 4,
                       static_cast<WORD>(kMixChannels * 4),
                       32,
                       static_cast<WORD>(sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))};
        mix->Samples.wValidBitsPerSample = 32;
        mix->dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
        mix->SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        *format = &mix->Format;
        return S_OK;
    }

    HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override {
        if (defaultPeriod != nullptr) {
            *defaultPeriod = kDevicePeriod;
        }
        if (minimumPeriod != nullptr) {
            *minimumPeriod = kDevicePeriod / 3;
        }
        return S_OK;
    }

    HRESULT Start() override {
        std::lock_guard lock(mMutex);
        HRESULT result = Check("Start", true);
        if (result == S_OK && mStarted) {
            result = AUDCLNT_E_NOT_STOPPED;
        }
        if (result == S_OK) {
            mStarted = true;
            // Playback is measured from this pair, so time spent stopped does not count.
            mMarkNs = ManualNowNs();
            mMarkConsumed = mConsumed;
            if (mSdlDevice != 0) {
                SDL_PauseAudioDevice(mSdlDevice, 0);
            }
        }
        return Record("IAudioClient::Start", result);
    }

    HRESULT Stop() override {
        std::lock_guard lock(mMutex);
        HRESULT result = Check("Stop", true);
        if (result == S_OK && !mStarted) {
            result = S_FALSE;
        }
        if (result == S_OK) {
            // Must run before mStarted is cleared, as Padding advances mConsumed only while the
            // stream is started.
            Padding(); // what was due until now has played
            mStarted = false;
            if (mSdlDevice != 0) {
                SDL_PauseAudioDevice(mSdlDevice, 1);
            }
        }
        return Record("IAudioClient::Stop", result);
    }

    HRESULT Reset() override {
        std::lock_guard lock(mMutex);
        HRESULT result = Check("Reset", true);
        if (result == S_OK && mStarted) {
            result = AUDCLNT_E_NOT_STOPPED;
        }
        if (result == S_OK) {
            // Pending frames are dropped by counting them as consumed, which brings the padding to
            // 0. The mark pair may stay stale because the stream is stopped and Start sets it
            // anew.
            mConsumed = mWritten;
            if (mSdlDevice != 0) {
                SDL_ClearQueuedAudio(mSdlDevice);
            }
        }
        return Record("IAudioClient::Reset", result);
    }

    HRESULT SetEventHandle(HANDLE) override { return E_NOTIMPL; }

    HRESULT GetService(REFIID riid, void** service) override {
        std::lock_guard lock(mMutex);
        if (service == nullptr) {
            return Record("IAudioClient::GetService", E_POINTER);
        }
        *service = nullptr;
        HRESULT result = Check("GetService", true);
        if (result == S_OK) {
            // Each request makes a new render client, but they all share this stream's one staging
            // block and its state.
            if (riid == IID_IAudioRenderClient) {
                *service = static_cast<IAudioRenderClient*>(new StandInRenderClient(this));
            } else {
                result = E_NOINTERFACE;
            }
        }
        return Record("IAudioClient::GetService", result);
    }

    HRESULT GetBuffer(UINT32 frames, BYTE** data) {
        std::lock_guard lock(mMutex);
        if (data == nullptr) {
            return Record("IAudioRenderClient::GetBuffer", E_POINTER);
        }
        *data = nullptr;
        HRESULT result = Check("GetBuffer", true);
        if (result == S_OK && mHandedOut) {
            result = AUDCLNT_E_OUT_OF_ORDER;
        }
        // Lending only from the free part keeps the padding within mBufferFrames, which this
        // unsigned subtraction relies on. With 4800 frames of buffer and 4320 of padding, 480 can
        // be lent and 481 cannot.
        if (result == S_OK && frames > mBufferFrames - Padding()) {
            result = AUDCLNT_E_BUFFER_TOO_LARGE;
        }
        if (result == S_OK) {
            // Zeroed, so samples the caller leaves unwritten are silence. The extra byte keeps the
            // vector from being empty, and data() from being null, when 0 frames are asked for.
            mStaging.assign(static_cast<size_t>(frames) * mFormat.nBlockAlign + 1, 0);
            mHandedOut = true;
            mHandedOutFrames = frames;
            *data = mStaging.data();
        }
        return Record("IAudioRenderClient::GetBuffer", result);
    }

    // The caller may give back fewer frames than were lent, even 0; the rest is dropped. A larger
    // count is refused with the block still out, so the call can be repeated with a valid one.
    HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) {
        std::lock_guard lock(mMutex);
        HRESULT result = Check("ReleaseBuffer", true);
        if (result == S_OK && !mHandedOut) {
            result = AUDCLNT_E_OUT_OF_ORDER;
        }
        if (result == S_OK && frames > mHandedOutFrames) {
            result = AUDCLNT_E_INVALID_SIZE;
        }
        if (result == S_OK) {
            mHandedOut = false;
            const size_t bytes = static_cast<size_t>(frames) * mFormat.nBlockAlign;
            if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
                std::fill_n(mStaging.begin(), bytes, 0);
            }
            mWritten += frames;
            // SDL_QueueAudio copies the bytes, so mStaging can be reused at once. Without an SDL
            // device they are kept only if keepRendered is set.
            if (mSdlDevice != 0) {
                SDL_QueueAudio(mSdlDevice, mStaging.data(), static_cast<Uint32>(bytes));
            } else {
                std::lock_guard booksLock(Books().mutex);
                if (Books().keepRendered) {
                    Books().rendered.append(reinterpret_cast<const char*>(mStaging.data()), bytes);
                }
            }
        }
        return Record("IAudioRenderClient::ReleaseBuffer", result);
    }

private:
    ~StandInAudioClient() {
        if (mSdlDevice != 0) {
            SDL_CloseAudioDevice(mSdlDevice);
        }
    }

    // A queued failure, then the stream's own state: S_OK when the call may go on.
    HRESULT Check(const char* method, bool needsInitialized) {
        // Comes first, so a queued failure wins over the stream's real state. A success code does
        // not end the call.
        if (const HRESULT failure = TakeFailure(method); FAILED(failure)) {
            return failure;
        }
        if (!DeviceValid(mDevice)) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        if (needsInitialized && !mInitialized) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        return S_OK;
    }

    // Frames written and not yet played, with mMutex held.
    uint32_t Padding() {
        if (mSdlDevice != 0) {
            // SDL reports bytes: 1920 queued bytes of 16-bit stereo are 480 frames. In this mode
            // only Reset moves mConsumed, so the limit below is what was written since the last
            // Reset.
            const uint32_t queued = SDL_GetQueuedAudioSize(mSdlDevice) / mFormat.nBlockAlign;
            return std::min(queued, static_cast<uint32_t>(mWritten - mConsumed));
        }
        if (mStarted) {
            // The device pulls frames at the stream's rate; once it has run
            // dry it plays silence, and the written frames start from then.
            const int64_t now = ManualNowNs();
            // Counted from the mark and not from the last call, so rounding down does not add up.
            // 5 ms at 48000 Hz make 5000000 * 48000 / 1000000000 = 240 frames. At 384000 Hz a
            // signed 64-bit product would overflow after about 6.7 hours.
            const uint64_t due =
                static_cast<uint64_t>(static_cast<__int128>(now - mMarkNs) * mFormat.nSamplesPerSec / 1'000'000'000);
            // With 480 frames written after a mark at 0, 5 ms leave a padding of 240. At 20 ms 960
            // are due, so all 480 count as played and the mark moves to now; otherwise frames
            // written later would seem to have played during the gap.
            if (mMarkConsumed + due >= mWritten) {
                mConsumed = mWritten;
                mMarkNs = now;
                mMarkConsumed = mWritten;
            } else {
                mConsumed = mMarkConsumed + due;
            }
        }
        return static_cast<uint32_t>(mWritten - mConsumed);
    }

    // Guards the stream's changing state. Check and Padding do not lock and rely on their callers
    // holding it.
    std::mutex mMutex;
    const uint32_t mDevice;
    bool mInitialized = false;
    bool mManual = false;
    WAVEFORMATEX mFormat{};
    uint32_t mBufferFrames = 0;
    bool mStarted = false;
    // Running totals in frames, whose difference is the padding under the manual clock.
    uint64_t mWritten = 0;
    uint64_t mConsumed = 0;
    // Clock time and consumed count when playback last started or was found dry; the two must be
    // set together.
    int64_t mMarkNs = 0;
    uint64_t mMarkConsumed = 0;
    std::vector<BYTE> mStaging;
    bool mHandedOut = false;
    uint32_t mHandedOutFrames = 0;
    SDL_AudioDeviceID mSdlDevice = 0;
};

// Defined down here because these bodies need the complete StandInAudioClient. The destructor
// gives back the reference taken here.
StandInRenderClient::StandInRenderClient(StandInAudioClient* client) : mClient(client) {
    mClient->AddRef();
}

StandInRenderClient::~StandInRenderClient() {
    mClient->Release();
}

HRESULT StandInRenderClient::GetBuffer(UINT32 frames, BYTE** data) {
    return mClient->GetBuffer(frames, data);
}

HRESULT StandInRenderClient::ReleaseBuffer(UINT32 frames, DWORD flags) {
    return mClient->ReleaseBuffer(frames, flags);
}

} // namespace

// The caller owns the new stream, which takes no frames until Initialize succeeds.
IAudioClient* NewAudioClient(uint32_t device) {
    return new StandInAudioClient(device);
}

} // namespace Platform::StandIn
