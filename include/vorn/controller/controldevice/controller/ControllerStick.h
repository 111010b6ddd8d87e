#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"
#include "vorn/controller/controldevice/controller/RawPressCapture.h"
#include "vorn/controller/physicaldevice/PhysicalDeviceType.h"

namespace Vorn {

class ControllerAxisDirectionMapping;

using AxisDirectionMappings = std::unordered_map<std::string, std::shared_ptr<ControllerAxisDirectionMapping>>;

// One stick of a controller: per direction, the mappings that push it that
// way, kept by identifier and listed in the settings under
// "gSettings.Controllers.Port<n>.<stick>.<direction>AxisDirectionMappingIds",
// and the stick's sensitivity, circular dead zone and notch snapping, saved
// beside them. The four direction values (0 to 85 each) become the pad's x
// and y through the sensitivity, the dead zone, the Nintendo 64's octagonal
// gate and the notches.
class QNZ_API ControllerStick {
public:
    ControllerStick(uint8_t portIndex, StickIndex stickIndex);
    ~ControllerStick();

    StickIndex GetStickIndex();
    // Stores the mapping under the direction and its id, replacing one with
    // the same id; nothing is saved.
    void AddAxisDirectionMapping(Direction direction, std::shared_ptr<ControllerAxisDirectionMapping> mapping);
    // Adds the default mappings of the device type, each under its own
    // direction, then saves every mapping's block and the id lists.
    void AddDefaultMappings(PhysicalDeviceType physicalDeviceType);
    // Called each GUI frame while the input editor waits for an input for
    // one direction: takes the key or mouse button pressed since the first
    // call, else the wheel's direction, else the first input held on a game
    // controller of the port. With one, the mapping `id` of the direction
    // (when not empty) is erased, the new mapping is added under the
    // direction and saved with the id lists, the port is marked configured
    // and the result is true; with none the result is false and the capture
    // goes on.
    bool AddOrEditAxisDirectionMappingFromRawPress(Direction direction, std::string id);

    // Erases every mapping's block, drops them, saves the id lists, and
    // resets the dead zone and the notch snap angle (not the sensitivity).
    void ClearAllMappings();
    // Erase the blocks of the mappings concerned, drop them and save the id
    // lists. An id the direction does not hold changes nothing.
    void ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType);
    void ClearAxisDirectionMapping(Direction direction, std::string id);
    void ClearAxisDirectionMapping(Direction direction, std::shared_ptr<ControllerAxisDirectionMapping> mapping);
    // Drops the mapping and saves the id lists, keeping its block.
    void ClearAxisDirectionMappingId(Direction direction, std::string id);

    std::unordered_map<Direction, AxisDirectionMappings> GetAllAxisDirectionMappings();
    AxisDirectionMappings GetAllAxisDirectionMappingByDirection(Direction direction);
    std::shared_ptr<ControllerAxisDirectionMapping> GetAxisDirectionMappingById(Direction direction, std::string id);
    bool HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType);

    // Drops every mapping and rebuilds the ones the four id lists name, then
    // sets the sensitivity, dead zone and notch angle from the settings
    // (each cut to 8 bits), which writes them back and saves.
    void ReloadAllMappingsFromConfig();
    // Writes the four id lists (clearing those without mappings) and saves.
    void SaveAxisDirectionMappingIdsToConfig();

    // Hand the event to every keyboard (or mouse-button) mapping of the
    // stick, each of them; true when any used it. While a new mapping is
    // being captured, a key or button going down is taken for it instead.
    bool ProcessKeyboardEvent(KbEventType eventType, KbScancode scancode);
    bool ProcessMouseButtonEvent(bool isPressed, MouseBtn button);

    // Turns the four direction values into the pad's x and y (right and up
    // positive; a full deflection reads 85 along an axis, 69 on each axis
    // along a diagonal).
    void Process(int8_t& x, int8_t& y);
    void UpdatePad(int8_t& x, int8_t& y);

    // The sensitivity in percent (100: a direction value counts as it is).
    uint8_t GetSensitivityPercentage();
    // Stores the percentage and its factor, writes
    // "gSettings.Controllers.Port<n>.<stick>.SensitivityPercentage" and saves.
    void SetSensitivity(uint8_t sensitivityPercentage);
    void ResetSensitivityToDefault();
    bool SensitivityIsDefault();
    // The radius of the dead zone in percent of a full deflection.
    uint8_t GetDeadzonePercentage();
    // Stores the percentage and the radius, writes
    // "gSettings.Controllers.Port<n>.<stick>.DeadzonePercentage" and saves.
    void SetDeadzone(uint8_t deadzonePercentage);
    void ResetDeadzoneToDefault();
    bool DeadzoneIsDefault();
    // In degrees: a stick pushed nearly all the way snaps to one of the eight
    // notches when within half this angle of it; 0 never snaps.
    uint8_t GetNotchSnapAngle();
    // Stores the angle, writes
    // "gSettings.Controllers.Port<n>.<stick>.NotchSnapAngle" and saves.
    void SetNotchSnapAngle(uint8_t notchSnapAngle);
    void ResetNotchSnapAngleToDefault();
    bool NotchSnapAngleIsDefault();

private:
    float GetAxisDirectionValue(Direction direction);
    // The notch (a multiple of pi/4) nearest to `angle` when it lies within
    // half of `threshold` of it, else `angle`; in radians.
    double GetClosestNotch(double angle, double threshold);
    std::string MappingIdsVariable(Direction direction);
    std::string SettingVariable(const char* name);
    void WriteSetting(const char* name, uint8_t value);

    uint8_t mPortIndex;
    StickIndex mStickIndex;
    uint8_t mSensitivityPercentage;
    float mSensitivity;
    uint8_t mDeadzonePercentage;
    // In stick units (85 is a full deflection).
    float mDeadzone;
    uint8_t mNotchSnapAngle;
    std::unordered_map<Direction, AxisDirectionMappings> mAxisDirectionMappings;
    RawPressCapture mCapture;
};

} // namespace Vorn
