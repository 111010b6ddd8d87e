#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vorn/resource/stream/Endianness.h"

namespace Vorn {

// How the loader reads one file. No member initialisers on purpose: a
// value-initialised record is all zeros, while the loader's default record
// carries version -1 and id 0xDEADBEEFDEADBEEF.
struct ResourceInitData {
    // Unused by the runtime; kept so the layout engines build against holds.
    std::shared_ptr<void> Parent;
    std::string Path;
    Endianness ByteOrder;
    uint32_t Type;
    int32_t ResourceVersion;
    uint64_t Id;
    bool IsCustom;
    uint32_t Format;
};

} // namespace Vorn
