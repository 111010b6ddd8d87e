/*
 * Creates the game's extra framebuffers, switches drawing between them, copies and reads them
 * back, and answers depth queries. Creation records a requested and an applied size in
 * mFramebuffers; StartFrame rescales from the first, while copies and depth lookups clip and scale
 * by the second. The GfxDp methods flush before they change the target or the selected texture,
 * and keep mDrawingToFramebuffer and mActiveFramebuffer in step for the depth code. Two further
 * tables map addresses to framebuffer ids and texture names to masks and replacements. The free
 * functions at the end forward to the current interpreter, if there is one.
 */
#include "vorn/fast/Interpreter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxRenderingAPI.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/ResourcePathMarks.h"
#include "platform/crash/ExceptionFilter.h"
#include "vorn/fast/FrameLimits.h"

namespace Fast {

namespace {

// A requested side against the size it has: an odd side counts as the even
// one below, and a side of 0 or 1 has no scale.
float DepthScale(uint32_t applied, uint32_t requested) {
    // Requested 321 gives 320, so an applied side of 960 scales by exactly 3.
    const uint32_t even = (requested >> 1) * 2;
    return even == 0 ? 1.0f : static_cast<float>(applied) / static_cast<float>(even);
}

// A registration's key: the name without its resource signature.
std::string_view MaskedTextureKey(const char* name) {
    // The view points into the caller's string, so registering copies it into a std::string while
    // lookup uses it as it is. Both go through here, so a name matches with or without its
    // signature.
    std::string_view key(name);
    if (gfx_check_image_signature(name)) {
        key.remove_prefix(Vorn::kKvaSignature.size());
    }
    return key;
}

// Trims one axis of a copy from [from0, from1) onto [0, to1) so that the
// source stays below `sourceSide` and the destination below
// `destinationSide`, keeping the scale between the two.
void ClipCopyAxis(int32_t from0, int32_t& from1, int32_t& to1, uint32_t sourceSide, uint32_t destinationSide) {
    // 64 bits, because the span times a side can exceed 32 bits.
    const int64_t span = int64_t{from1} - from0;
    if (span <= 0 || to1 <= 0) {
        return;
    }
    // With [100, 1060) onto [0, 1280) and a destination of 640, from1 becomes 100 + 960 * 640 /
    // 1280 = 580 and to1 becomes 640. from1 has to be worked out before to1 is overwritten.
    if (to1 > int64_t{destinationSide}) {
        from1 = static_cast<int32_t>(from0 + span * destinationSide / to1);
        to1 = static_cast<int32_t>(destinationSide);
    }
    // Works on the range already trimmed above: [100, 580) onto 640 with a source side of 340
    // keeps 240, so to1 = 640 * 240 / 480 = 320 and from1 = 340. A start beyond the source keeps
    // 0, which leaves both ranges empty for the caller to reject.
    if (from1 > int64_t{sourceSide}) {
        const int64_t kept = std::max<int64_t>(int64_t{sourceSide} - from0, 0);
        to1 = static_cast<int32_t>(int64_t{to1} * kept / (int64_t{from1} - from0));
        from1 = static_cast<int32_t>(from0 + kept);
    }
}

} // namespace

int Interpreter::CreateFrameBuffer(uint32_t width, uint32_t height, uint32_t nativeWidth, uint32_t nativeHeight,
                                   uint8_t resize, bool skipAspectAdjust) {
    uint32_t appliedWidth = width;
    uint32_t appliedHeight = height;
    if (resize != 0) {
        AdjustWidthHeightForScale(appliedWidth, appliedHeight, nativeWidth, nativeHeight);
    }
    const int id = mRenderingApi->CreateFramebuffer();
    mRenderingApi->UpdateFramebufferParameters(id, appliedWidth, appliedHeight, 1, true, true, true, true);
    // The requested size is kept beside the applied one because StartFrame scales from it again
    // when the resolution changes, and updates the backend only if the result differs from the
    // applied size.
    mFramebuffers[id] = {width,       height,       appliedWidth, appliedHeight,
                         nativeWidth, nativeHeight, resize != 0,  skipAspectAdjust};
    return id;
}

// Talks to the backend alone: mDrawingToFramebuffer and mActiveFramebuffer stay as they were,
// unlike in GfxDpSetFramebuffer.
void Interpreter::SetFrameBuffer(int id, float noiseScale) {
    mRenderingApi->StartDrawToFramebuffer(id, noiseScale);
    mRenderingApi->ClearFramebuffer(false, true);
}

void Interpreter::ResetFrameBuffer() {
    mRenderingApi->StartDrawToFramebuffer(0, NoiseScale());
}

void Interpreter::CopyFrameBuffer(int destinationId, int sourceId, bool copyOnce, bool* hasCopied) {
    // Without a hasCopied flag there is nothing to remember the first copy by, so copyOnce has no
    // effect.
    if (copyOnce && hasCopied != nullptr && *hasCopied) {
        return;
    }
    // Source 0 means the game's picture, which lies in mGameFb whenever the frame is not drawn
    // straight into the window.
    if (sourceId == 0 && mUseGameFramebuffer && mGameFb != 0) {
        sourceId = mGameFb;
    }
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = static_cast<int32_t>(mCurDimensions.width);
    int32_t y1 = static_cast<int32_t>(mCurDimensions.height);
    // The window holds the game only in the game view's rectangle.
    if (sourceId == 0 || (mMsaaLevel > 1 && ViewportMatchesRendererResolution())) {
        // With MSAA at matching size StartFrame gives mGameFb the window's dimensions, so the
        // picture sits inside the view rectangle there too.
        x0 = mGameWindowViewport.x;
        y0 = mGameWindowViewport.y;
        x1 = x0 + static_cast<int32_t>(mGameWindowViewport.width);
        y1 = y0 + static_cast<int32_t>(mGameWindowViewport.height);
    }
    int32_t toX1 = static_cast<int32_t>(mCurDimensions.width);
    int32_t toY1 = static_cast<int32_t>(mCurDimensions.height);
    // A framebuffer created at a fixed size may be smaller than the current
    // size: the copy takes only what lies inside both, at the same scale.
    const auto source = mFramebuffers.find(sourceId);
    const auto destination = mFramebuffers.find(destinationId);
    if (source != mFramebuffers.end()) {
        // UINT32_MAX leaves the other side unlimited. A framebuffer missing from mFramebuffers has
        // no known size here and is not clipped.
        ClipCopyAxis(x0, x1, toX1, source->second.applied_width, UINT32_MAX);
        ClipCopyAxis(y0, y1, toY1, source->second.applied_height, UINT32_MAX);
    }
    if (destination != mFramebuffers.end()) {
        // A current width of 1280 into a fixed width of 320 copies the first 320 columns; it does
        // not shrink the picture.
        ClipCopyAxis(x0, x1, toX1, UINT32_MAX, destination->second.applied_width);
        ClipCopyAxis(y0, y1, toY1, UINT32_MAX, destination->second.applied_height);
    }
    if (x1 <= x0 || y1 <= y0 || toX1 <= 0 || toY1 <= 0) {
        if (FirstListFault(kListFaultFramebuffer)) {
            SPDLOG_ERROR("CopyFrameBuffer: nothing of framebuffer {} fits framebuffer {}", sourceId, destinationId);
        }
        // hasCopied stays unset, so a copyOnce caller tries again on its next call.
        return;
    }
    mRenderingApi->CopyFramebuffer(destinationId, sourceId, x0, y0, x1, y1, 0, 0, toX1, toY1);
    if (hasCopied != nullptr) {
        *hasCopied = true;
    }
}

void Interpreter::RegisterFbTexture(const void* address, int id) {
    mFbTextures[address] = id;
}

void Interpreter::UnregisterFbTexture(const void* address) {
    mFbTextures.erase(address);
}

void Interpreter::RegisterBlendedTexture(const char* name, uint8_t* mask, uint8_t* replacement) {
    if (name == nullptr) {
        return;
    }
    const char* replacementPath = reinterpret_cast<const char*>(replacement);
    // Stays 0 for raw pixels, whose length the caller does not pass; only a loaded texture
    // supplies one.
    size_t replacementSize = 0;
    if (gfx_check_image_signature(replacementPath)) {
        // Kept alive by the resource cache; a path that does not load replaces with nothing.
        auto manager = Vorn::ActiveResourceManager();
        // The cast also yields null when the path loads as something other than a texture.
        auto texture = std::dynamic_pointer_cast<Texture>(
            manager ? manager->LoadResourceProcess(std::string(replacementPath)) : nullptr);
        replacement = texture != nullptr ? texture->ImageData : nullptr;
        // The importers read no further than this, whatever the replaced texture's size.
        replacementSize = texture != nullptr ? texture->ImageDataSize : 0;
    }
    mMaskedTextures.insert_or_assign(std::string(MaskedTextureKey(name)),
                                     MaskedTextureEntry{mask, replacement, replacementSize});
}

void Interpreter::UnregisterBlendedTexture(const char* name) {
    if (name == nullptr) {
        return;
    }
    const auto found = mMaskedTextures.find(MaskedTextureKey(name));
    if (found != mMaskedTextures.end()) {
        // Erased through the iterator, since the key at hand is a view and not a std::string.
        mMaskedTextures.erase(found);
    }
}

void Interpreter::AdjustPixelDepthCoordinates(float& x, float& y) {
    uint32_t appliedWidth = mCurDimensions.width;
    uint32_t requestedWidth = mNativeDimensions.width;
    uint32_t appliedHeight = mCurDimensions.height;
    uint32_t requestedHeight = mNativeDimensions.height;
    // A framebuffer that was never created has no size: the window's stands in.
    if (mDrawingToFramebuffer && mActiveFramebuffer != mFramebuffers.end()) {
        const FBInfo& fb = mActiveFramebuffer->second;
        appliedWidth = fb.applied_width;
        requestedWidth = fb.orig_width;
        appliedHeight = fb.applied_height;
        requestedHeight = fb.orig_height;
    }
    const float ratio = DepthScale(appliedWidth, requestedWidth);
    // The middle of the native width lands on the middle of the current width, whatever the ratio.
    // With ratio 3, native 320 and current 1280, x = 160 becomes 480 - (960 - 1280) / 2 = 640.
    x = ratio * x -
        (ratio * static_cast<float>(mNativeDimensions.width) - static_cast<float>(mCurDimensions.width)) * 0.5f;
    y = DepthScale(appliedHeight, requestedHeight) * y;
    if (!mUseGameFramebuffer || (mMsaaLevel > 1 && ViewportMatchesRendererResolution())) {
        x += static_cast<float>(mGameWindowViewport.x);
        // Adds the strip of window below the view: a window height of 1080 with the view at y 100
        // and 900 high gives 80.
        y += static_cast<float>(mWindowDimensions.height) - static_cast<float>(mGameWindowViewport.y) -
             static_cast<float>(mGameWindowViewport.height);
    }
}

// Points are stored after adjustment, so GetPixelDepth finds a prepared one only if target and
// sizes are the same at both calls.
void Interpreter::GetPixelDepthPrepare(float x, float y) {
    AdjustPixelDepthCoordinates(x, y);
    mPixelDepthQueries.emplace(x, y);
}

uint16_t Interpreter::GetPixelDepth(float x, float y) {
    AdjustPixelDepthCoordinates(x, y);
    const std::pair<float, float> point(x, y);
    if (const auto found = mPixelDepthResults.find(point); found != mPixelDepthResults.end()) {
        return found->second;
    }
    mPixelDepthQueries.insert(point);
    // Every point prepared since the last read-back is read in this one call.
    auto depths = mRenderingApi->GetPixelDepth(mUseGameFramebuffer ? mGameFb : 0, mPixelDepthQueries);
    // merge keeps entries already present, so a point once read returns the same depth until Run
    // or RunGuiOnly clears the results.
    mPixelDepthResults.merge(depths);
    mPixelDepthQueries.clear();
    const auto found = mPixelDepthResults.find(point);
    // A point the backend returned no depth for reads as 0.
    return found != mPixelDepthResults.end() ? found->second : 0;
}

void Interpreter::GfxDpSetFramebuffer(int id) {
    // Pending draws must reach the old target before the switch.
    Flush();
    if (id != 0) {
        mRenderingApi->StartDrawToFramebuffer(id, 1.0f);
        mRenderingApi->ClearFramebuffer(false, true);
        // An unknown id leaves end() here, which AdjustPixelDepthCoordinates checks for before it
        // dereferences.
        mActiveFramebuffer = mFramebuffers.find(id);
        mDrawingToFramebuffer = true;
        return;
    }
    mRenderingApi->StartDrawToFramebuffer(0, NoiseScale());
    mDrawingToFramebuffer = false;
    mActiveFramebuffer = mFramebuffers.end();
}

void Interpreter::GfxDpResetFramebuffer() {
    Flush();
    mDrawingToFramebuffer = false;
    mActiveFramebuffer = mFramebuffers.end();
    mRenderingApi->StartDrawToFramebuffer(mUseGameFramebuffer ? mGameFb : 0, NoiseScale());
    // The next draw sends its viewport and scissor again, for the new target.
    mRdp->viewport_or_scissor_changed = true;
    mRenderingState.viewport = {};
    mRenderingState.scissor = {};
}

// The buffer must have room for width * height 16-bit pixels. A null buffer still causes the
// flush.
void Interpreter::GfxDpReadFramebuffer(int id, bool byteSwap, uint16_t* buffer, uint32_t width, uint32_t height) {
    Flush();
    if (buffer == nullptr) {
        return;
    }
    mRenderingApi->ReadFramebufferToCPU(id, width, height, buffer);
    if (byteSwap) {
        const size_t count = size_t{width} * height;
        for (size_t i = 0; i < count; i++) {
            // 0x1234 becomes 0x3412; the cast drops the high byte that the left shift pushes past
            // 16 bits.
            buffer[i] = static_cast<uint16_t>((buffer[i] << 8) | (buffer[i] >> 8));
        }
    }
}

void Interpreter::GfxDpSetTextureImageFramebuffer(int id) {
    Flush();
    mRenderingApi->SelectTextureFb(id);
    // Cleared so that the next draw does not load the tile textures over the framebuffer just
    // selected; GfxSpTexture raises both flags again when the tile changes.
    mRdp->textures_changed[0] = false;
    mRdp->textures_changed[1] = false;
}

} // namespace Fast

int gfx_create_framebuffer(uint32_t width, uint32_t height, uint32_t nativeWidth, uint32_t nativeHeight, uint8_t resize,
                           bool skipAspectAdjust) {
    Platform::PrepareThreadForCrashes();
    // Before the window made its interpreter there is nothing to draw into.
    const auto gfx = Fast::GfxGetInstance();
    // Callers have to check for -1, which is not a framebuffer id.
    return gfx ? gfx->CreateFrameBuffer(width, height, nativeWidth, nativeHeight, resize, skipAspectAdjust) : -1;
}

void gfx_register_fb_texture(const void* address, int id) {
    Platform::PrepareThreadForCrashes();
    // Without an interpreter the registration is dropped, not kept for later.
    if (const auto gfx = Fast::GfxGetInstance()) {
        gfx->RegisterFbTexture(address, id);
    }
}

void gfx_unregister_fb_texture(const void* address) {
    Platform::PrepareThreadForCrashes();
    if (const auto gfx = Fast::GfxGetInstance()) {
        gfx->UnregisterFbTexture(address);
    }
}
