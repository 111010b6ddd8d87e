#pragma once

// The shared books of the Core Audio stand-in (private to this folder).

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wasapi/CoreAudio.h"
#include "platform/wasapi/WasapiStandIn.h"

namespace Platform::StandIn {

class DeviceEnumerator;

struct State {
    std::mutex mutex; // guards the fields below up to `enumerators`
    bool manualClock = false;
    bool devicePresent = true;
    uint32_t deviceNumber = 1; // names the current default render device
    uint32_t bufferFrames = 0;
    std::map<std::string, HRESULT> failures;
    std::vector<WasapiStandIn::Call> calls;
    std::vector<WasapiStandIn::Initialization> initializations;
    std::string rendered;
    bool keepRendered = true;

    // Held while a notice is delivered and by whatever the enumerator must
    // not do meanwhile (registration, looking up the default device), as the
    // system serialises its own notification thread with its callers.
    std::mutex notifyMutex;
    std::vector<DeviceEnumerator*> enumerators; // guarded by notifyMutex

    std::atomic<int64_t> clockNs{0};
    std::atomic<int> liveObjects{0};
};

State& Books();

// The failure queued for `method`, taken off the queue, or S_OK.
HRESULT TakeFailure(const std::string& method);
// Records the call and hands its result back.
HRESULT Record(const std::string& method, HRESULT result);

// Nanoseconds on the manual clock.
int64_t ManualNowNs();

std::wstring DeviceId(uint32_t number);
// Whether streams of device `number` still play.
bool DeviceValid(uint32_t number);

// A reference count shared by the stand-in's objects, counted in LiveObjects.
class RefCount {
public:
    RefCount() { Books().liveObjects++; }
    ~RefCount() { Books().liveObjects--; }
    RefCount(const RefCount&) = delete;
    RefCount& operator=(const RefCount&) = delete;
    ULONG Add() { return ++mCount; }
    ULONG Drop() { return --mCount; }

private:
    std::atomic<ULONG> mCount{1};
};

// The IUnknown part of a stand-in object: one reference count and a
// QueryInterface that answers for IUnknown and `InterfaceId` (null: IUnknown
// only). The last Release deletes the object through the virtual destructor.
template <typename Interface, const IID* InterfaceId> class StandInObject : public Interface {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (riid == IID_IUnknown || (InterfaceId != nullptr && riid == *InterfaceId)) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return mRefs.Add(); }
    ULONG Release() override {
        const ULONG left = mRefs.Drop();
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    StandInObject() = default;
    virtual ~StandInObject() = default;

private:
    RefCount mRefs;
};

// An audio client on device `number` (AudioClient.cpp).
IAudioClient* NewAudioClient(uint32_t number);
// A new enumerator (DeviceEnumerator.cpp).
IMMDeviceEnumerator* NewDeviceEnumerator();
// Delivers a default-device notice to every registered client; called with
// notifyMutex held (DeviceEnumerator.cpp).
void DeliverDefaultDeviceChanged(EDataFlow flow, ERole role, const std::wstring& id);
int CountRegisteredClients();

} // namespace Platform::StandIn
