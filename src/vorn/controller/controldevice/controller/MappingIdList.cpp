/*
 * Moves mapping id lists and the port's configured flag between the controller parts and the
 * active console variables. Each function fetches those variables anew and does nothing, or
 * returns an empty list, when there are none. StoreMappingIds does not save, so callers follow it
 * with SaveMappingSettings or a requested save.
 */
#include "vorn/controller/controldevice/controller/MappingIdList.h"

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

std::vector<std::string> LoadMappingIds(const std::string& variable) {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return {};
    }
    return SplitMappingIds(variables->GetString(variable.c_str(), ""));
}

void StoreMappingIds(const std::string& variable, const std::string& ids) {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    if (ids.empty()) {
        variables->ClearVariable(variable.c_str());
    } else {
        variables->SetString(variable.c_str(), ids.c_str());
    }
}

void SaveMappingSettings() {
    if (const auto variables = ActiveConsoleVariables()) {
        variables->Save();
    }
}

void MarkPortConfigured(uint8_t portIndex) {
    const auto variables = ActiveConsoleVariables();
    if (!variables) {
        return;
    }
    // The flag is numbered from 1, so port index 0 sets Port1.
    variables->SetInteger(StringHelper::Sprintf("gSettings.Controllers.Port%d.HasConfig", portIndex + 1).c_str(), 1);
    variables->Save();
}

} // namespace Vorn
