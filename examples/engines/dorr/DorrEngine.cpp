/*
 * Holds the constants that set this sample engine apart. KelvEngine.cpp defines the same function,
 * so a module links just one.
 */
#include "EngineDescription.h"

namespace Sample {

const EngineDescription& ThisEngine() {
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const EngineDescription kDorr = {
        .mKind = TvEngineKindDorr,
        .mOtherKind = TvEngineKindKelv,
        .mKey = "dorr",
        .mDisplayName = "Dorrmoor",
        .mShortName = "DM",
        .mSettingsFile = "dorrmoor.json",
        .mDataFolder = "dorr-data",
        .mEntrance = 0x0D20,
        .mPattern = PatternKind::Checks,
        .mGeometry = GeometryMicrocode::F3d,
        .mBackground = {0x7F, 0x1D, 0x1D},              // dark red
        .mForeground = {0xF5, 0x9E, 0x0B},              // amber
        .mTuneHz = {587.33f, 440.0f, 349.23f, 293.66f}, // D minor, falling
    };
    return kDorr;
}

} // namespace Sample
