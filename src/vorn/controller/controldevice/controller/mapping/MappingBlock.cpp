/*
 * Reads and writes the console variables in which mappings are stored, each named by prefix,
 * identifier and key. Writing and clearing go through a whole block and then save at once.
 * Refusing a block asks MappingReload for a save, which a shared depth counter and a pending flag
 * hold back until the outermost reload scope closes. Without an active context the store is absent
 * and these functions do nothing.
 */
#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"

#include <cstring>
#include <initializer_list>

#include "vorn/ActiveContext.h"

namespace Vorn {

namespace {

// Open MappingReload scopes, and whether a save was asked for meanwhile.
int sReloadDepth = 0;
bool sReloadSavePending = false;

// If the context is gone by now, the request for a save is dropped silently.
void SaveVariables() {
    if (const auto store = ActiveConsoleVariables()) {
        store->Save();
    }
}

// The variables each kind of block may hold, its class name first.
std::initializer_list<const char*> BlockKeys(const char* prefix) {
    // An initializer_list only refers to its array, so these lists must be static: the array of a
    // local one would be gone when BlockKeys returns. A key newly saved by a mapping has to be
    // added here too, or MappingBlockExists will not look for it.
    static constexpr std::initializer_list<const char*> kButton = {
        "ButtonMappingClass",  "Bitmask",           "KeyboardScancode", "MouseButton", "WheelDirection",
        "SDLControllerButton", "SDLControllerAxis", "AxisDirection"};
    static constexpr std::initializer_list<const char*> kAxisDirection = {"AxisDirectionMappingClass",
                                                                          "Stick",
                                                                          "Direction",
                                                                          "KeyboardScancode",
                                                                          "MouseButton",
                                                                          "WheelDirection",
                                                                          "SDLControllerButton",
                                                                          "SDLControllerAxis",
                                                                          "AxisDirection"};
    static constexpr std::initializer_list<const char*> kGyro = {"GyroMappingClass", "Sensitivity", "NeutralPitch",
                                                                 "NeutralYaw", "NeutralRoll"};
    static constexpr std::initializer_list<const char*> kLED = {"LEDMappingClass", "ColorSource", "SavedColor"};
    static constexpr std::initializer_list<const char*> kRumble = {"RumbleMappingClass", "LowFrequencyIntensity",
                                                                   "HighFrequencyIntensity"};
    // Compares the text, as equal string literals need not share one address.
    if (std::strcmp(prefix, kButtonMappingBlockPrefix) == 0) {
        return kButton;
    }
    if (std::strcmp(prefix, kAxisDirectionMappingBlockPrefix) == 0) {
        return kAxisDirection;
    }
    if (std::strcmp(prefix, kGyroMappingBlockPrefix) == 0) {
        return kGyro;
    }
    if (std::strcmp(prefix, kLEDMappingBlockPrefix) == 0) {
        return kLED;
    }
    if (std::strcmp(prefix, kRumbleMappingBlockPrefix) == 0) {
        return kRumble;
    }
    // An unknown prefix has no keys, so MappingBlockExists reports false for it.
    return {};
}

} // namespace

void WriteMappingBlock(const char* prefix, const std::string& id, const std::vector<MappingBlockVariable>& variables) {
    const auto store = ActiveConsoleVariables();
    if (!store) {
        return;
    }
    for (const auto& [key, value] : variables) {
        const std::string name = MappingVariable(prefix, id, key);
        // get_if gives null unless the variant holds that type, so just one branch runs.
        // Color_RGB8 is what remains for the last one; a type added to MappingBlockValue needs its
        // own branch, or std::get throws there.
        if (const auto* text = std::get_if<const char*>(&value)) {
            store->SetString(name.c_str(), *text);
        } else if (const auto* integer = std::get_if<int32_t>(&value)) {
            store->SetInteger(name.c_str(), *integer);
        } else if (const auto* real = std::get_if<float>(&value)) {
            store->SetFloat(name.c_str(), *real);
        } else {
            store->SetColor24(name.c_str(), std::get<Color_RGB8>(value));
        }
    }
    // Saves directly and not through RequestSave, so it is not held back by an open MappingReload.
    store->Save();
}

void ClearMappingBlock(const char* prefix, const std::string& id, const std::vector<const char*>& keys) {
    const auto store = ActiveConsoleVariables();
    if (!store) {
        return;
    }
    for (const char* key : keys) {
        store->ClearVariable(MappingVariable(prefix, id, key).c_str());
    }
    store->Save();
}

void RejectMappingBlock(const char* prefix, const std::string& id) {
    const auto store = ActiveConsoleVariables();
    if (!store) {
        return;
    }
    // This is the prefix and identifier alone, without the dot and key that MappingVariable adds.
    store->ClearVariable((std::string(prefix) + id).c_str());
    MappingReload::RequestSave();
}

bool MappingBlockExists(const char* prefix, const std::string& id) {
    const auto store = ActiveConsoleVariables();
    if (!store) {
        return false;
    }
    // One variable is enough: a block with only Bitmask left, and no class name, still counts as
    // existing.
    for (const char* key : BlockKeys(prefix)) {
        if (store->Get(MappingVariable(prefix, id, key).c_str())) {
            return true;
        }
    }
    return false;
}

MappingReload::MappingReload() {
    sReloadDepth++;
}

MappingReload::~MappingReload() {
    // The decrement comes first so that it happens on every close. With two nested scopes the
    // inner one goes from 2 to 1 and leaves the flag set; the outer one goes from 1 to 0 and
    // saves.
    if (--sReloadDepth > 0 || !sReloadSavePending) {
        return;
    }
    // Without this reset, every later reload would save even if nothing asked for it.
    sReloadSavePending = false;
    SaveVariables();
}

void MappingReload::RequestSave() {
    if (sReloadDepth > 0) {
        sReloadSavePending = true;
    } else {
        SaveVariables();
    }
}

} // namespace Vorn
