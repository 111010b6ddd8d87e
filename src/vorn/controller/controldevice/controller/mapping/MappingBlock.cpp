#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"

#include "vorn/ActiveContext.h"

namespace Vorn {

void WriteMappingBlock(const char* prefix, const std::string& id, const std::vector<MappingBlockVariable>& variables) {
    const auto store = ActiveConsoleVariables();
    if (!store) {
        return;
    }
    for (const auto& [key, value] : variables) {
        const std::string name = MappingVariable(prefix, id, key);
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
    store->ClearVariable((std::string(prefix) + id).c_str());
    store->Save();
}

} // namespace Vorn
