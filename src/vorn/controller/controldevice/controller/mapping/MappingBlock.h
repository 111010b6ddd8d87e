#pragma once

#include <string>

namespace Vorn {

// Prefixes of the console-variable blocks that the mappings save themselves
// in, one per kind; the mapping's identifier follows.
inline constexpr const char* kButtonMappingBlockPrefix = "gSettings.Controllers.ButtonMappings.";
inline constexpr const char* kAxisDirectionMappingBlockPrefix = "gSettings.Controllers.AxisDirectionMappings.";

// The name of one variable of a block: the block name, a dot and the key.
inline std::string MappingVariable(const char* prefix, const std::string& id, const char* key) {
    return std::string(prefix) + id + "." + key;
}

} // namespace Vorn
