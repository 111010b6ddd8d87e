/*
 * Keeps the LED mappings of one controller port and passes colors on to them. The map lives in the
 * part, while a short-lived LEDList over that map and the port's id variable does the adding,
 * clearing, reloading and saving. AddLEDMapping changes memory only; the clearing calls and the
 * raw press path also update the stored id list.
 */
#include "vorn/controller/controldevice/controller/ControllerLED.h"

#include "vorn/controller/controldevice/controller/MappingIdList.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerLEDMapping.h"
#include "vorn/controller/controldevice/controller/mapping/factories/LEDMappingFactory.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

namespace {

using LEDList = MappingIdList<ControllerLEDMapping, &ControllerLEDMapping::GetLEDMappingId>;

} // namespace

ControllerLED::ControllerLED(uint8_t portIndex) : mPortIndex(portIndex) {}

ControllerLED::~ControllerLED() = default;

std::string ControllerLED::MappingIdsVariable() {
    return StringHelper::Sprintf("gSettings.Controllers.Port%d.LEDMappingIds", mPortIndex + 1);
}

void ControllerLED::AddLEDMapping(std::shared_ptr<ControllerLEDMapping> mapping) {
    LEDList(mLEDMappings, MappingIdsVariable()).Add(mapping);
}

// The block is written before the id list that names it, and the port is marked configured last.
// Without a mapping nothing is stored.
bool ControllerLED::AddLEDMappingFromRawPress() {
    const auto mapping = LEDMappingFactory::CreateLEDMappingFromSDLInput(mPortIndex);
    if (!mapping) {
        return false;
    }
    LEDList list(mLEDMappings, MappingIdsVariable());
    list.Add(mapping);
    mapping->SaveToConfig();
    list.SaveIds();
    MarkPortConfigured(mPortIndex);
    return true;
}

// Runs over a copy of the map, which shares the mappings, so changes to the part's map cannot
// disturb the loop.
void ControllerLED::SetLEDColor(Color_RGB8 color) {
    for (const auto& [id, mapping] : GetAllLEDMappings()) {
        mapping->SetLEDColor(color);
    }
}

void ControllerLED::ClearAllMappings() {
    LEDList(mLEDMappings, MappingIdsVariable()).ClearAll();
}

void ControllerLED::ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType) {
    LEDList(mLEDMappings, MappingIdsVariable()).ClearDeviceType(physicalDeviceType);
}

void ControllerLED::ClearLEDMapping(std::string id) {
    LEDList(mLEDMappings, MappingIdsVariable()).Clear(id);
}

// Drops the id from the map and the stored list but leaves the mapping's block in the settings,
// unlike ClearLEDMapping.
void ControllerLED::ClearLEDMappingId(std::string id) {
    LEDList(mLEDMappings, MappingIdsVariable()).ClearId(id);
}

std::unordered_map<std::string, std::shared_ptr<ControllerLEDMapping>> ControllerLED::GetAllLEDMappings() {
    return mLEDMappings;
}

bool ControllerLED::HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType) {
    return LEDList(mLEDMappings, MappingIdsVariable()).HasDeviceType(physicalDeviceType);
}

// Adds to what is already held and does not rewrite the id list; an id that builds no mapping is
// passed over.
void ControllerLED::LoadLEDMappingFromConfig(std::string id) {
    if (const auto mapping = LEDMappingFactory::CreateLEDMappingFromConfig(mPortIndex, id)) {
        AddLEDMapping(mapping);
    }
}

void ControllerLED::ReloadAllMappingsFromConfig() {
    LEDList(mLEDMappings, MappingIdsVariable()).Reload(kLEDMappingBlockPrefix, [this](const std::string& id) {
        return LEDMappingFactory::CreateLEDMappingFromConfig(mPortIndex, id);
    });
}

void ControllerLED::SaveLEDMappingIdsToConfig() {
    LEDList(mLEDMappings, MappingIdsVariable()).SaveIds();
}

} // namespace Vorn
