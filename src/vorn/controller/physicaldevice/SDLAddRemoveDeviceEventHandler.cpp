#include "vorn/controller/physicaldevice/SDLAddRemoveDeviceEventHandler.h"

#include <SDL2/SDL.h>

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/physicaldevice/ConnectedPhysicalDeviceManager.h"

namespace Vorn {

namespace {

// Takes the queued events of one type one at a time, calling `handle` with
// each event's device number; the number of events taken.
template <typename Handle> int TakeDeviceEvents(Uint32 type, Handle&& handle) {
    int taken = 0;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, type, type) > 0) {
        handle(event.cdevice.which);
        taken++;
    }
    return taken;
}

} // namespace

SDLAddRemoveDeviceEventHandler::SDLAddRemoveDeviceEventHandler()
    : GuiWindow("gOpenWindows.SDLAddRemoveDeviceEventHandler", "SDLAddRemoveDeviceEventHandler") {}

SDLAddRemoveDeviceEventHandler::~SDLAddRemoveDeviceEventHandler() = default;

void SDLAddRemoveDeviceEventHandler::DrawElement() {}

void SDLAddRemoveDeviceEventHandler::InitElement() {}

void SDLAddRemoveDeviceEventHandler::UpdateElement() {
    SDL_PumpEvents();
    const auto deck = ActiveControlDeck();
    const auto devices = deck ? deck->GetConnectedPhysicalDeviceManager() : nullptr;
    TakeDeviceEvents(SDL_CONTROLLERDEVICEADDED, [&](int32_t which) {
        if (devices) {
            devices->HandlePhysicalDeviceConnect(which);
        }
    });
    TakeDeviceEvents(SDL_CONTROLLERDEVICEREMOVED, [&](int32_t which) {
        if (devices) {
            devices->HandlePhysicalDeviceDisconnect(which);
        }
    });

    // The pads are read by polling, so nothing needs these events; a window
    // back end that never takes SDL's events (the DXGI one) would let them
    // pile up to SDL's limit, after which every new event, an added or
    // removed controller included, is dropped. Keys, the mouse and the
    // window's own events are left to the window back end.
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERDEVICEADDED - 1);
    // Joystick and controller events fill 0x600 to 0x6FF.
    SDL_FlushEvents(SDL_CONTROLLERDEVICEREMOVED + 1, SDL_JOYAXISMOTION + 0xFF);
    SDL_FlushEvent(SDL_SENSORUPDATE);
}

} // namespace Vorn
