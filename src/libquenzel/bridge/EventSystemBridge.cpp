/*
 * Exposes the active context's event system to C callers. Each export prepares the thread for
 * crash reports, fetches the event system through one shared helper and forwards its arguments.
 * Without an event system the helper logs an error and the export returns -1 or does nothing.
 */
#include <memory>

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/events/EventSystem.h"
#include "platform/crash/ExceptionFilter.h"

namespace {

// Taken afresh at every call: the host switches the active context between engines.
std::shared_ptr<Vorn::EventSystem> ActiveEventSystem(const char* call) {
    // The returned shared pointer keeps the event system alive until the export is done with it,
    // even if the host switches contexts meanwhile.
    std::shared_ptr<Vorn::EventSystem> events = Vorn::ActiveEventSystem();
    if (!events) {
        SPDLOG_ERROR("{}: no active context with an event system", call);
    }
    return events;
}

} // namespace

extern "C" {

int32_t EventSystemRegisterEvent(const char* name) {
    Platform::PrepareThreadForCrashes();
    // __func__ puts the export's own name in the error line.
    const auto events = ActiveEventSystem(__func__);
    return events ? events->RegisterEvent(name) : -1;
}

int64_t EventSystemRegisterListener(int32_t eventId, EventCallback function, EventPriority priority, const char* file,
                                    int32_t line) {
    Platform::PrepareThreadForCrashes();
    const auto events = ActiveEventSystem(__func__);
    return events ? events->RegisterListener(eventId, function, priority, file, line) : -1;
}

void EventSystemUnregisterListener(int32_t eventId, int64_t listenerId) {
    Platform::PrepareThreadForCrashes();
    if (const auto events = ActiveEventSystem(__func__)) {
        events->UnregisterListener(eventId, listenerId);
    }
}

void EventSystemCallEvent(int32_t eventId, IEvent* event, const char* file, int32_t line, const char* function) {
    Platform::PrepareThreadForCrashes();
    if (const auto events = ActiveEventSystem(__func__)) {
        events->CallEvent(eventId, event, file, line, function);
    }
}

} // extern "C"
