#include "platform/wasapi/WasapiStandIn.h"

#include <thread>

#include "platform/wasapi/StandInState.h"

namespace Platform {

namespace StandIn {

State& Books() {
    static State books;
    return books;
}

// Locks the state mutex itself, so the caller must not hold it. A queued failure is erased as it
// is returned and so strikes once.
HRESULT TakeFailure(const std::string& method) {
    State& books = Books();
    std::lock_guard lock(books.mutex);
    const auto found = books.failures.find(method);
    if (found == books.failures.end()) {
        return S_OK;
    }
    const HRESULT result = found->second;
    books.failures.erase(found);
    return result;
}

HRESULT Record(const std::string& method, HRESULT result) {
    State& books = Books();
    std::lock_guard lock(books.mutex);
    // A game that plays for hours through the stand-in makes calls without
    // end: the record keeps the latest ones.
    constexpr size_t kMaxCalls = 1 << 16;
    // Dropping half at once keeps the costly shift rare: at 65536 entries the oldest 32768 go, and
    // the next shift is 32768 calls away.
    if (books.calls.size() >= kMaxCalls) {
        books.calls.erase(books.calls.begin(), books.calls.begin() + kMaxCalls / 2);
    }
    books.calls.push_back({method, std::this_thread::get_id(), result});
    return result;
}

int64_t ManualNowNs() {
    return Books().clockNs.load();
}

std::wstring DeviceId(uint32_t number) {
    return L"{0.0.0.00000000}.{stand-in-render-" + std::to_wstring(number) + L"}";
}

// After a replacement moves the number from 1 to 2, device 1 stays invalid even though a device is
// present.
bool DeviceValid(uint32_t number) {
    State& books = Books();
    std::lock_guard lock(books.mutex);
    return books.devicePresent && books.deviceNumber == number;
}

} // namespace StandIn

namespace WasapiStandIn {

using StandIn::Books;

// The device number is left running, so a later replacement does not reuse an earlier identifier.
void Reset() {
    StandIn::State& books = Books();
    std::lock_guard lock(books.mutex);
    books.manualClock = false;
    books.devicePresent = true;
    books.bufferFrames = 0;
    books.failures.clear();
    books.calls.clear();
    books.initializations.clear();
    books.rendered.clear();
    books.keepRendered = true;
    books.clockNs = 0;
}

void UseManualClock(bool manual) {
    std::lock_guard lock(Books().mutex);
    Books().manualClock = manual;
}

void AdvanceClock(int64_t nanoseconds) {
    Books().clockNs += nanoseconds;
}

void SetDefaultRenderDevicePresent(bool present) {
    std::lock_guard lock(Books().mutex);
    Books().devicePresent = present;
}

void SetBufferFrames(uint32_t frames) {
    std::lock_guard lock(Books().mutex);
    Books().bufferFrames = frames;
}

// One slot per method: queuing again before the call replaces the earlier result.
void FailNextCall(const std::string& method, HRESULT result) {
    std::lock_guard lock(Books().mutex);
    Books().failures[method] = result;
}

namespace {

// The lambda may capture by reference because the join keeps both arguments alive. The identifier
// is read once, so each role reports the same device.
void Deliver(const std::vector<ERole>& roles, EDataFlow flow) {
    // The system tells its clients on a thread of its own.
    std::thread notifier([&] {
        StandIn::State& books = Books();
        std::lock_guard notifying(books.notifyMutex);
        const std::wstring id = DefaultRenderDeviceId();
        for (const ERole role : roles) {
            StandIn::DeliverDefaultDeviceChanged(flow, role, id);
        }
    });
    notifier.join();
}

} // namespace

void NotifyDefaultDeviceChanged(EDataFlow flow, ERole role) {
    Deliver({role}, flow);
}

void ReplaceDefaultRenderDevice() {
    {
        // This lock must end before Deliver: the notifier thread needs the same mutex for the
        // identifier, and the join would wait forever.
        std::lock_guard lock(Books().mutex);
        Books().deviceNumber++;
        Books().devicePresent = true;
    }
    Deliver({eConsole, eMultimedia, eCommunications}, eRender);
}

std::wstring DefaultRenderDeviceId() {
    std::lock_guard lock(Books().mutex);
    return Books().devicePresent ? StandIn::DeviceId(Books().deviceNumber) : std::wstring();
}

std::vector<Call> Calls() {
    std::lock_guard lock(Books().mutex);
    return Books().calls;
}

void ClearCalls() {
    std::lock_guard lock(Books().mutex);
    Books().calls.clear();
}

int CountCalls(const std::string& method) {
    int count = 0;
    for (const Call& call : Calls()) {
        count += call.method == method ? 1 : 0;
    }
    return count;
}

std::vector<Initialization> Initializations() {
    std::lock_guard lock(Books().mutex);
    return Books().initializations;
}

std::string RenderedBytes() {
    std::lock_guard lock(Books().mutex);
    return Books().rendered;
}

void KeepRenderedBytes(bool keep) {
    std::lock_guard lock(Books().mutex);
    Books().keepRendered = keep;
}

int LiveObjects() {
    return Books().liveObjects.load();
}

// Must not be called from within a notice, whose thread already holds notifyMutex.
int RegisteredClients() {
    std::lock_guard notifying(Books().notifyMutex);
    return StandIn::CountRegisteredClients();
}

} // namespace WasapiStandIn
} // namespace Platform
