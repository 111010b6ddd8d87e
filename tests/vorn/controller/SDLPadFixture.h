#pragma once

#include <memory>

#include <SDL2/SDL.h>

#include "InputFixture.h"
#include "VirtualPad.h"
#include "vorn/controller/physicaldevice/ConnectedPhysicalDeviceManager.h"
#include "vorn/controller/physicaldevice/SDLAddRemoveDeviceEventHandler.h"

// The input fixture with the device watcher that the GUI runs each frame.
// Pads are made by the tests and detached when they go, so a test leaves
// SDL without any.
class SDLPadFixture : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        // Events that an earlier test in this process left behind.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYAXISMOTION + 0xFF);
    }

    // One GUI frame of the device watcher.
    void Watch() { mWatcher.UpdateElement(); }
    std::shared_ptr<Vorn::ConnectedPhysicalDeviceManager> Devices() {
        return mDeck->GetConnectedPhysicalDeviceManager();
    }

    Vorn::SDLAddRemoveDeviceEventHandler mWatcher;
};
