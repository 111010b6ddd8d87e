#include "fast/backends/gfx_opengl/GfxRenderingAPIOGL.h"

#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"
#include "vorn/fast/Interpreter.h"

namespace Fast {

std::string GfxRenderingAPIOGL::BuildFsShader(const CCFeatures& features) {
    return BuildGlslFragmentShader(features, mCurrentFilterMode, mSrgbMode);
}

void GfxRenderingAPIOGL::SetTextureFilter(FilteringMode mode) {
    gfx_texture_cache_clear();
    mCurrentFilterMode = mode;
}

FilteringMode GfxRenderingAPIOGL::GetTextureFilter() {
    return mCurrentFilterMode;
}

void GfxRenderingAPIOGL::SetSrgbMode() {
    mSrgbMode = true;
}

} // namespace Fast
