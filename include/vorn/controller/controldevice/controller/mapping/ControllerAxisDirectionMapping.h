#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerInputMapping.h"

namespace Vorn {

// Full deflection of a stick direction, in stick units.
inline constexpr float MAX_AXIS_RANGE = 85.0f;

// An input that pushes one stick of one port in one direction.
class QNZ_API ControllerAxisDirectionMapping : virtual public ControllerInputMapping {
public:
    ControllerAxisDirectionMapping(PhysicalDeviceType physicalDeviceType, uint8_t portIndex, StickIndex stickIndex,
                                   Direction direction);
    virtual ~ControllerAxisDirectionMapping();

    // Called once per game frame: how far the input pushes, from 0 (released
    // or blocked) to MAX_AXIS_RANGE (full deflection).
    virtual float GetNormalizedAxisDirectionValue() = 0;
    // A MappingType; MAPPING_TYPE_UNKNOWN here.
    virtual int8_t GetMappingType();
    // The identifier under which the stick keeps the mapping; behind
    // "gSettings.Controllers.AxisDirectionMappings." it names the saved block.
    virtual std::string GetAxisDirectionMappingId() = 0;
    // Writes the mapping's block of console variables and saves them.
    virtual void SaveToConfig() = 0;
    // Clears the variables of the mapping's block and saves.
    virtual void EraseFromConfig() = 0;

    Direction GetDirection();
    StickIndex GetStickIndex();
    void SetPortIndex(uint8_t portIndex);

protected:
    // For the leaves' SaveToConfig: writes the block
    // "gSettings.Controllers.AxisDirectionMappings.<id>" (the class name under
    // "AxisDirectionMappingClass", Stick, Direction, then the input's own
    // Integer variables in order) and saves once.
    void SaveAxisDirectionMappingBlock(const char* mappingClass,
                                       std::initializer_list<std::pair<const char*, int32_t>> inputVariables);
    // For the leaves' EraseFromConfig: clears Stick, Direction, the class
    // name and the input's variables, then saves once.
    void EraseAxisDirectionMappingBlock(std::initializer_list<const char*> inputKeys);

    uint8_t mPortIndex;
    StickIndex mStickIndex;
    Direction mDirection;
};

} // namespace Vorn
