#include "vorn/fast/GfxRenderingAPI.h"

namespace Fast {

void GfxRenderingAPI::ClearDepthRegion(int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/) {
    // Without a rectangle clear of its own, an API clears all depth: a
    // partial depth fill then still leaves no stale depth inside the rectangle.
    ClearFramebuffer(false, true);
}

size_t GfxRenderingAPI::ShaderTextSize(ShaderProgram* /*prg*/) {
    return 0;
}

GfxRenderingAPI::ProgramOperations GfxRenderingAPI::ShaderOperations(ShaderProgram* /*prg*/) {
    return {};
}

} // namespace Fast
