#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <SDL2/SDL_gamecontroller.h>

#include "vorn/Export.h"

namespace Vorn {

class SDLGyroSensor;

// The SDL game controllers that are open, by SDL joystick instance id, and
// for each port the controllers it does not read. Owned by the control deck;
// every SDL mapping asks it for the controllers of its port at each use, so
// no mapping keeps a handle. Frame thread only.
class QNZ_API ConnectedPhysicalDeviceManager {
public:
    ConnectedPhysicalDeviceManager();
    // Closes the controllers it opened.
    ~ConnectedPhysicalDeviceManager();

    // Opens every joystick that SDL takes as a game controller, logging and
    // skipping the others, and lets port 0 alone read each of them: every
    // controller joins the ignore sets of ports 1 to 3. The ignore sets keep
    // their other entries. Controllers of the previous list are closed once
    // the new list is open, so one still plugged in stays open throughout.
    void RefreshConnectedSDLGamepads();
    // Both refresh; the id is not looked at.
    void HandlePhysicalDeviceConnect(int32_t sdlDeviceIndex);
    void HandlePhysicalDeviceDisconnect(int32_t sdlJoystickInstanceId);

    // The open controllers that the port does not ignore (a copy).
    std::unordered_map<int32_t, SDL_GameController*> GetConnectedSDLGamepadsForPort(uint8_t portIndex);
    // The same list without the copy, for the mappings that read it at every
    // pad read. It stays valid until the next refresh, ignore or unignore.
    const std::unordered_map<int32_t, SDL_GameController*>& ConnectedSDLGamepadsForPort(uint8_t portIndex);
    // The names of the open controllers (a copy).
    std::unordered_map<int32_t, std::string> GetConnectedSDLGamepadNames();
    // A copy of the port's ignore set; the port gets an empty one when it has none.
    std::unordered_set<int32_t> GetIgnoredInstanceIdsForPort(uint8_t portIndex);
    bool PortIsIgnoringInstanceId(uint8_t portIndex, int32_t instanceId);
    void IgnoreInstanceIdForPort(uint8_t portIndex, int32_t instanceId);
    void UnignoreInstanceIdForPort(uint8_t portIndex, int32_t instanceId);

    // How the gyro mappings reach a controller's gyro sensor: SDL's sensor
    // calls unless replaced (a test's fixed readings). Null restores SDL's.
    std::shared_ptr<SDLGyroSensor> GetGyroSensor();
    void SetGyroSensor(std::shared_ptr<SDLGyroSensor> sensor);

private:
    std::unordered_map<int32_t, SDL_GameController*> mConnectedSDLGamepads;
    std::unordered_map<int32_t, std::string> mConnectedSDLGamepadNames;
    std::unordered_map<uint8_t, std::unordered_set<int32_t>> mIgnoredInstanceIds;
    // Each port's list, built at its first use after a change of the
    // controllers or of the port's ignore set.
    std::unordered_map<uint8_t, std::unordered_map<int32_t, SDL_GameController*>> mPortPads;
    std::shared_ptr<SDLGyroSensor> mGyroSensor;
};

} // namespace Vorn
