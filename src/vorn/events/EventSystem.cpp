#include "vorn/events/EventSystem.h"

#include <algorithm>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace Vorn {

EventSystem::~EventSystem() {
    SPDLOG_TRACE("destruct event system");
}

EventRegistration& EventSystem::Lookup(int32_t eventId) {
    // An id nobody registered still gets a (nameless) registration, so listeners
    // can be attached before the event's owner has registered it.
    return mRegistrations[eventId];
}

int32_t EventSystem::RegisterEvent(const char* name) {
    const int32_t id = mNextEventId++;
    EventRegistration registration;
    registration.name = name != nullptr ? name : "Unknown";
    mRegistrations[id] = std::move(registration);
    return id;
}

int64_t EventSystem::RegisterListener(int32_t eventId, EventCallback function, EventPriority priority, const char* file,
                                      int32_t line) {
    if (eventId == -1) {
        throw std::runtime_error("Trying to register listener for unregistered event");
    }

    EventRegistration& registration = Lookup(eventId);
    const int64_t id = registration.nextListenerId++;
    auto& listeners = registration.listeners;
    const auto position =
        std::lower_bound(listeners.begin(), listeners.end(), priority,
                         [](const EventListener& listener, EventPriority value) { return listener.priority < value; });
    listeners.insert(position, EventListener{id, priority, function, file, line});
    return id;
}

void EventSystem::UnregisterListener(int32_t eventId, int64_t listenerId) {
    if (eventId == -1 || listenerId == -1) {
        return;
    }
    auto& listeners = Lookup(eventId).listeners;
    const auto it = std::find_if(listeners.begin(), listeners.end(),
                                 [listenerId](const EventListener& listener) { return listener.id == listenerId; });
    if (it != listeners.end()) {
        listeners.erase(it);
    }
}

void EventSystem::CallEvent(int32_t eventId, IEvent* event, const char* file, int32_t line, const char* function) {
    EventRegistration& registration = Lookup(eventId);

    // One callers entry per calling function (the file when no function is given),
    // so the event debugger can show who raises the event and how often.
    const char* callerKey = function != nullptr ? function : file;
    if (callerKey != nullptr) {
        EventMetadata& caller = registration.callers[callerKey];
        caller.file = file;
        caller.line = line;
        caller.calls++;
    }

    if (registration.listeners.empty()) {
        return;
    }
    // A listener may add or remove listeners (or register events, which can rehash
    // the map): walk a copy so the call never reads a reallocated list. A listener
    // removed meanwhile is skipped: its owner may be gone once it unregistered.
    const std::vector<EventListener> listeners = registration.listeners;
    const auto stillListening = [this, eventId](const EventListener& listener) {
        const auto found = mRegistrations.find(eventId);
        if (found == mRegistrations.end()) {
            return false;
        }
        const auto& current = found->second.listeners;
        return std::any_of(current.begin(), current.end(), [&listener](const EventListener& other) {
            return other.id == listener.id && other.function == listener.function;
        });
    };
    for (size_t i = 0; i < listeners.size(); i++) {
        const EventListener& listener = listeners[i];
        if (listener.function != nullptr && (i == 0 || stillListening(listener))) {
            listener.function(event);
        }
    }
}

const std::unordered_map<int32_t, EventRegistration>& EventSystem::GetRegistrations() const {
    return mRegistrations;
}

} // namespace Vorn
