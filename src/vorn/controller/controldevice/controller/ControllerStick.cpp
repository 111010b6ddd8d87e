/*
 * Turns the mappings of one analog stick into the x and y values of the pad, and keeps those
 * mappings and the stick's settings in the configuration. Keyboard and mouse events go first to a
 * pending capture and otherwise to the mappings. Process then reads the four directions and
 * applies sensitivity, dead zone, octagonal gate and notch snapping, in that order. Each direction
 * has its own stored id list, and the setters write their value through to the settings at once.
 * The constructor only sets defaults; ReloadAllMappingsFromConfig brings in the stored state.
 */
#include "vorn/controller/controldevice/controller/ControllerStick.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldevice/controller/MappingIdList.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/factories/AxisDirectionMappingFactory.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToAxisDirectionMapping.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

namespace {

// Reloading and storing both walk this list, so a direction missing here would be neither read nor
// saved.
constexpr Direction kDirections[] = {LEFT, RIGHT, UP, DOWN};

// These defaults serve the constructor, the resets, the IsDefault checks and the fallback for
// settings that are not stored.
constexpr uint8_t kDefaultSensitivityPercentage = 100;
constexpr uint8_t kDefaultDeadzonePercentage = 20;
constexpr uint8_t kDefaultNotchSnapAngle = 0;

// A full deflection, in stick units, as a double for the arithmetic below.
constexpr double kFullDeflection = 85.0;
// The slope of the octagonal gate's sides: |x| + k|y| <= 85 and
// k|x| + |y| <= 85 meet at (69, 69), so k = 16/69.
constexpr double kGateSlope = 0.2318840579710145;
// How far out (of a full deflection) the stick must be to snap to a notch.
constexpr double kNotchSnapRadius = 0.9;

// Gives a plain factor: 100 becomes 1.0, and the largest storable value, 255, becomes 2.55.
float SensitivityOf(uint8_t percentage) {
    return percentage / 100.0f;
}

// Gives a radius in stick units: 20 percent is a fifth of MAX_AXIS_RANGE.
float DeadzoneOf(uint8_t percentage) {
    return percentage / 100.0f * MAX_AXIS_RANGE;
}

} // namespace

ControllerStick::ControllerStick(uint8_t portIndex, StickIndex stickIndex)
    : mPortIndex(portIndex), mStickIndex(stickIndex), mSensitivityPercentage(kDefaultSensitivityPercentage),
      mSensitivity(SensitivityOf(kDefaultSensitivityPercentage)), mDeadzonePercentage(kDefaultDeadzonePercentage),
      mDeadzone(DeadzoneOf(kDefaultDeadzonePercentage)), mNotchSnapAngle(kDefaultNotchSnapAngle) {}

ControllerStick::~ControllerStick() = default;

StickIndex ControllerStick::GetStickIndex() {
    return mStickIndex;
}

// Names one list per port, stick and direction; port index 0 is written as Port1.
std::string ControllerStick::MappingIdsVariable(Direction direction) {
    return StringHelper::Sprintf("gSettings.Controllers.Port%d.%s.%sAxisDirectionMappingIds", mPortIndex + 1,
                                 stickIndexToConfigStickIndexName.at(mStickIndex).c_str(),
                                 directionToConfigDirectionName.at(direction).c_str());
}

std::string ControllerStick::SettingVariable(const char* name) {
    return StringHelper::Sprintf("gSettings.Controllers.Port%d.%s.%s", mPortIndex + 1,
                                 stickIndexToConfigStickIndexName.at(mStickIndex).c_str(), name);
}

// Saves on every call. Without an active context the setting changes in memory only.
void ControllerStick::WriteSetting(const char* name, uint8_t value) {
    if (const auto variables = ActiveConsoleVariables()) {
        variables->SetInteger(SettingVariable(name).c_str(), value);
        variables->Save();
    }
}

// Memory only: the caller saves the block and the id list. A mapping with the same id in this
// direction is replaced.
void ControllerStick::AddAxisDirectionMapping(Direction direction,
                                              std::shared_ptr<ControllerAxisDirectionMapping> mapping) {
    mAxisDirectionMappings[direction][mapping->GetAxisDirectionMappingId()] = mapping;
}

