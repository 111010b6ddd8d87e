/*
 * Describes the sample engine that names Dorr as its counterpart; the caller gets a reference to
 * one shared constant object.
 */
#include "EngineDescription.h"

namespace Sample {

const EngineDescription& ThisEngine() {
    // Initialised once, even when threads race to the first call; mKind and mOtherKind are swapped
    // against DorrEngine.cpp.
    static const EngineDescription kKelv = {
        .mKind = TvEngineKindKelv,
        .mOtherKind = TvEngineKindDorr,
        .mKey = "kelv",
        .mDisplayName = "Kelvmoor",
        .mShortName = "KM",
        .mSettingsFile = "kelvmoor.json",
        .mDataFolder = "kelv-data",
        .mEntrance = 0x0A10,
        .mPattern = PatternKind::Stripes,
        .mGeometry = GeometryMicrocode::F3dex2,
        .mBackground = {0x1E, 0x3A, 0x8A},             // deep blue
        .mForeground = {0x22, 0xD3, 0xEE},             // cyan
        .mTuneHz = {440.0f, 554.37f, 659.26f, 880.0f}, // A major, rising
    };
    return kKelv;
}

} // namespace Sample
