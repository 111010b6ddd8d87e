/*
 * Joins two halves in one object: KeyboardKeyToAnyMapping holds the key side and
 * ControllerAxisDirectionMapping the stick side, so a stick can ask for a value without knowing
 * that a key is behind it.
 */
#pragma once

#include <cstdint>
#include <string>

#include "vorn/Export.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerAxisDirectionMapping.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToAnyMapping.h"

namespace Vorn {

// A key that pushes one stick direction fully; identifier
// "P<port>-S<stick>-D<direction>-KB<scancode>".
class QNZ_API KeyboardKeyToAxisDirectionMapping final : public KeyboardKeyToAnyMapping,
                                                        public ControllerAxisDirectionMapping {
public:
    // The stick and direction name the target and the scancode the source; all four arguments go
    // into the identifier.
    KeyboardKeyToAxisDirectionMapping(uint8_t portIndex, StickIndex stickIndex, Direction direction,
                                      KbScancode scancode);

    float GetNormalizedAxisDirectionValue() override;
    int8_t GetMappingType() override;
    std::string GetAxisDirectionMappingId() override;
    void SaveToConfig() override;
    void EraseFromConfig() override;
};

} // namespace Vorn
