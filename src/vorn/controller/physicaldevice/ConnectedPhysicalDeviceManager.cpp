/*
 * Keeps the connected SDL game controllers open and decides which of them each port reads. A
 * connect or disconnect event leads to a full rescan, which replaces the handles and the names. A
 * port's view is the set of open controllers minus the ids it ignores, built on first request and
 * cached in mPortPads. A change to either side has to drop the cached view, and references handed
 * out earlier end with it.
 */
#include "vorn/controller/physicaldevice/ConnectedPhysicalDeviceManager.h"

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include "vorn/controller/physicaldevice/SDLGyroSensor.h"

namespace Vorn {

namespace {

// The ports other than the first, which a newly found controller is kept from.
constexpr uint8_t kOtherPorts[] = {1, 2, 3};

bool IsZeroGuid(const SDL_JoystickGUID& guid) {
    for (const Uint8 byte : guid.data) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

// Closes a handle this manager opened, unless SDL already let it go (its
// game-controller support was shut down, which closes every controller).
void CloseIfStillOpen(int32_t instanceId, SDL_GameController* handle) {
    if (SDL_GameControllerFromInstanceID(instanceId) == handle) {
        SDL_GameControllerClose(handle);
    }
}

} // namespace

ConnectedPhysicalDeviceManager::ConnectedPhysicalDeviceManager() : mGyroSensor(std::make_shared<SDLGyroSensor>()) {}

ConnectedPhysicalDeviceManager::~ConnectedPhysicalDeviceManager() {
    for (const auto& [instanceId, handle] : mConnectedSDLGamepads) {
        CloseIfStillOpen(instanceId, handle);
    }
}

void ConnectedPhysicalDeviceManager::RefreshConnectedSDLGamepads() {
    // SDL counts the opens of one controller: reopening the present ones
    // before closing the previous handles keeps each of them open throughout,
    // while a controller that went away is closed for good.
    const auto previous = std::move(mConnectedSDLGamepads);
    // A moved-from map is valid but its contents are unspecified; clear makes sure it is empty.
    mConnectedSDLGamepads.clear();
    mConnectedSDLGamepadNames.clear();
    // The cached views hold handles that may be closed below.
    mPortPads.clear();

    for (int32_t index = 0; index < SDL_NumJoysticks(); index++) {
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
        if (IsZeroGuid(guid)) {
            SPDLOG_WARN("Calling SDL JoystickGetDeviceGUID with index ({:d}) returned zero GUID. This is likely due "
                        "to an invalid index. Refer to https://wiki.libsdl.org/SDL2/SDL_JoystickGetDeviceGUID for "
                        "more information.",
                        index);
            continue;
        }
        // Room for the 16 bytes of the GUID as 32 hex digits and the terminator.
        char guidText[33];
        SDL_JoystickGetGUIDString(guid, guidText, sizeof(guidText));

        if (!SDL_IsGameController(index)) {
            SPDLOG_WARN("SDL Joystick (GUID: {}) not recognized as gamepad.This is likely due to a missing mapping "
                        "string in gamecontrollerdb.txt. Refer to https://github.com/mdqinc/SDL_GameControllerDB for "
                        "more information.",
                        guidText);
            continue;
        }
        SDL_GameController* controller = SDL_GameControllerOpen(index);
        if (controller == nullptr) {
            SPDLOG_ERROR("SDL GameControllerOpen error (GUID: {}): {}", guidText, SDL_GetError());
            continue;
        }
        // The instance id is the key because it stays with a controller while it is connected,
        // whereas the device index can shift when another one is unplugged.
        const SDL_JoystickID instanceId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        if (instanceId < 0) {
            SPDLOG_ERROR("SDL JoystickInstanceID error (GUID: {}): {}", guidText, SDL_GetError());
            // Not kept, so not left open either.
            SDL_GameControllerClose(controller);
            continue;
        }
        const char* name = SDL_GameControllerName(controller);
        if (name == nullptr) {
            SPDLOG_WARN("SDL_GameControllerName returned null. Setting name to GUID \"{}\" instead.", guidText);
            name = guidText;
        }
        // A joystick listed twice keeps one open reference.
        if (!mConnectedSDLGamepads.emplace(instanceId, controller).second) {
            SDL_GameControllerClose(controller);
        }
        // The string is copied here, as guidText ends with this pass of the loop. After the close
        // of a duplicate the name is still valid, since the first entry keeps the controller open.
        mConnectedSDLGamepadNames[instanceId] = name;
        // Inserting an id again changes nothing. Port 0 gets no entry here, so it reads a new
        // controller without further setup.
        for (const uint8_t port : kOtherPorts) {
            mIgnoredInstanceIds[port].insert(instanceId);
        }
    }

    // A controller found in both scans went from one open to two above and returns to one here; an
    // unplugged one drops from one to none.
    for (const auto& [instanceId, handle] : previous) {
        CloseIfStillOpen(instanceId, handle);
    }
}

void ConnectedPhysicalDeviceManager::HandlePhysicalDeviceConnect(int32_t /*sdlDeviceIndex*/) {
    RefreshConnectedSDLGamepads();
}

// The id is not needed: a controller that went away is missing from the rescan and so loses its
// entry and its handle.
void ConnectedPhysicalDeviceManager::HandlePhysicalDeviceDisconnect(int32_t /*sdlJoystickInstanceId*/) {
    RefreshConnectedSDLGamepads();
}

std::unordered_map<int32_t, SDL_GameController*>
ConnectedPhysicalDeviceManager::GetConnectedSDLGamepadsForPort(uint8_t portIndex) {
    const auto ignored = mIgnoredInstanceIds.find(portIndex);
    if (ignored == mIgnoredInstanceIds.end() || ignored->second.empty()) {
        return mConnectedSDLGamepads;
    }
    std::unordered_map<int32_t, SDL_GameController*> pads;
    // With controllers 3 and 5 open and 3 ignored, the port gets 5 alone.
    for (const auto& [instanceId, handle] : mConnectedSDLGamepads) {
        if (!ignored->second.contains(instanceId)) {
            pads.emplace(instanceId, handle);
        }
    }
    return pads;
}

const std::unordered_map<int32_t, SDL_GameController*>&
ConnectedPhysicalDeviceManager::ConnectedSDLGamepadsForPort(uint8_t portIndex) {
    const auto cached = mPortPads.find(portIndex);
    if (cached != mPortPads.end()) {
        return cached->second;
    }
    // Adding another port's view does not move this one, because references to unordered_map
    // elements survive insertion. The reference ends when the port's ignore set changes or a
    // refresh clears the cache.
    return mPortPads.emplace(portIndex, GetConnectedSDLGamepadsForPort(portIndex)).first->second;
}

std::unordered_map<int32_t, std::string> ConnectedPhysicalDeviceManager::GetConnectedSDLGamepadNames() {
    return mConnectedSDLGamepadNames;
}

std::unordered_set<int32_t> ConnectedPhysicalDeviceManager::GetIgnoredInstanceIdsForPort(uint8_t portIndex) {
    // Indexing creates an empty set for a port not seen before, which
    // GetConnectedSDLGamepadsForPort treats like a missing one.
    return mIgnoredInstanceIds[portIndex];
}

bool ConnectedPhysicalDeviceManager::PortIsIgnoringInstanceId(uint8_t portIndex, int32_t instanceId) {
    const auto it = mIgnoredInstanceIds.find(portIndex);
    return it != mIgnoredInstanceIds.end() && it->second.contains(instanceId);
}

void ConnectedPhysicalDeviceManager::IgnoreInstanceIdForPort(uint8_t portIndex, int32_t instanceId) {
    mIgnoredInstanceIds[portIndex].insert(instanceId);
    // The view is rebuilt on the next request. A caller looping over this port's view must not get
    // here, since its map is destroyed.
    mPortPads.erase(portIndex);
}

void ConnectedPhysicalDeviceManager::UnignoreInstanceIdForPort(uint8_t portIndex, int32_t instanceId) {
    mIgnoredInstanceIds[portIndex].erase(instanceId);
    mPortPads.erase(portIndex);
}

std::shared_ptr<SDLGyroSensor> ConnectedPhysicalDeviceManager::GetGyroSensor() {
    return mGyroSensor;
}

void ConnectedPhysicalDeviceManager::SetGyroSensor(std::shared_ptr<SDLGyroSensor> sensor) {
    // Null brings back the default sensor, so GetGyroSensor does not return null to
    // SDLGyroMapping, which uses the result unchecked.
    mGyroSensor = sensor ? std::move(sensor) : std::make_shared<SDLGyroSensor>();
}

} // namespace Vorn