// Only SDL gamepads and keyboards have defaults here. Another device type adds nothing, though the
// blocks and lists held are still saved again.
void ControllerStick::AddDefaultMappings(PhysicalDeviceType physicalDeviceType) {
    std::vector<std::shared_ptr<ControllerAxisDirectionMapping>> defaults;
    if (physicalDeviceType == PhysicalDeviceType::SDLGamepad) {
        defaults = AxisDirectionMappingFactory::CreateDefaultSDLAxisDirectionMappings(mPortIndex, mStickIndex);
    } else if (physicalDeviceType == PhysicalDeviceType::Keyboard) {
        defaults = AxisDirectionMappingFactory::CreateDefaultKeyboardAxisDirectionMappings(mPortIndex, mStickIndex);
    }
    for (const auto& mapping : defaults) {
        AddAxisDirectionMapping(mapping->GetDirection(), mapping);
    }
    // Covers the mappings held before as well as the new ones, so that each id in the lists saved
    // next has a block written.
    for (const auto& [direction, mappings] : mAxisDirectionMappings) {
        for (const auto& [id, mapping] : mappings) {
            mapping->SaveToConfig();
        }
    }
    SaveAxisDirectionMappingIdsToConfig();
}

// With an empty id the captured input is added; with an id it takes that mapping's place. It
// returns false, with the stick unchanged, when the poll gives no mapping.
bool ControllerStick::AddOrEditAxisDirectionMappingFromRawPress(Direction direction, std::string id) {
    const auto mapping = mCapture.Poll<ControllerAxisDirectionMapping>(
        [&](KbScancode key) {
            return std::make_shared<KeyboardKeyToAxisDirectionMapping>(mPortIndex, mStickIndex, direction, key);
        },
        [&](MouseBtn button) {
            return std::make_shared<MouseButtonToAxisDirectionMapping>(mPortIndex, mStickIndex, direction, button);
        },
        [&] {
            return AxisDirectionMappingFactory::CreateAxisDirectionMappingFromMouseWheelInput(mPortIndex, mStickIndex,
                                                                                              direction);
        },
        [&] {
            return AxisDirectionMappingFactory::CreateAxisDirectionMappingFromSDLInput(mPortIndex, mStickIndex,
                                                                                       direction);
        });
    if (!mapping) {
        return false;
    }
    // The old mapping goes only once its replacement exists, and before that one is added. In the
    // other order, a replacement with the same id would be erased together with its block.
    if (!id.empty()) {
        ClearAxisDirectionMapping(direction, id);
    }
    AddAxisDirectionMapping(direction, mapping);
    mapping->SaveToConfig();
    SaveAxisDirectionMappingIdsToConfig();
    MarkPortConfigured(mPortIndex);
    return true;
}

// Also puts the dead zone back to 20 percent and the notch snap angle to 0; the sensitivity keeps
// its value.
void ControllerStick::ClearAllMappings() {
    for (const auto& [direction, mappings] : mAxisDirectionMappings) {
        for (const auto& [id, mapping] : mappings) {
            mapping->EraseFromConfig();
        }
    }
    mAxisDirectionMappings.clear();
    // With the map empty, this clears all four id variables.
    SaveAxisDirectionMappingIdsToConfig();
    SetDeadzone(kDefaultDeadzonePercentage);
    SetNotchSnapAngle(kDefaultNotchSnapAngle);
}

// The loop moves on with the iterator that erase returns, because the erased one is no longer
// valid. The id lists are saved once, after all directions are done.
void ControllerStick::ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType) {
    for (auto& [direction, mappings] : mAxisDirectionMappings) {
        for (auto it = mappings.begin(); it != mappings.end();) {
            if (it->second->GetPhysicalDeviceType() == physicalDeviceType) {
                it->second->EraseFromConfig();
                it = mappings.erase(it);
            } else {
                ++it;
            }
        }
    }
    SaveAxisDirectionMappingIdsToConfig();
}

// The local pointer keeps the mapping alive until the function ends. An id not held in this
// direction returns early, so nothing is erased or saved.
void ControllerStick::ClearAxisDirectionMapping(Direction direction, std::string id) {
    const auto mapping = GetAxisDirectionMappingById(direction, id);
    if (!mapping) {
        return;
    }
    mapping->EraseFromConfig();
    mAxisDirectionMappings[direction].erase(id);
    SaveAxisDirectionMappingIdsToConfig();
}

void ControllerStick::ClearAxisDirectionMapping(Direction direction,
                                                std::shared_ptr<ControllerAxisDirectionMapping> mapping) {
    ClearAxisDirectionMapping(direction, mapping->GetAxisDirectionMappingId());
}

// Takes the mapping off the stick and out of the stored list but leaves its block in the settings.
void ControllerStick::ClearAxisDirectionMappingId(Direction direction, std::string id) {
    if (!GetAxisDirectionMappingById(direction, id)) {
        return;
    }
    mAxisDirectionMappings[direction].erase(id);
    SaveAxisDirectionMappingIdsToConfig();
}

