#include "vorn/fast/Interpreter.h"

#include <cmath>

#include "fast/FloatConvert.h"
#include "vorn/fast/GfxRenderingAPI.h"

namespace Fast {

namespace {

// The factor from a native (or requested) size to an actual one. An odd
// native side counts as the even one below; a side of 0 or 1 has no scale.
float Scale(uint32_t actual, uint32_t native) {
    const uint32_t even = (native >> 1) * 2;
    return even == 0 ? 1.0f : static_cast<float>(actual) / static_cast<float>(even);
}

} // namespace

void Interpreter::CalcAndSetViewport(const F3DVp_t* viewport) {
    const float width = viewport->vscale[0] * 2.0f * 0.25f;
    const float height = viewport->vscale[1] * 2.0f * 0.25f;
    XYWidthHeight& area = mRdp->viewport;
    area.x = static_cast<int16_t>(TruncateToInt(viewport->vtrans[0] * 0.25f - width * 0.5f));
    area.y = static_cast<int16_t>(TruncateToInt(viewport->vtrans[1] * 0.25f + height * 0.5f));
    area.width = static_cast<uint32_t>(TruncateToInt(width));
    area.height = static_cast<uint32_t>(TruncateToInt(height));
    AdjustVIewportOrScissor(&area);
    mRdp->viewport_or_scissor_changed = true;
}

void Interpreter::AdjustVIewportOrScissor(XYWidthHeight* area) {
    if (mDrawingToFramebuffer && mActiveFramebuffer != mFramebuffers.end()) {
        const FBInfo& fb = mActiveFramebuffer->second;
        area->y = static_cast<int16_t>(fb.orig_height - area->y);
        if (!fb.resize) {
            return;
        }
        const float scaleX = Scale(fb.applied_width, fb.orig_width);
        const float scaleY = Scale(fb.applied_height, fb.orig_height);
        area->width = static_cast<uint32_t>(TruncateToInt(scaleX * area->width));
        area->height = static_cast<uint32_t>(TruncateToInt(scaleY * area->height));
        area->x = static_cast<int16_t>(TruncateToInt(scaleX * area->x));
        area->y = static_cast<int16_t>(TruncateToInt(scaleY * area->y));
        return;
    }

    const GfxClipParameters clip = mRenderingApi->GetClipParameters();
    if (clip.invertY) {
        area->y = static_cast<int16_t>(area->y - area->height);
    } else {
        area->y = static_cast<int16_t>(mNativeDimensions.height - area->y);
    }
    const float scaleX = Scale(mCurDimensions.width, mNativeDimensions.width);
    const float scaleY = Scale(mCurDimensions.height, mNativeDimensions.height);
    area->width = static_cast<uint32_t>(TruncateToInt(scaleX * area->width));
    area->height = static_cast<uint32_t>(TruncateToInt(scaleY * area->height));
    area->x = static_cast<int16_t>(TruncateToInt(scaleX * area->x));
    area->y = static_cast<int16_t>(TruncateToInt(scaleY * area->y));

    // The game framebuffer has the render size; only the window needs the
    // game view's place in it (or the resolve of an anti-aliased game image
    // that is drawn at the window's size).
    if (mUseGameFramebuffer && !(mMsaaLevel > 1 && ViewportMatchesRendererResolution())) {
        return;
    }
    area->x = static_cast<int16_t>(area->x + mGameWindowViewport.x);
    area->y =
        static_cast<int16_t>(mWindowDimensions.height - mGameWindowViewport.height - mGameWindowViewport.y + area->y);
}

} // namespace Fast
