/*
 * Finds the active GUI by a checked cast that shares its ownership.
 */
#include "fast/window/gui/ActiveFast3dGui.h"

#include "vorn/ActiveContext.h"
#include "vorn/fast/Fast3dGui.h"

namespace Fast {

std::shared_ptr<Fast3dGui> ActiveFast3dGui() {
    return std::dynamic_pointer_cast<Fast3dGui>(Vorn::ActiveGui());
}

} // namespace Fast
