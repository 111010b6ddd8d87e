#pragma once

#include <string>

#include "vorn/fast/ColorCombiner.h"
#include "vorn/fast/GfxRenderingAPI.h"

namespace Fast {

// The OpenGL rendering API. So far it holds what shader generation reads,
// the texture filtering mode and the sRGB flag of the base; the device
// operations are still to come, so the class stays abstract.
class GfxRenderingAPIOGL : public GfxRenderingAPI {
public:
    // The fragment shader of a combiner program for this API's filtering
    // mode and sRGB flag (see BuildGlslFragmentShader).
    std::string BuildFsShader(const CCFeatures& features);

    // Drops the interpreter's textures, so they are imported again for the
    // new mode, then keeps the mode.
    void SetTextureFilter(FilteringMode mode) override;
    FilteringMode GetTextureFilter() override;
    void SetSrgbMode() override;

protected:
    FilteringMode mCurrentFilterMode = FILTER_THREE_POINT;
};

} // namespace Fast
