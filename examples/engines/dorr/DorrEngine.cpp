#include "EngineDescription.h"

namespace Sample {

const EngineDescription& ThisEngine() {
    static const EngineDescription kDorr = {
        TvEngineKindDorr,
        TvEngineKindKelv,
        "dorr",
        "Dorrmoor",
        "DM",
        "dorrmoor.json",
        "dorr-data",
        0x0D20,
        PatternKind::Checks,
        {0x7F, 0x1D, 0x1D}, // dark red
        {0xF5, 0x9E, 0x0B}, // amber
    };
    return kDorr;
}

} // namespace Sample
