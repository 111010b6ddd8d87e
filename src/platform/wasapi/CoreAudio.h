#pragma once

// Declarations of the Windows Core Audio interfaces (the MMDevice API and
// the audio client) with the SDK's names, values, signatures and slot order,
// answered on Linux by an in-process stand-in: one default render device
// whose stream is drained by a real SDL audio device, or, for tests, by a
// clock they move by hand (WasapiStandIn.h). Slots a caller here never uses
// are declared all the same, so that the order matches, and answer E_NOTIMPL.
//
// Stands in for: IMMDeviceEnumerator, IMMDevice, IMMNotificationClient,
// IMMDeviceCollection, IPropertyStore, PROPVARIANT, PROPERTYKEY, EDataFlow,
// ERole, DEVICE_STATE_*, IAudioClient, IAudioRenderClient,
// AUDCLNT_SHAREMODE, AUDCLNT_STREAMFLAGS_*, AUDCLNT_BUFFERFLAGS_SILENT,
// AUDCLNT_E_*, REFERENCE_TIME, WAVEFORMATEX, WAVEFORMATEXTENSIBLE,
// WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT, WAVE_FORMAT_EXTENSIBLE, SPEAKER_*,
// KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT,
// CLSID_MMDeviceEnumerator, IID_IMMDeviceEnumerator, IID_IMMNotificationClient,
// IID_IAudioClient, IID_IAudioRenderClient.

#include <cstdint>

#include "platform/win32/WindowsTypes.h"

namespace Platform {

using REFERENCE_TIME = LONGLONG; // in units of 100 ns

// Wave formats, byte-packed as the SDK declares them.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize; // bytes that follow this record
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "WAVEFORMATEXTENSIBLE is 40 bytes");

constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

constexpr DWORD SPEAKER_FRONT_LEFT = 0x1;
constexpr DWORD SPEAKER_FRONT_RIGHT = 0x2;
constexpr DWORD SPEAKER_FRONT_CENTER = 0x4;
constexpr DWORD SPEAKER_LOW_FREQUENCY = 0x8;
constexpr DWORD SPEAKER_BACK_LEFT = 0x10;
constexpr DWORD SPEAKER_BACK_RIGHT = 0x20;

// {00000001-0000-0010-8000-00AA00389B71}
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {00000003-0000-0010-8000-00AA00389B71}
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// {BCDE0395-E52F-467C-8E3D-C4579291692E}
inline constexpr CLSID CLSID_MMDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
// {A95664D2-9614-4F35-A746-DE8DB63617E6}
inline constexpr IID IID_IMMDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
// {7991EEC9-7E89-4D85-8390-6C703CEC60C0}
inline constexpr IID IID_IMMNotificationClient = {
    0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
// {1CB9AD4C-DBFA-4C32-B178-C2F568A703B2}
inline constexpr IID IID_IAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
// {F294ACFC-3146-4483-A7BF-ADDCA7C260E2}
inline constexpr IID IID_IAudioRenderClient = {
    0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2, EDataFlow_enum_count = 3 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2, ERole_enum_count = 3 };
enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
constexpr DWORD AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY = 0x08000000;
constexpr DWORD AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM = 0x80000000;
constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;

constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = static_cast<HRESULT>(0x88890001);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x88890002);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004);
constexpr HRESULT AUDCLNT_E_NOT_STOPPED = static_cast<HRESULT>(0x88890005);
constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = static_cast<HRESULT>(0x88890006);
constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = static_cast<HRESULT>(0x88890007);
constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008);
constexpr HRESULT AUDCLNT_E_INVALID_SIZE = static_cast<HRESULT>(0x88890009);

struct PROPERTYKEY {
    GUID fmtid;
    DWORD pid;
};
struct PROPVARIANT;
class IPropertyStore;
class IMMDeviceCollection;

// Told of changes to the audio endpoints, on a thread of the system's own.
// Its methods must not block: the system waits for them.
class IMMNotificationClient : public IUnknown {
public:
    virtual HRESULT OnDeviceStateChanged(LPCWSTR deviceId, DWORD newState) = 0;
    virtual HRESULT OnDeviceAdded(LPCWSTR deviceId) = 0;
    virtual HRESULT OnDeviceRemoved(LPCWSTR deviceId) = 0;
    // The default endpoint of `flow` for `role` is now `defaultDeviceId`
    // (null when there is none).
    virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR defaultDeviceId) = 0;
    virtual HRESULT OnPropertyValueChanged(LPCWSTR deviceId, const PROPERTYKEY key) = 0;

protected:
    ~IMMNotificationClient() = default;
};

class IMMDevice : public IUnknown {
public:
    // Creates an object of interface `iid` on the device (IAudioClient).
    virtual HRESULT Activate(REFIID iid, DWORD context, PROPVARIANT* activationParams, void** object) = 0;
    virtual HRESULT OpenPropertyStore(DWORD access, IPropertyStore** properties) = 0;
    // The endpoint's identifier, allocated with CoTaskMemAlloc.
    virtual HRESULT GetId(LPWSTR* id) = 0;
    virtual HRESULT GetState(DWORD* state) = 0;

protected:
    ~IMMDevice() = default;
};

class IMMDeviceEnumerator : public IUnknown {
public:
    virtual HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask, IMMDeviceCollection** devices) = 0;
    // The default endpoint; HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when none.
    virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** endpoint) = 0;
    virtual HRESULT GetDevice(LPCWSTR id, IMMDevice** device) = 0;
    // The enumerator keeps the pointer without a reference until the client
    // is unregistered; unregistering waits for a notice being delivered.
    virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
    virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;

protected:
    ~IMMDeviceEnumerator() = default;
};

class IAudioClient : public IUnknown {
public:
    virtual HRESULT Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                               REFERENCE_TIME periodicity, const WAVEFORMATEX* format, LPCGUID sessionGuid) = 0;
    virtual HRESULT GetBufferSize(UINT32* frames) = 0;
    virtual HRESULT GetStreamLatency(REFERENCE_TIME* latency) = 0;
    // Frames written and not yet played.
    virtual HRESULT GetCurrentPadding(UINT32* frames) = 0;
    virtual HRESULT IsFormatSupported(AUDCLNT_SHAREMODE shareMode, const WAVEFORMATEX* format,
                                      WAVEFORMATEX** closestMatch) = 0;
    // The shared-mode engine's format, allocated with CoTaskMemAlloc.
    virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;
    virtual HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT SetEventHandle(HANDLE event) = 0;
    // IAudioRenderClient for a stream initialised for rendering.
    virtual HRESULT GetService(REFIID riid, void** service) = 0;

protected:
    ~IAudioClient() = default;
};

class IAudioRenderClient : public IUnknown {
public:
    // Room for `frames` frames at the end of the queue; AUDCLNT_E_BUFFER_TOO_LARGE
    // when more than the free part of the buffer is asked for.
    virtual HRESULT GetBuffer(UINT32 frames, BYTE** data) = 0;
    // Queues `frames` frames of what GetBuffer handed out.
    virtual HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) = 0;

protected:
    ~IAudioRenderClient() = default;
};

} // namespace Platform
