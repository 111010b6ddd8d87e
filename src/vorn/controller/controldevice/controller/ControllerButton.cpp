/*
 * Manages the mappings that can press one button of one port. Changes go through a short-lived
 * list object that pairs the mapping map with the console variable naming the saved ids, so memory
 * and settings are handled together. Keyboard and mouse events go first to the capture, which
 * takes them while a new mapping is being recorded, and otherwise to the mappings of the matching
 * kind. When the pad is read, each mapping adds its state to the button bits.
 */
#include "vorn/controller/controldevice/controller/ControllerButton.h"

#include "vorn/ActiveContext.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/MappingIdList.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/factories/ButtonMappingFactory.h"
#include "vorn/controller/controldevice/controller/mapping/keyboard/KeyboardKeyToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToButtonMapping.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

namespace {

using ButtonList = MappingIdList<ControllerButtonMapping, &ControllerButtonMapping::GetButtonMappingId>;

} // namespace

ControllerButton::ControllerButton(uint8_t portIndex, uint32_t bitmask) : mPortIndex(portIndex), mBitmask(bitmask) {}

ControllerButton::~ControllerButton() = default;

uint32_t ControllerButton::GetBitmask() {
    return mBitmask;
}

// Without a deck the decimal bitmask serves as the name, the same fallback the deck uses for a
// button it has no name for.
std::string ControllerButton::GetConfigNameFromBitmask(uint32_t bitmask) {
    const auto deck = ActiveControlDeck();
    return deck ? deck->GetButtonNameForBitmask(bitmask) : std::to_string(bitmask);
}

// Built anew on each use because it depends on the deck's button names. Port index 0 and the name
// "A" give "gSettings.Controllers.Port1.Buttons.AButtonMappingIds".
std::string ControllerButton::MappingIdsVariable() {
    return StringHelper::Sprintf("gSettings.Controllers.Port%d.Buttons.%sButtonMappingIds", mPortIndex + 1,
                                 GetConfigNameFromBitmask(mBitmask).c_str());
}

void ControllerButton::AddButtonMapping(std::shared_ptr<ControllerButtonMapping> mapping) {
    ButtonList(mButtonMappings, MappingIdsVariable()).Add(mapping);
}

// Only gamepad and keyboard have defaults for buttons. Another type, such as the mouse, adds
// nothing, but the existing mappings are still saved.
void ControllerButton::AddDefaultMappings(PhysicalDeviceType physicalDeviceType) {
    ButtonList list(mButtonMappings, MappingIdsVariable());
    if (physicalDeviceType == PhysicalDeviceType::SDLGamepad) {
        for (const auto& mapping : ButtonMappingFactory::CreateDefaultSDLButtonMappings(mPortIndex, mBitmask)) {
            list.Add(mapping);
        }
    } else if (physicalDeviceType == PhysicalDeviceType::Keyboard) {
        for (const auto& mapping : ButtonMappingFactory::CreateDefaultKeyboardButtonMappings(mPortIndex, mBitmask)) {
            list.Add(mapping);
        }
    }
    // The mappings are written before the list of ids that refers to them.
    list.SaveEveryBlock();
    list.SaveIds();
}

// Meant to be called repeatedly while the user is asked for an input: false means nothing was
// captured yet and nothing was changed. An id names the mapping to replace, and an empty one adds
// a mapping. The new mapping presses the bitmask passed in but is listed under this button's own,
// so the two have to agree.
bool ControllerButton::AddOrEditButtonMappingFromRawPress(uint32_t bitmask, std::string id) {
    // One creator for each source: key, mouse button, wheel and gamepad. The lambdas capture by
    // reference, which is fine for the length of this call but not for keeping them.
    const auto mapping = mCapture.Poll<ControllerButtonMapping>(
        [&](KbScancode key) { return std::make_shared<KeyboardKeyToButtonMapping>(mPortIndex, bitmask, key); },
        [&](MouseBtn button) { return std::make_shared<MouseButtonToButtonMapping>(mPortIndex, bitmask, button); },
        [&] { return ButtonMappingFactory::CreateButtonMappingFromMouseWheelInput(mPortIndex, bitmask); },
        [&] { return ButtonMappingFactory::CreateButtonMappingFromSDLInput(mPortIndex, bitmask); });
    if (!mapping) {
        return false;
    }
    // Cleared only now that a replacement exists, so giving up on the prompt leaves the old
    // mapping in place.
    if (!id.empty()) {
        ClearButtonMapping(id);
    }
    ButtonList list(mButtonMappings, MappingIdsVariable());
    list.Add(mapping);
    mapping->SaveToConfig();
    list.SaveIds();
    // From here on the port counts as configured, so the next start does not put defaults over the
    // user's choice.
    MarkPortConfigured(mPortIndex);
    return true;
}

