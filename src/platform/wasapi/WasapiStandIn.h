#pragma once

// Control and inspection of the Core Audio stand-in (CoreAudio.h, Com.h),
// for tests, which include this header and nothing else of the stand-in's
// insides.
//
// The stand-in offers one default render endpoint. A stream initialised on it
// is drained either by a real SDL audio device in queue mode (the default,
// so that sound chosen through WASAPI is heard) or, after
// UseManualClock(true), at the stream's sample rate along a clock that only
// AdvanceClock moves, with every released frame kept for inspection.

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/wasapi/CoreAudio.h"

namespace Platform::WasapiStandIn {

// Back to the defaults: SDL-drained streams, clock at 0, a default device
// present, buffers sized from the requested duration, no failures queued,
// empty records. Call it while no stand-in object is alive.
void Reset();

// true: streams initialised from now on play along the manual clock.
void UseManualClock(bool manual);
// Moves the manual clock forward; started streams play what is due.
void AdvanceClock(int64_t nanoseconds);

// Without a default render device GetDefaultAudioEndpoint fails with
// HRESULT_FROM_WIN32(ERROR_NOT_FOUND), and the streams of the old one are
// invalidated.
void SetDefaultRenderDevicePresent(bool present);
// The buffer size of streams initialised from now on; 0: the requested
// duration at the stream's rate (9600 frames for 200 ms at 48 kHz).
void SetBufferFrames(uint32_t frames);
// The next call of the named method (for example "GetCurrentPadding")
// returns `result` and does nothing else.
void FailNextCall(const std::string& method, HRESULT result);

// Delivers OnDefaultDeviceChanged(flow, role, current id) to every registered
// client, on a thread of its own; returns once delivered.
void NotifyDefaultDeviceChanged(EDataFlow flow, ERole role);
// Makes a new default render device: streams of the old one fail with
// AUDCLNT_E_DEVICE_INVALIDATED, and the clients hear of it for each role, as
// Windows tells them.
void ReplaceDefaultRenderDevice();
// The current default render device's identifier; empty when there is none.
std::wstring DefaultRenderDeviceId();

struct Call {
    std::string method; // "IAudioClient::Start", "CoCreateInstance", ...
    std::thread::id thread;
    HRESULT result;
};
std::vector<Call> Calls();
void ClearCalls();
// How many calls of the named method the record holds.
int CountCalls(const std::string& method);

struct Initialization {
    AUDCLNT_SHAREMODE shareMode;
    DWORD streamFlags;
    REFERENCE_TIME bufferDuration;
    REFERENCE_TIME periodicity;
    std::string format; // the format record as handed over: 18 bytes plus cbSize
    std::wstring deviceId;
};
// Every accepted IAudioClient::Initialize, in order.
std::vector<Initialization> Initializations();

// Every frame released to manual-clock streams, in order, while they are
// kept (the default; a benchmark that plays for long turns it off).
std::string RenderedBytes();
void KeepRenderedBytes(bool keep);

// Stand-in objects (enumerators, devices, clients) not yet released.
int LiveObjects();
// Notification clients registered with any enumerator.
int RegisteredClients();

} // namespace Platform::WasapiStandIn
