#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EngineDescription.h"
#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/RspState.h"

namespace Sample {

// One frame of a sample engine as the game would hand it to the window: an
// F3DEX2 display list on a 320 x 240 screen. Its own memory holds the camera
// and the geometry that changes (the background, the engine's pattern of
// stripes or checks in its two colours, the progress band along the bottom);
// the emblem in the middle, a textured square drawn through a combiner that
// mixes the texture with the environment colour, is a display list of the
// engine's archive, called by path.
class SampleScene {
public:
    static constexpr uint32_t kScreenWidth = 320;
    static constexpr uint32_t kScreenHeight = 240;
    static constexpr uint32_t kBandHeight = 6;

    explicit SampleScene(const EngineDescription& description);

    // Rebuilds the list for a frame: `count` stripes or cells across (1 to
    // 64), the band filled to `progress` (0 to 1). The list and everything
    // it points to stay valid until the next Build.
    Gfx* Build(int32_t count, double progress);

    // The list the last Build made.
    std::vector<Gfx>& List() { return mList; }

    // The archive path of the emblem's display list.
    const std::string& EmblemPath() const { return mEmblemPath; }

private:
    void AddQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Rgb& colour);
    void EmitQuads(size_t first, size_t end);

    const EngineDescription& mDescription;
    std::string mEmblemPath;
    MtxS mProjection{};
    MtxS mModelView{};
    Fast::F3DVp_t mViewport{};
    std::vector<Fast::F3DVtx> mVertices;
    std::vector<Gfx> mList;
};

} // namespace Sample
