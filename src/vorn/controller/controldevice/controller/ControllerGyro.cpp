/*
 * Holds the one gyro mapping a controller port can have and keeps the port's stored mapping id in
 * step with it. A mapping comes from SDL input or from the settings, and UpdatePad then passes the
 * x and y values to it. The settings hold two parts: the mapping's own block, which the mapping
 * writes, and the id variable, which is written here. SetGyroMapping writes neither, so a caller
 * that wants its change kept must save both.
 */
#include "vorn/controller/controldevice/controller/ControllerGyro.h"

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldevice/controller/MappingIdList.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerGyroMapping.h"
#include "vorn/controller/controldevice/controller/mapping/factories/GyroMappingFactory.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

namespace {

// Ports count from 0 in the code and from 1 in the settings, so index 0 uses Port1.
std::string GyroMappingIdVariable(uint8_t portIndex) {
    return StringHelper::Sprintf("gSettings.Controllers.Port%d.Gyro.GyroMappingId", portIndex + 1);
}

} // namespace

ControllerGyro::ControllerGyro(uint8_t portIndex) : mPortIndex(portIndex) {}

ControllerGyro::~ControllerGyro() = default;

std::shared_ptr<ControllerGyroMapping> ControllerGyro::GetGyroMapping() {
    return mGyroMapping;
}

void ControllerGyro::SetGyroMapping(std::shared_ptr<ControllerGyroMapping> mapping) {
    mGyroMapping = std::move(mapping);
}

// When no input yields a mapping, the one held before stays in place.
bool ControllerGyro::SetGyroMappingFromRawPress() {
    auto mapping = GyroMappingFactory::CreateGyroMappingFromSDLInput(mPortIndex);
    if (!mapping) {
        return false;
    }
    mGyroMapping = std::move(mapping);
    mGyroMapping->SaveToConfig();
    SaveGyroMappingIdToConfig();
    MarkPortConfigured(mPortIndex);
    return true;
}

void ControllerGyro::UpdatePad(float& x, float& y) {
    if (mGyroMapping) {
        mGyroMapping->UpdatePad(x, y);
    }
}

bool ControllerGyro::HasMappingForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType) {
    return mGyroMapping && mGyroMapping->GetPhysicalDeviceType() == physicalDeviceType;
}

// The block goes first, while the mapping is still there to erase it. The id is saved after the
// reset, because an empty mapping makes that save clear the variable.
void ControllerGyro::ClearGyroMapping() {
    if (!mGyroMapping) {
        return;
    }
    mGyroMapping->EraseFromConfig();
    mGyroMapping.reset();
    SaveGyroMappingIdToConfig();
}

void ControllerGyro::SaveGyroMappingIdToConfig() {
    const std::string variable = GyroMappingIdVariable(mPortIndex);
    if (const auto variables = ActiveConsoleVariables()) {
        if (mGyroMapping) {
            variables->SetString(variable.c_str(), mGyroMapping->GetGyroMappingId().c_str());
        } else {
            variables->ClearVariable(variable.c_str());
        }
    }
    SaveMappingSettings();
}

void ControllerGyro::ReloadGyroMappingFromConfig() {
    const auto variables = ActiveConsoleVariables();
    const std::string id = variables ? variables->GetString(GyroMappingIdVariable(mPortIndex).c_str(), "") : "";
    // The id is also empty without an active context, so `variables` is not null past this return.
    if (id.empty()) {
        mGyroMapping.reset();
        return;
    }
    const MappingReload reload;
    mGyroMapping = GyroMappingFactory::CreateGyroMappingFromConfig(mPortIndex, id);
    if (mGyroMapping) {
        mGyroMapping->SaveToConfig();
        SaveGyroMappingIdToConfig();
    } else if (!MappingBlockExists(kGyroMappingBlockPrefix, id)) {
        // An id without a block is dropped, so it is not refused at every start.
        variables->ClearVariable(GyroMappingIdVariable(mPortIndex).c_str());
        MappingReload::RequestSave();
    }
}

} // namespace Vorn
