#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/config/ConsoleVariable.h"

namespace Vorn {

// Prefixes of the console-variable blocks that the mappings save themselves
// in, one per kind; the mapping's identifier follows.
inline constexpr const char* kButtonMappingBlockPrefix = "gSettings.Controllers.ButtonMappings.";
inline constexpr const char* kAxisDirectionMappingBlockPrefix = "gSettings.Controllers.AxisDirectionMappings.";
inline constexpr const char* kGyroMappingBlockPrefix = "gSettings.Controllers.GyroMappings.";
inline constexpr const char* kLEDMappingBlockPrefix = "gSettings.Controllers.LEDMappings.";
inline constexpr const char* kRumbleMappingBlockPrefix = "gSettings.Controllers.RumbleMappings.";

// The name of one variable of a block: the block name, a dot and the key.
inline std::string MappingVariable(const char* prefix, const std::string& id, const char* key) {
    return std::string(prefix) + id + "." + key;
}

// One variable of a block: a String (the class name), Integer, Float or
// Color24 console variable.
using MappingBlockValue = std::variant<const char*, int32_t, float, Color_RGB8>;
using MappingBlockVariable = std::pair<const char*, MappingBlockValue>;

// Sets the block's variables in the order given, then saves the console
// variables once; nothing without an active context.
void WriteMappingBlock(const char* prefix, const std::string& id, const std::vector<MappingBlockVariable>& variables);
// Clears the block's variables in the order given, then saves once.
void ClearMappingBlock(const char* prefix, const std::string& id, const std::vector<const char*>& keys);

// What a factory does with a block it must refuse: clears the variable
// named after the block itself and saves (once for the whole reload while a
// MappingReload is open). Only a plain variable of that name goes; the
// block's own variables stay, and the block is refused again at the next load.
void RejectMappingBlock(const char* prefix, const std::string& id);

// Whether any variable of the block that the kind of `prefix` knows exists.
bool MappingBlockExists(const char* prefix, const std::string& id);

// One reload of mapping lists from the settings (a deck's start, a
// controller's reload). While any scope is open, the saves that refused
// blocks and shortened lists ask for are gathered: when the outermost one
// closes, the console variables are saved once if any came in. A settings
// file listing thousands of ids without blocks would otherwise be written
// out once per id. Scopes nest; main thread only.
class MappingReload {
public:
    MappingReload();
    ~MappingReload();
    MappingReload(const MappingReload&) = delete;
    MappingReload& operator=(const MappingReload&) = delete;

    // Asks for the one save at the end, or saves now when no scope is open.
    static void RequestSave();
};

} // namespace Vorn