std::unordered_map<Direction, AxisDirectionMappings> ControllerStick::GetAllAxisDirectionMappings() {
    return mAxisDirectionMappings;
}

// Uses find because operator[] would add an empty entry for a direction that was merely asked
// about.
AxisDirectionMappings ControllerStick::GetAllAxisDirectionMappingByDirection(Direction direction) {
    const auto it = mAxisDirectionMappings.find(direction);
    return it == mAxisDirectionMappings.end() ? AxisDirectionMappings() : it->second;
}

std::shared_ptr<ControllerAxisDirectionMapping> ControllerStick::GetAxisDirectionMappingById(Direction direction,
                                                                                             std::string id) {
    const auto directionIt = mAxisDirectionMappings.find(direction);
    if (directionIt == mAxisDirectionMappings.end()) {
        return nullptr;
    }
    const auto it = directionIt->second.find(id);
    return it == directionIt->second.end() ? nullptr : it->second;
}

bool ControllerStick::HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType) {
    for (const auto& [direction, mappings] : mAxisDirectionMappings) {
        for (const auto& [id, mapping] : mappings) {
            if (mapping->GetPhysicalDeviceType() == physicalDeviceType) {
                return true;
            }
        }
    }
    return false;
}

// Mappings that were never saved are lost, since the map is emptied before the stored lists are
// read.
void ControllerStick::ReloadAllMappingsFromConfig() {
    // Lives until the function returns, so the id lists shortened below lead to one requested save
    // instead of one per direction.
    const MappingReload reload;
    mAxisDirectionMappings.clear();
    for (const Direction direction : kDirections) {
        ReloadMappingIds(
            MappingIdsVariable(direction), kAxisDirectionMappingBlockPrefix, [this](const std::string& id) {
                const auto mapping =
                    AxisDirectionMappingFactory::CreateAxisDirectionMappingFromConfig(mPortIndex, mStickIndex, id);
                if (mapping) {
                    // The mapping's own direction decides where it is filed, not the list in which
                    // its id was found.
                    AddAxisDirectionMapping(mapping->GetDirection(), mapping);
                }
                return mapping != nullptr;
            });
    }
    const auto variables = ActiveConsoleVariables();
    const auto stored = [&](const char* name, uint8_t defaultValue) {
        // A hand-edited 300 is kept as its low byte, 44.
        return static_cast<uint8_t>(variables ? variables->GetInteger(SettingVariable(name).c_str(), defaultValue)
                                              : defaultValue);
    };
    // Going through the setters recomputes the derived factor and radius. It also writes each
    // value back, so a default or a value cut to its low byte ends up in the settings.
    SetSensitivity(stored("SensitivityPercentage", kDefaultSensitivityPercentage));
    SetDeadzone(stored("DeadzonePercentage", kDefaultDeadzonePercentage));
    SetNotchSnapAngle(stored("NotchSnapAngle", kDefaultNotchSnapAngle));
}

// Handles all four directions, even empty ones: an empty list clears its variable, so ids removed
// from a direction do not come back at the next reload.
void ControllerStick::SaveAxisDirectionMappingIdsToConfig() {
    for (const Direction direction : kDirections) {
        StoreMappingIds(MappingIdsVariable(direction),
                        JoinMappingIds(GetAllAxisDirectionMappingByDirection(direction)));
    }
    SaveMappingSettings();
}

// An event taken by the capture stops here, so a key pressed to bind an input does not also move
// the stick.
bool ControllerStick::ProcessKeyboardEvent(KbEventType eventType, KbScancode scancode) {
    if (mCapture.TakeKeyboardEvent(eventType, scancode)) {
        return true;
    }
    bool result = false;
    // A copy: a mapping may change the stick's mappings while it runs.
    for (const auto& [direction, mappings] : GetAllAxisDirectionMappings()) {
        for (const auto& [id, mapping] : mappings) {
            if (mapping->GetMappingType() != MAPPING_TYPE_KEYBOARD) {
                continue;
            }
            // The call stands to the left of ||, so every matching mapping gets the event even
            // after one has returned true. Swapped, the first success would hide the release or
            // press from the rest.
            if (const auto key = std::dynamic_pointer_cast<KeyboardKeyToAxisDirectionMapping>(mapping)) {
                result = key->ProcessKeyboardEvent(eventType, scancode) || result;
            }
        }
    }
    return result;
}

