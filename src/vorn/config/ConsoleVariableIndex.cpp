/*
 * An open-addressing hash table that finds a free slot by stepping on from the one the masked hash
 * names. A null variable marks a slot as free, and the size is a power of two so that the mask can
 * stand in for a modulo.
 */
#include "vorn/config/ConsoleVariableIndex.h"

#include <utility>

namespace Vorn {

void ConsoleVariableIndex::Insert(size_t hash, const std::string* name, CVar* variable) {
    // At most half full, so a miss ends within a few slots.
    if ((mCount + 1) * 2 > mSlots.size()) {
        Reserve(mCount + 1);
    }
    // Equal hashes are not merged: each call takes another slot.
    Place(Slot{hash, name, variable});
    mCount++;
}

void ConsoleVariableIndex::Clear() {
    mSlots.clear();
    mMask = 0;
    mCount = 0;
}

void ConsoleVariableIndex::Reserve(size_t count) {
    size_t size = 64;
    while (size < count * 2) {
        size *= 2;
    }
    if (size <= mSlots.size()) {
        return;
    }
    // The slots depend on the mask, so a new size means placing each entry again.
    std::vector<Slot> old = std::exchange(mSlots, std::vector<Slot>(size));
    mMask = size - 1;
    for (const Slot& slot : old) {
        if (slot.variable != nullptr) {
            Place(slot);
        }
    }
}

void ConsoleVariableIndex::Place(const Slot& entry) {
    size_t i = entry.hash & mMask;
    while (mSlots[i].variable != nullptr) {
        i = (i + 1) & mMask;
    }
    mSlots[i] = entry;
}

} // namespace Vorn