void ControllerButton::ClearAllButtonMappings() {
    ButtonList(mButtonMappings, MappingIdsVariable()).ClearAll();
}

void ControllerButton::ClearAllButtonMappingsForDeviceType(PhysicalDeviceType physicalDeviceType) {
    ButtonList(mButtonMappings, MappingIdsVariable()).ClearDeviceType(physicalDeviceType);
}

void ControllerButton::ClearButtonMapping(std::string id) {
    ButtonList(mButtonMappings, MappingIdsVariable()).Clear(id);
}

// Only the mapping's id is used, and the mapping must not be null.
void ControllerButton::ClearButtonMapping(std::shared_ptr<ControllerButtonMapping> mapping) {
    ClearButtonMapping(mapping->GetButtonMappingId());
}

void ControllerButton::ClearButtonMappingId(std::string id) {
    ButtonList(mButtonMappings, MappingIdsVariable()).ClearId(id);
}

// Returns a copy of the map, so a caller can clear mappings while looping over it. The mappings
// themselves are shared.
std::unordered_map<std::string, std::shared_ptr<ControllerButtonMapping>> ControllerButton::GetAllButtonMappings() {
    return mButtonMappings;
}

std::shared_ptr<ControllerButtonMapping> ControllerButton::GetButtonMappingById(std::string id) {
    return ButtonList(mButtonMappings, MappingIdsVariable()).Get(id);
}

bool ControllerButton::HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType) {
    return ButtonList(mButtonMappings, MappingIdsVariable()).HasDeviceType(physicalDeviceType);
}

// An id for which no mapping can be made from the settings is skipped, and the button stays as it
// is.
void ControllerButton::LoadButtonMappingFromConfig(std::string id) {
    if (const auto mapping = ButtonMappingFactory::CreateButtonMappingFromConfig(mPortIndex, id)) {
        AddButtonMapping(mapping);
    }
}

void ControllerButton::ReloadAllMappingsFromConfig() {
    // The list decides which ids to load and calls back here to build each one. The callback uses
    // this button, so it must not be kept beyond the call.
    ButtonList(mButtonMappings, MappingIdsVariable()).Reload(kButtonMappingBlockPrefix, [this](const std::string& id) {
        return ButtonMappingFactory::CreateButtonMappingFromConfig(mPortIndex, id);
    });
}

void ControllerButton::SaveButtonMappingIdsToConfig() {
    ButtonList(mButtonMappings, MappingIdsVariable()).SaveIds();
}

// True if the event was taken, either by the capture or by a mapping.
bool ControllerButton::ProcessKeyboardEvent(KbEventType eventType, KbScancode scancode) {
    // The capture comes first, so the key chosen for a new mapping does not also press the button
    // it is being assigned to.
    if (mCapture.TakeKeyboardEvent(eventType, scancode)) {
        return true;
    }
    bool result = false;
    // A copy: a mapping may change the button's mappings while it runs.
    for (const auto& [id, mapping] : GetAllButtonMappings()) {
        // The type is compared first, which spares mappings of other devices the dynamic cast.
        if (mapping->GetMappingType() != MAPPING_TYPE_KEYBOARD) {
            continue;
        }
        if (const auto key = std::dynamic_pointer_cast<KeyboardKeyToButtonMapping>(mapping)) {
            // The mapping is called before the || is decided; otherwise a second key mapping of
            // this button would miss events the first one used.
            result = key->ProcessKeyboardEvent(eventType, scancode) || result;
        }
    }
    return result;
}

bool ControllerButton::ProcessMouseButtonEvent(bool isPressed, MouseBtn button) {
    // As with keys, a click being recorded does not reach the mappings.
    if (mCapture.TakeMouseButtonEvent(isPressed, button)) {
        return true;
    }
    bool result = false;
    for (const auto& [id, mapping] : GetAllButtonMappings()) {
        if (mapping->GetMappingType() != MAPPING_TYPE_MOUSE) {
            continue;
        }
        // Wheel mappings are mouse mappings too, but take no button events.
        if (const auto mouse = std::dynamic_pointer_cast<MouseButtonToButtonMapping>(mapping)) {
            result = mouse->ProcessMouseButtonEvent(isPressed, button) || result;
        }
    }
    return result;
}

// The same bits pass through each mapping in turn, so several mappings can feed one button. The
// loop runs on the live map: a mapping that added or removed entries here would invalidate the
// iteration.
void ControllerButton::UpdatePad(uint32_t& padButtons) {
    // Once per frame for every button: no copy, reading a pad changes no mapping.
    for (const auto& [id, mapping] : mButtonMappings) {
        mapping->UpdatePad(padButtons);
    }
}

} // namespace Vorn