// Follows the keyboard path: the capture comes first, then each mouse button mapping, over a copy
// of the map.
bool ControllerStick::ProcessMouseButtonEvent(bool isPressed, MouseBtn button) {
    if (mCapture.TakeMouseButtonEvent(isPressed, button)) {
        return true;
    }
    bool result = false;
    for (const auto& [direction, mappings] : GetAllAxisDirectionMappings()) {
        for (const auto& [id, mapping] : mappings) {
            if (mapping->GetMappingType() != MAPPING_TYPE_MOUSE) {
                continue;
            }
            if (const auto mouse = std::dynamic_pointer_cast<MouseButtonToAxisDirectionMapping>(mapping)) {
                result = mouse->ProcessMouseButtonEvent(isPressed, button) || result;
            }
        }
    }
    return result;
}

// The strongest mapping wins and the values are not summed, so two inputs bound to one direction
// do not push further than the stronger one. The result is never below 0, and an unmapped
// direction gives 0.
float ControllerStick::GetAxisDirectionValue(Direction direction) {
    const auto it = mAxisDirectionMappings.find(direction);
    if (it == mAxisDirectionMappings.end()) {
        return 0.0f;
    }
    float value = 0.0f;
    for (const auto& [id, mapping] : it->second) {
        value = std::max(value, mapping->GetNormalizedAxisDirectionValue());
    }
    return value;
}

// Angles are in radians and notches lie 45 degrees apart. The threshold is the full width of the
// snap zone, half on each side. With a width of 15 degrees, 50 rounds to notch 45 at a distance of
// 5, which is under 7.5, so 45 is returned; 55 lies 10 away and comes back unchanged.
double ControllerStick::GetClosestNotch(double angle, double threshold) {
    const double notch = std::round(angle / (std::numbers::pi / 4)) * (std::numbers::pi / 4);
    // The signed distance from the angle to the notch, folded into -pi to pi.
    const double distance = std::fmod(notch - angle + std::numbers::pi, 2 * std::numbers::pi) - std::numbers::pi;
    // The comparison is strict, so a threshold of 0 never snaps, not even exactly on a notch.
    return threshold * 0.5 > std::fabs(distance) ? notch : angle;
}

void ControllerStick::Process(int8_t& x, int8_t& y) {
    // The differences in single precision, everything after in double: the
    // saved settings and the game both see exactly these numbers.
    const float dx = GetAxisDirectionValue(RIGHT) - GetAxisDirectionValue(LEFT);
    // Opposite directions cancel out, and the sign survives in dx and dy. The steps below work on
    // absolute values in one quadrant, and the sign returns at the end.
    const float dy = GetAxisDirectionValue(UP) - GetAxisDirectionValue(DOWN);
    // Sensitivity acts before the dead zone, so a low one also makes the dead zone harder to
    // leave: at 50 percent an input of 85 counts as 42.5.
    double ax = std::fabs(dx) * static_cast<double>(mSensitivity);
    double ay = std::fabs(dy) * static_cast<double>(mSensitivity);

    // The circular dead zone: what lies outside it is stretched over the
    // whole range, and anything past a full deflection is pulled back to it.
    const double magnitude = std::sqrt(ax * ax + ay * ay);
    double scale = 0.0;
    // A centered stick ends up here too, which keeps the divisions by magnitude below away from
    // zero.
    if (magnitude <= mDeadzone) {
        scale = 0.0;
    } else if (magnitude > kFullDeflection) {
        scale = kFullDeflection / magnitude;
    } else {
        // Starts the output at 0 on the edge of the dead zone instead of jumping. If
        // MAX_AXIS_RANGE is 85, a 20 percent dead zone is 17, and a magnitude of 51 becomes (51 -
        // 17) * 85 / 68 = 42.5.
        const float outside = MAX_AXIS_RANGE - mDeadzone;
        scale = ((magnitude - mDeadzone) * kFullDeflection / outside) / magnitude;
    }
    ax *= scale;
    ay *= scale;

    // The Nintendo 64's octagonal gate: the circle is stretched onto the
    // octagon, so a full diagonal reaches the corner at (69, 69).
    if (ax != 0.0 && ay != 0.0) {
        // The ray through (ax, ay) leaves the octagon where it first meets
        // the right side (x + ky = 85) or the top side (kx + y = 85).
        const double slope = ay / ax;
        // Putting y = slope * x into each side's equation gives the crossing, and the smaller y is
        // the side met first. For slope 0.5 the right side gives y = 38.1 and the top side 58.1,
        // so the edge is at about (76.2, 38.1). Both divisions by the slope rely on ax and ay
        // being nonzero.
        const double topSideX = kFullDeflection / (slope + kGateSlope);
        const double edgeY = std::min(kFullDeflection / (1.0 / slope + kGateSlope), slope * topSideX);
        const double edgeX = edgeY / slope;
        const double edgeDistance = std::sqrt(edgeX * edgeX + edgeY * edgeY);
        // Scales by the octagon's reach along this ray. On a full diagonal the reach is about
        // 97.6, so 60.1 on each axis grows to 69. On a pure axis the reach is 85 and the factor
        // would be 1, so skipping that case changes nothing.
        ax *= edgeDistance / kFullDeflection;
        ay *= edgeDistance / kFullDeflection;
    }

    // Notches: near the rim the stick snaps to the nearest of the eight.
    const double radius = std::sqrt(ax * ax + ay * ay) / kFullDeflection;
    if (radius >= kNotchSnapRadius) {
        // Both values are zero or positive, so before the full turn is added the angle lies
        // between 0 and 90 degrees. Snapping there serves all four quadrants.
        const double angle = std::atan2(ay, ax) + 2 * std::numbers::pi;
        // Converts the setting from degrees to radians. As GetClosestNotch halves it, a setting of
        // 30 snaps within 15 degrees on either side of a notch; above 45 every angle near the rim
        // snaps.
        const double snapped = GetClosestNotch(angle, (2.0 * mNotchSnapAngle) * std::numbers::pi / 360.0);
        // Only a snapped stick is recomputed: cos and sin of an unsnapped
        // angle would split a full diagonal into 69.00000000000001 and
        // 68.99999999999999, which truncate to different values.
        if (snapped != angle) {
            ax = std::cos(snapped) * radius * kFullDeflection;
            ay = std::sin(snapped) * radius * kFullDeflection;
        }
    }

    // The sign comes back from the raw difference, so right and up are positive. The cast cuts
    // toward zero on both sides: 60.9 gives 60 and -60.9 gives -60.
    x = static_cast<int8_t>(static_cast<int32_t>(std::copysign(ax, dx)));
    y = static_cast<int8_t>(static_cast<int32_t>(std::copysign(ay, dy)));
}

