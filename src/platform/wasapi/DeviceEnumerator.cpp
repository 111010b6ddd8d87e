/*
 * Finds the default render endpoint, activates streams on it and tells registered clients when the
 * default changes. GetDefaultAudioEndpoint gives a RenderDevice tied to the device number of that
 * moment, and its Activate creates the audio client. Live enumerators are listed in the shared
 * books, and DeliverDefaultDeviceChanged walks that list to reach their clients. The books'
 * notifyMutex covers both that list and the client lists; where Books().mutex is needed as well,
 * it is taken second.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include <SDL.h>

#include "platform/wasapi/Com.h"
#include "platform/wasapi/StandInState.h"

namespace Platform::StandIn {

namespace {

// The default render endpoint. Outside manual-clock mode it holds SDL's
// audio subsystem, whose device drains the streams activated on it.
class RenderDevice final : public StandInObject<IMMDevice, nullptr> {
public:
    // With holdsSdlAudio the caller has already initialised SDL's audio subsystem, and this object
    // takes over the duty to quit it.
    RenderDevice(uint32_t number, bool holdsSdlAudio) : mNumber(number), mHoldsSdlAudio(holdsSdlAudio) {}

    HRESULT Activate(REFIID iid, DWORD, PROPVARIANT*, void** object) override {
        if (object == nullptr) {
            return Record("IMMDevice::Activate", E_POINTER);
        }
        *object = nullptr;
        if (const HRESULT failure = TakeFailure("Activate"); FAILED(failure)) {
            return Record("IMMDevice::Activate", failure);
        }
        // The number was fixed at creation, so an endpoint obtained before a device change is
        // still checked by its own number.
        if (!DeviceValid(mNumber)) {
            return Record("IMMDevice::Activate", AUDCLNT_E_DEVICE_INVALIDATED);
        }
        if (!(iid == IID_IAudioClient)) {
            return Record("IMMDevice::Activate", E_NOINTERFACE);
        }
        *object = NewAudioClient(mNumber);
        return Record("IMMDevice::Activate", S_OK);
    }
    HRESULT OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    HRESULT GetId(LPWSTR* id) override {
        if (id == nullptr) {
            return E_POINTER;
        }
        // Both sizes below include the terminating zero. The caller owns the copy and frees it
        // with CoTaskMemFree.
        const std::wstring text = DeviceId(mNumber);
        *id = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        std::memcpy(*id, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        return S_OK;
    }
    HRESULT GetState(DWORD* state) override {
        if (state == nullptr) {
            return E_POINTER;
        }
        *state = DeviceValid(mNumber) ? DEVICE_STATE_ACTIVE : 0;
        return S_OK;
    }

private:
    ~RenderDevice() {
        if (mHoldsSdlAudio) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }

    uint32_t mNumber;
    bool mHoldsSdlAudio;
};

} // namespace

// Outside the unnamed namespace because the shared books hold pointers to this type.
class DeviceEnumerator final : public StandInObject<IMMDeviceEnumerator, &IID_IMMDeviceEnumerator> {
public:
    DeviceEnumerator() {
        std::lock_guard notifying(Books().notifyMutex);
        Books().enumerators.push_back(this);
    }

    HRESULT EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override { return E_NOTIMPL; }
    HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** endpoint) override {
        const char* name = "IMMDeviceEnumerator::GetDefaultAudioEndpoint";
        if (endpoint == nullptr) {
            return Record(name, E_POINTER);
        }
        *endpoint = nullptr;
        std::lock_guard notifying(Books().notifyMutex);
        if (const HRESULT failure = TakeFailure("GetDefaultAudioEndpoint"); FAILED(failure)) {
            return Record(name, failure);
        }
        uint32_t number = 0;
        bool manual = false;
        bool present = false;
        {
            // The values are copied under one lock so that they belong together, and the lock is
            // gone before SDL is called.
            std::lock_guard lock(Books().mutex);
            present = flow == eRender && Books().devicePresent;
            number = Books().deviceNumber;
            manual = Books().manualClock;
        }
        if (!present) {
            return Record(name, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
        }
        // Outside manual-clock mode the endpoint exists only when SDL has an
        // audio driver to play through.
        if (!manual && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return Record(name, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
        }
        *endpoint = new RenderDevice(number, !manual);
        return Record(name, S_OK);
    }
    HRESULT GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
    HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        const char* name = "IMMDeviceEnumerator::RegisterEndpointNotificationCallback";
        if (client == nullptr) {
            return Record(name, E_POINTER);
        }
        std::lock_guard notifying(Books().notifyMutex);
        if (const HRESULT failure = TakeFailure("RegisterEndpointNotificationCallback"); FAILED(failure)) {
            return Record(name, failure);
        }
        // Duplicates are kept: a client registered twice is told twice and must be unregistered
        // twice, since each unregistering removes one entry.
        mClients.push_back(client);
        return Record(name, S_OK);
    }
    HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        const char* name = "IMMDeviceEnumerator::UnregisterEndpointNotificationCallback";
        // Waits for a notice being delivered: after this no call reaches the client.
        std::lock_guard notifying(Books().notifyMutex);
        const auto found = std::find(mClients.begin(), mClients.end(), client);
        if (found == mClients.end()) {
            return Record(name, E_INVALIDARG);
        }
        mClients.erase(found);
        return Record(name, S_OK);
    }

    // With notifyMutex held.
    void Notify(EDataFlow flow, ERole role, const std::wstring& id) {
        // Clients are called while their list is being walked, so it must not change meanwhile;
        // the held mutex keeps other threads from registering or unregistering.
        for (IMMNotificationClient* client : mClients) {
            // An empty id means there is no default device and reaches the client as null.
            client->OnDefaultDeviceChanged(flow, role, id.empty() ? nullptr : id.c_str());
        }
    }
    size_t Clients() const { return mClients.size(); }

private:
    ~DeviceEnumerator() {
        // The lock makes the destruction wait for a notice in progress, so delivery does not meet
        // a half-destroyed enumerator.
        std::lock_guard notifying(Books().notifyMutex);
        auto& all = Books().enumerators;
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }

    std::vector<IMMNotificationClient*> mClients; // not owned: registration takes no reference
};

IMMDeviceEnumerator* NewDeviceEnumerator() {
    return new DeviceEnumerator();
}

// Takes no lock itself: the caller must hold notifyMutex for the whole walk.
void DeliverDefaultDeviceChanged(EDataFlow flow, ERole role, const std::wstring& id) {
    for (DeviceEnumerator* enumerator : Books().enumerators) {
        enumerator->Notify(flow, role, id);
    }
}

// Reads the same lists without locking, so it too relies on the caller holding notifyMutex. A
// client registered twice counts as two.
int CountRegisteredClients() {
    size_t count = 0;
    for (const DeviceEnumerator* enumerator : Books().enumerators) {
        count += enumerator->Clients();
    }
    return static_cast<int>(count);
}

} // namespace Platform::StandIn
