#pragma once

#include <cstdint>

#include "TvEngineApi.h"

namespace Sample {

// An RGB colour, 0 to 255 per channel.
struct Rgb {
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

// How the engine fills the banner along the top of its scene.
enum class PatternKind {
    Stripes, // vertical stripes, as many as "gSample.Stripes" says
    Checks,  // a checkerboard with "gSample.Stripes" cells across
};

// The microcode the engine's 3D geometry is written for: kelv's archived
// lists are F3DEX2 (what the runtime's XML lists are), dorr's geometry is
// F3D, encoded in its own memory around the vertices and textures of its
// archive.
enum class GeometryMicrocode {
    F3dex2,
    F3d,
};

// What tells one sample engine from the other. Each engine's folder has one
// source file that defines ThisEngine(); everything else is shared.
struct EngineDescription {
    TvEngineKind mKind;
    TvEngineKind mOtherKind;  // the engine its transfers go to
    const char* mKey;         // "kelv": the plug-in's name, the prefix of its host log lines
    const char* mDisplayName; // also the context's name, which names the runtime log file
    const char* mShortName;
    const char* mSettingsFile; // in the working folder
    const char* mDataFolder;   // the folder archive the engine's resources come from
    uint32_t mEntrance;        // the entrance this engine's transfer requests name
    PatternKind mPattern;
    GeometryMicrocode mGeometry;
    Rgb mBackground; // also the window's top-left pixel, the backdrop's and the fog's colour
    Rgb mForeground;
    float mTuneHz[4]; // the notes of the engine's looped tune, a quarter second each
};

// The description of the engine this plug-in is.
const EngineDescription& ThisEngine();

} // namespace Sample
