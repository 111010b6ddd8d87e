#include "EngineDescription.h"

namespace Sample {

const EngineDescription& ThisEngine() {
    static const EngineDescription kKelv = {
        TvEngineKindKelv,
        TvEngineKindDorr,
        "kelv",
        "Kelvmoor",
        "KM",
        "kelvmoor.json",
        "kelv-data",
        0x0A10,
        PatternKind::Stripes,
        {0x1E, 0x3A, 0x8A}, // deep blue
        {0x22, 0xD3, 0xEE}, // cyan
    };
    return kKelv;
}

} // namespace Sample
