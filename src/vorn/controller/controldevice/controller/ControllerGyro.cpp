#include "vorn/controller/controldevice/controller/ControllerGyro.h"

#include "vorn/config/ConsoleVariable.h"
#include "vorn/ActiveContext.h"
#include "vorn/controller/controldevice/controller/mapping/ControllerGyroMapping.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

ControllerGyro::ControllerGyro(uint8_t portIndex) : mPortIndex(portIndex) {}

ControllerGyro::~ControllerGyro() = default;

std::shared_ptr<ControllerGyroMapping> ControllerGyro::GetGyroMapping() {
    return mGyroMapping;
}

void ControllerGyro::SetGyroMapping(std::shared_ptr<ControllerGyroMapping> mapping) {
    mGyroMapping = std::move(mapping);
}

void ControllerGyro::UpdatePad(float& x, float& y) {
    if (mGyroMapping) {
        mGyroMapping->UpdatePad(x, y);
    }
}

bool ControllerGyro::HasMappingForPhysicalDeviceType(PhysicalDeviceType physicalDeviceType) {
    return mGyroMapping && mGyroMapping->GetPhysicalDeviceType() == physicalDeviceType;
}

void ControllerGyro::ClearGyroMapping() {
    if (!mGyroMapping) {
        return;
    }
    mGyroMapping->EraseFromConfig();
    mGyroMapping.reset();
    SaveGyroMappingIdToConfig();
}

void ControllerGyro::SaveGyroMappingIdToConfig() {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    const std::string name = StringHelper::Sprintf("gSettings.Controllers.Port%d.Gyro.GyroMappingId", mPortIndex + 1);
    if (mGyroMapping) {
        variables->SetString(name.c_str(), mGyroMapping->GetGyroMappingId().c_str());
    } else {
        variables->ClearVariable(name.c_str());
    }
    variables->Save();
}

void ControllerGyro::ReloadGyroMappingFromConfig() {
    mGyroMapping.reset();
}

} // namespace Vorn