void ControllerStick::UpdatePad(int8_t& x, int8_t& y) {
    Process(x, y);
}

uint8_t ControllerStick::GetSensitivityPercentage() {
    return mSensitivityPercentage;
}

// Sets the percentage and the factor together: Process uses the factor, while the getter and the
// default check use the percentage.
void ControllerStick::SetSensitivity(uint8_t sensitivityPercentage) {
    mSensitivityPercentage = sensitivityPercentage;
    mSensitivity = SensitivityOf(sensitivityPercentage);
    WriteSetting("SensitivityPercentage", sensitivityPercentage);
}

void ControllerStick::ResetSensitivityToDefault() {
    SetSensitivity(kDefaultSensitivityPercentage);
}

bool ControllerStick::SensitivityIsDefault() {
    return mSensitivityPercentage == kDefaultSensitivityPercentage;
}

uint8_t ControllerStick::GetDeadzonePercentage() {
    return mDeadzonePercentage;
}

// The radius is derived here, so mDeadzonePercentage must not be changed without it.
void ControllerStick::SetDeadzone(uint8_t deadzonePercentage) {
    mDeadzonePercentage = deadzonePercentage;
    mDeadzone = DeadzoneOf(deadzonePercentage);
    WriteSetting("DeadzonePercentage", deadzonePercentage);
}

void ControllerStick::ResetDeadzoneToDefault() {
    SetDeadzone(kDefaultDeadzonePercentage);
}

bool ControllerStick::DeadzoneIsDefault() {
    return mDeadzonePercentage == kDefaultDeadzonePercentage;
}

uint8_t ControllerStick::GetNotchSnapAngle() {
    return mNotchSnapAngle;
}

// Kept in whole degrees and converted on each Process call; 0 turns snapping off.
void ControllerStick::SetNotchSnapAngle(uint8_t notchSnapAngle) {
    mNotchSnapAngle = notchSnapAngle;
    WriteSetting("NotchSnapAngle", notchSnapAngle);
}

void ControllerStick::ResetNotchSnapAngleToDefault() {
    SetNotchSnapAngle(kDefaultNotchSnapAngle);
}

bool ControllerStick::NotchSnapAngleIsDefault() {
    return mNotchSnapAngle == kDefaultNotchSnapAngle;
}

} // namespace Vorn
