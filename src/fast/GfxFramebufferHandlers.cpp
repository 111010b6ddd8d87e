#include "fast/GfxHandlers.h"

#include <spdlog/spdlog.h>

#include "fast/GfxTextureImage.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/resource/ResourcePathMarks.h"
#include "vorn/fast/FrameLimits.h"

// The extended commands that draw into, copy, read back and sample extra
// framebuffers, and the one that registers blended textures.
namespace Fast {

bool gfx_set_fb_handler_custom(F3DGfx** cmd) {
    GfxCurrent()->GfxDpSetFramebuffer(static_cast<int>((*cmd)->w1));
    return false;
}

bool gfx_reset_fb_handler_custom(F3DGfx** /*cmd*/) {
    GfxCurrent()->GfxDpResetFramebuffer();
    return false;
}

bool gfx_set_timg_fb_handler_custom(F3DGfx** cmd) {
    GfxCurrent()->GfxDpSetTextureImageFramebuffer(static_cast<int>((*cmd)->w1));
    return false;
}

bool gfx_copy_fb_handler_custom(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    const uint64_t w0 = (*cmd)->w0;
    // The copied flag is optional: null copies without one.
    auto* copied = static_cast<bool*>(gfx->ResolveAddress((*cmd)->w1, "G_COPYFB"));
    if (copied == nullptr && (*cmd)->w1 != 0) {
        return false;
    }
    gfx->Flush();
    gfx->CopyFrameBuffer(static_cast<int>(GfxDecode::Field(w0, 11, 21)), static_cast<int>(GfxDecode::Field(w0, 0, 10)),
                         GfxDecode::Field(w0, 22, 22) != 0, copied);
    return false;
}

bool gfx_read_fb_handler_custom(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    const F3DGfx& first = **cmd;
    const F3DGfx& second = *++*cmd;
    auto* pixels = static_cast<uint16_t*>(gfx->ResolveAddress(first.w1, "G_READFB"));
    if (pixels == nullptr && first.w1 != 0) {
        return false;
    }
    gfx->GfxDpReadFramebuffer(static_cast<int>(GfxDecode::Field(first.w0, 0, 7)), GfxDecode::Field(first.w0, 8, 8) != 0,
                              pixels, GfxDecode::Field(second.w1, 0, 15), GfxDecode::Field(second.w1, 16, 31));
    return false;
}

bool gfx_register_blended_texture_handler_custom(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    gfx->Flush();
    const char* name = reinterpret_cast<const char*>((*cmd)->w1);
    const F3DGfx& data = *++*cmd;
    auto* mask = reinterpret_cast<uint8_t*>(data.w0);
    auto* replacement = reinterpret_cast<uint8_t*>(data.w1);
    if (!gfx_check_image_signature(name)) {
        if (gfx->FirstListFault(kListFaultBlendedName)) {
            SPDLOG_ERROR(
                "KVA_G_REGBLENDEDTEX: Texture is not a valid KVA resource name, unable to register blended texture");
        }
    } else if (mask != nullptr) {
        gfx->RegisterBlendedTexture(name, mask, replacement);
    } else {
        gfx->UnregisterBlendedTexture(name);
    }
    return false;
}

} // namespace Fast
