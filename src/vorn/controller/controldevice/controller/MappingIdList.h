#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/controller/physicaldevice/PhysicalDeviceType.h"

namespace Vorn {

// A controller part's mappings of one kind, by identifier.
template <typename Mapping> using MappingsById = std::unordered_map<std::string, std::shared_ptr<Mapping>>;

// The settings form of a part's mapping identifiers: each one followed by a
// comma, the last one included ("a,b,").
template <typename Map> std::string JoinMappingIds(const Map& mappings) {
    std::string text;
    for (const auto& [id, mapping] : mappings) {
        text += id + ",";
    }
    return text;
}

// The identifiers of a list read from the settings; empty pieces are skipped.
inline std::vector<std::string> SplitMappingIds(const std::string& text) {
    std::vector<std::string> ids;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        if (comma > start) {
            ids.push_back(text.substr(start, comma - start));
        }
        start = comma + 1;
    }
    return ids;
}

// The identifiers stored in the String console variable `variable` (none
// without an active context).
std::vector<std::string> LoadMappingIds(const std::string& variable);
// Stores the identifiers of `ids` (JoinMappingIds) in `variable`, or clears it
// when the text is empty; the console variables are not saved.
void StoreMappingIds(const std::string& variable, const std::string& ids);
// Saves the console variables of the active context.
void SaveMappingSettings();

// Reads the list in `variable` and hands each id in turn to `load`, which
// returns whether it built a mapping. An id that built none and has no block
// under `prefix` is taken out of the list, and the shortened list is saved
// (once for the whole reload under a MappingReload). The other ids stay as
// they stood, a refused block's id included.
template <typename Load> void ReloadMappingIds(const std::string& variable, const char* prefix, Load&& load) {
    const MappingReload reload;
    std::string kept;
    bool dropped = false;
    for (const auto& id : LoadMappingIds(variable)) {
        if (load(id) || MappingBlockExists(prefix, id)) {
            kept += id + ",";
        } else {
            dropped = true;
        }
    }
    if (dropped) {
        StoreMappingIds(variable, kept);
        MappingReload::RequestSave();
    }
}
// Sets "gSettings.Controllers.Port<n>.HasConfig" of the port to 1 and saves:
// the port keeps what the player gave it at the next start.
void MarkPortConfigured(uint8_t portIndex);

// The list handling that the parts holding one map of mappings share (the
// button, rumble and LED parts): a view of the part's map and of the String
// console variable that lists its ids. `Id` is the mapping's identifier
// getter.
template <typename Mapping, std::string (Mapping::*Id)()> class MappingIdList {
public:
    MappingIdList(MappingsById<Mapping>& mappings, std::string variable)
        : mMappings(mappings), mVariable(std::move(variable)) {}

    // Stores the mapping under its id, replacing one with the same id.
    void Add(const std::shared_ptr<Mapping>& mapping) { mMappings[((*mapping).*Id)()] = mapping; }

    std::shared_ptr<Mapping> Get(const std::string& id) const {
        const auto it = mMappings.find(id);
        return it == mMappings.end() ? nullptr : it->second;
    }

    bool HasDeviceType(PhysicalDeviceType physicalDeviceType) const {
        for (const auto& [id, mapping] : mMappings) {
            if (mapping->GetPhysicalDeviceType() == physicalDeviceType) {
                return true;
            }
        }
        return false;
    }

    void SaveEveryBlock() const {
        for (const auto& [id, mapping] : mMappings) {
            mapping->SaveToConfig();
        }
    }

    void ClearAll() {
        for (const auto& [id, mapping] : mMappings) {
            mapping->EraseFromConfig();
        }
        mMappings.clear();
        SaveIds();
    }

    void ClearDeviceType(PhysicalDeviceType physicalDeviceType) {
        for (auto it = mMappings.begin(); it != mMappings.end();) {
            if (it->second->GetPhysicalDeviceType() == physicalDeviceType) {
                it->second->EraseFromConfig();
                it = mMappings.erase(it);
            } else {
                ++it;
            }
        }
        SaveIds();
    }

    // With its block erased; an id the part does not hold changes nothing.
    void Clear(const std::string& id) {
        const auto it = mMappings.find(id);
        if (it == mMappings.end()) {
            return;
        }
        it->second->EraseFromConfig();
        mMappings.erase(it);
        SaveIds();
    }

    // Keeping its block.
    void ClearId(const std::string& id) {
        if (mMappings.erase(id) != 0) {
            SaveIds();
        }
    }

    // Empties the map and adds the mappings that `create` (id -> mapping or
    // empty) rebuilds for the ids of the list, as ReloadMappingIds.
    template <typename Create> void Reload(const char* prefix, Create&& create) {
        mMappings.clear();
        ReloadMappingIds(mVariable, prefix, [&](const std::string& id) {
            const auto mapping = create(id);
            if (mapping) {
                Add(mapping);
            }
            return mapping != nullptr;
        });
    }

    void SaveIds() const {
        StoreMappingIds(mVariable, JoinMappingIds(mMappings));
        SaveMappingSettings();
    }

private:
    MappingsById<Mapping>& mMappings;
    std::string mVariable;
};

} // namespace Vorn
