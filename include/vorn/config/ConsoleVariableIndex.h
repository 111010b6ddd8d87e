#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn {

struct CVar;

// A read-side index over the console variables' map: open addressing over a
// power-of-two table, so a lookup costs neither the map's division by its
// prime bucket count nor one more division for each node it passes in a
// bucket. The map stays the owner of names and variables, and keeps its
// order, which is the order a save writes. Entries point into the map's
// nodes, so every insert into the map is followed by Insert, and any erase
// by Rebuild (erasing is rare: a cleared variable or a reload).
class ConsoleVariableIndex {
public:
    CVar* Find(std::string_view name, size_t hash) const {
        if (mSlots.empty()) {
            return nullptr;
        }
        for (size_t i = hash & mMask;; i = (i + 1) & mMask) {
            const Slot& slot = mSlots[i];
            if (slot.variable == nullptr) {
                return nullptr;
            }
            if (slot.hash == hash && *slot.name == name) {
                return slot.variable;
            }
        }
    }

    // `name` must stay where it is until the next Clear or Rebuild.
    void Insert(size_t hash, const std::string* name, CVar* variable);
    void Clear();

    // Rebuilds from a map of names to shared variables.
    template <typename Map, typename Hash> void Rebuild(const Map& map, const Hash& hash) {
        Clear();
        Reserve(map.size());
        for (const auto& [name, variable] : map) {
            Insert(hash(name), &name, variable.get());
        }
    }

private:
    struct Slot {
        size_t hash = 0;
        const std::string* name = nullptr;
        CVar* variable = nullptr;
    };

    void Reserve(size_t count);
    void Place(const Slot& entry);

    std::vector<Slot> mSlots;
    size_t mMask = 0;
    size_t mCount = 0;
};

} // namespace Vorn
