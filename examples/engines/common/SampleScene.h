#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineDescription.h"
#include "PlayerState.h"
#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/RspState.h"
#include "vorn/fast/S2dexRecords.h"

namespace Vorn {
class Context;
class IResource;
} // namespace Vorn
namespace Fast {
class Fast3dWindow;
}

namespace Sample {

// One frame of a sample engine as the game would hand it to the window, on a
// 320 x 240 screen, top to bottom:
// - the banner (rows 0 to 39): the engine's background with its pattern of
//   stripes or checks in its foreground colour, flat quads of its own memory;
// - the backdrop (rows 40 to 239): an S2DEX background of the archive, the
//   background colour with a horizon line and side bars in the foreground colour;
// - the 3D part, through a perspective camera, lit by one directional and
//   an ambient light and fogged towards the background colour: a floor (an
//   8-bit intensity-alpha picture), a panel at the back (8-bit intensity),
//   a turned cube (16-bit RGBA), a crate (4-bit colour-indexed with its
//   palette) drawn through the archive's custom shader "negative", and the
//   player (32-bit RGBA) where PlayerState puts it;
// - the monitor (columns 8 to 71, rows 176 to 223): a copy of the frame made
//   before the monitor and the player were drawn, shown at a fifth of its size;
// - the progress band (the last 6 rows).
// Kelv's 3D objects are F3DEX2 display lists of its archive, called by path;
// dorr's are F3D commands of its own memory around the vertices and textures
// of its archive. The frame list itself is in the engine's microcode.
class SampleScene {
public:
    static constexpr uint32_t kScreenWidth = 320;
    static constexpr uint32_t kScreenHeight = 240;
    static constexpr uint32_t kBandHeight = 6;
    static constexpr uint32_t kBannerHeight = 40;
    static constexpr uint32_t kMonitorLeft = 8, kMonitorTop = 176, kMonitorRight = 72, kMonitorBottom = 224;

    explicit SampleScene(const EngineDescription& description);

    // Once the window runs, before the first Build: loads the archive's
    // vertices that dorr's own commands point at and creates the monitor's
    // framebuffer. The pose TOLVANE_SAMPLE_PLAYER gives ("x,z,heading")
    // becomes the player's. False when something is missing; the scene then
    // draws without it. A vertex entry holding fewer vertices than its
    // object draws counts as missing: the commands would read past it.
    bool Prepare(Vorn::Context* context, Fast::Fast3dWindow& window, PlayerState& player);
    // What the last Prepare found missing, named: empty when nothing was.
    const std::string& Missing() const { return mMissing; }

    // Rebuilds the list for a frame: `count` stripes or cells across the
    // banner (1 to 64), the band filled to `progress` (0 to 1), the player
    // at `player`. The list and everything it points to stay valid until
    // the next Build.
    Gfx* Build(int32_t count, double progress, const PlayerState& player);

    // The list the last Build made.
    std::vector<Gfx>& List() { return mList; }

private:
    // One object of the 3D part.
    struct Object {
        const char* mName;
        float mX, mY, mZ;      // where it stands
        float mYaw, mPitch;    // turns about the vertical, then the across axis, radians
        uint32_t mVertexCount; // four per quad, a quad per face
        uint32_t mFormat, mSize, mWidth, mHeight, mMaskS, mMaskT;
        bool mNegative; // drawn through the custom shader
    };
    static const std::array<Object, 5> kObjects;
    static constexpr size_t kPlayer = 4;

    void AddQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Rgb& colour);
    void EmitQuads(size_t first, size_t end);
    void EmitVertices(const void* vertices, uint32_t count, uint32_t first);
    void EmitQuadTriangles(uint32_t first);
    void EmitBackdrop();
    void EmitLightsAndFog();
    void EmitObject(size_t index);
    void EmitOwnObject(size_t index);
    void EmitMonitor();
    void EmitBand(size_t firstQuad, size_t endQuad);
    void SetModelView(size_t index, float x, float y, float z, float yaw, float pitch);

    const EngineDescription& mDescription;
    const bool mF3d;
    std::string mBackdropPath;
    std::string mShaderName;
    std::array<std::string, 5> mListPaths;
    std::array<std::string, 5> mTexturePaths;
    std::array<std::string, 5> mPalettePaths;
    std::array<std::string, 5> mVertexPaths;
    std::array<std::shared_ptr<Vorn::IResource>, 5> mVertexResources;
    std::array<const Fast::F3DVtx*, 5> mObjectVertices{};
    std::string mMissing;
    int mMonitorFramebuffer = 0;
    // The monitor's texture as the display list loads it; the framebuffer
    // registered at its address is drawn instead of its texels.
    std::array<uint16_t, (kMonitorRight - kMonitorLeft) * (kMonitorBottom - kMonitorTop)> mMonitorTexels{};

    MtxS mScreenProjection{};
    MtxS mIdentity{};
    MtxS mPerspective{};
    std::array<MtxS, 5> mModelViews{};
    alignas(8) Fast::F3DLight mLights[2]{};
    Fast::F3DVp_t mViewport{};
    Fast::F3DuObjBg mBackdrop{};
    std::vector<Fast::F3DVtx> mVertices;
    std::vector<Gfx> mList;
};

} // namespace Sample
