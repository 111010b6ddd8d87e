/*
 * Keeps the rumble mappings of one controller port and starts or stops them together. A
 * short-lived RumbleList joins the part's map to the port's id variable and does the list work.
 * New mappings come from the factory as device defaults, from SDL input or from stored blocks. A
 * mapping survives a restart only if both its block and the id list are saved, which
 * AddRumbleMapping alone does not do.
 */
#include "vorn/controller/controldevice/controller/ControllerRumble.h"

#include "vorn/controller/controldevice/controller/MappingIdList.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerRumbleMapping.h"
#include "vorn/controller/controldevice/controller/mapping/factories/RumbleMappingFactory.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

namespace {

using RumbleList = MappingIdList<ControllerRumbleMapping, &ControllerRumbleMapping::GetRumbleMappingId>;

} // namespace

ControllerRumble::ControllerRumble(uint8_t portIndex) : mPortIndex(portIndex) {}

ControllerRumble::~ControllerRumble() = default;

std::string ControllerRumble::MappingIdsVariable() {
    return StringHelper::Sprintf("gSettings.Controllers.Port%d.RumbleMappingIds", mPortIndex + 1);
}

void ControllerRumble::AddRumbleMapping(std::shared_ptr<ControllerRumbleMapping> mapping) {
    RumbleList(mRumbleMappings, MappingIdsVariable()).Add(mapping);
}

// Defaults are added beside the mappings already held, and one with the same id replaces the old
// one. The saves then write the blocks of the whole map, not just those of the new mappings.
void ControllerRumble::AddDefaultMappings(PhysicalDeviceType physicalDeviceType) {
    RumbleList list(mRumbleMappings, MappingIdsVariable());
    for (const auto& mapping : RumbleMappingFactory::CreateDefaultSDLRumbleMappings(physicalDeviceType, mPortIndex)) {
        list.Add(mapping);
    }
    list.SaveEveryBlock();
    list.SaveIds();
}

// Saves the new mapping's block, then the id list, then the port's HasConfig flag. A press that
// gives no mapping changes nothing.
bool ControllerRumble::AddRumbleMappingFromRawPress() {
    const auto mapping = RumbleMappingFactory::CreateRumbleMappingFromSDLInput(mPortIndex);
    if (!mapping) {
        return false;
    }
    RumbleList list(mRumbleMappings, MappingIdsVariable());
    list.Add(mapping);
    mapping->SaveToConfig();
    list.SaveIds();
    MarkPortConfigured(mPortIndex);
    return true;
}

// The loop walks a copy of the map, so a change to the part's map meanwhile does not invalidate
// it. The copy shares the mapping objects, so it is the real ones that start.
void ControllerRumble::StartRumble() {
    for (const auto& [id, mapping] : GetAllRumbleMappings()) {
        mapping->StartRumble();
    }
}

void ControllerRumble::StopRumble() {
    for (const auto& [id, mapping] : GetAllRumbleMappings()) {
        mapping->StopRumble();
    }
}

void ControllerRumble::ClearAllMappings() {
    RumbleList(mRumbleMappings, MappingIdsVariable()).ClearAll();
}

void ControllerRumble::ClearAllMappingsForDeviceType(PhysicalDeviceType physicalDeviceType) {
    RumbleList(mRumbleMappings, MappingIdsVariable()).ClearDeviceType(physicalDeviceType);
}

void ControllerRumble::ClearRumbleMapping(std::string id) {
    RumbleList(mRumbleMappings, MappingIdsVariable()).Clear(id);
}

// The block stays in the settings, so LoadRumbleMappingFromConfig can still be given this id
// later.
void ControllerRumble::ClearRumbleMappingId(std::string id) {
    RumbleList(mRumbleMappings, MappingIdsVariable()).ClearId(id);
}

std::unordered_map<std::string, std::shared_ptr<ControllerRumbleMapping>> ControllerRumble::GetAllRumbleMappings() {
    return mRumbleMappings;
}

bool ControllerRumble::HasMappingsForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType) {
    return RumbleList(mRumbleMappings, MappingIdsVariable()).HasDeviceType(physicalDeviceType);
}

void ControllerRumble::LoadRumbleMappingFromConfig(std::string id) {
    if (const auto mapping = RumbleMappingFactory::CreateRumbleMappingFromConfig(mPortIndex, id)) {
        AddRumbleMapping(mapping);
    }
}

// Replaces the whole map with what the stored ids rebuild, so mappings that were never saved are
// lost here.
void ControllerRumble::ReloadAllMappingsFromConfig() {
    RumbleList(mRumbleMappings, MappingIdsVariable()).Reload(kRumbleMappingBlockPrefix, [this](const std::string& id) {
        return RumbleMappingFactory::CreateRumbleMappingFromConfig(mPortIndex, id);
    });
}

void ControllerRumble::SaveRumbleMappingIdsToConfig() {
    RumbleList(mRumbleMappings, MappingIdsVariable()).SaveIds();
}

} // namespace Vorn
