#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vorn/Export.h"

// The event object an engine raises. Its layout belongs to the engine (derive from
// it or cast); the event system only hands the pointer to the listeners.
struct IEvent {};

// Listeners run in ascending priority: every Low one, then Normal, then High last.
enum class EventPriority : int32_t {
    Low = 0,
    Normal = 1,
    High = 2,
};

typedef void (*EventCallback)(IEvent* event);

struct EventListener {
    int64_t id;
    EventPriority priority;
    EventCallback function;
    const char* file; // the registering code's source file, kept as given
    int32_t line;
};

// One code location that raised an event, for the event debugger.
struct EventMetadata {
    const char* file;
    int32_t line;
    uint64_t calls;
};

namespace Vorn {

struct QNZ_API EventRegistration {
    const char* name = nullptr; // the caller keeps the text alive
    int64_t nextListenerId = 0;
    std::unordered_map<const char*, EventMetadata> callers;
    std::vector<EventListener> listeners; // sorted, see EventSystem::RegisterListener
};

// Publish-and-subscribe registry of one context. Not thread-safe: one thread at a
// time registers, unregisters and raises events of one event system.
class QNZ_API EventSystem {
public:
    EventSystem() = default;
    ~EventSystem();

    // Gives the next event id (0, 1, 2 ...); a null name is stored as "Unknown".
    // The name pointer is stored, not copied.
    int32_t RegisterEvent(const char* name);

    // Adds a listener to an event and returns its id (counted per event from 0).
    // Among listeners of one priority the newest runs first. An id that was never
    // registered gets an empty, nameless registration; -1 throws std::runtime_error.
    int64_t RegisterListener(int32_t eventId, EventCallback function, EventPriority priority, const char* file,
                             int32_t line);

    // Removes the listener; unknown ids and -1 are ignored.
    void UnregisterListener(int32_t eventId, int64_t listenerId);

    // Calls every listener of the event in order on this thread. A listener may
    // register or unregister listeners meanwhile: the call runs over the list as it
    // stood when the call began, less the listeners unregistered since, which are
    // not called. The caller's location is counted in the callers table.
    void CallEvent(int32_t eventId, IEvent* event, const char* file, int32_t line, const char* function);

    // For the event debugger: every registration by event id.
    const std::unordered_map<int32_t, EventRegistration>& GetRegistrations() const;

private:
    EventRegistration& Lookup(int32_t eventId);

    std::unordered_map<int32_t, EventRegistration> mRegistrations;
    int32_t mNextEventId = 0;
};

} // namespace Vorn

// The exports act on the event system of the active context. Without an active
// context or before its event system exists, they log an error and do nothing
// (RegisterEvent and RegisterListener then return -1).
QNZ_C_API int32_t EventSystemRegisterEvent(const char* name);
QNZ_C_API int64_t EventSystemRegisterListener(int32_t eventId, EventCallback function, EventPriority priority,
                                              const char* file, int32_t line);
QNZ_C_API void EventSystemUnregisterListener(int32_t eventId, int64_t listenerId);
QNZ_C_API void EventSystemCallEvent(int32_t eventId, IEvent* event, const char* file, int32_t line,
                                    const char* function);
