#include "fast/GfxHandlers.h"

#include <cstring>

#include <spdlog/spdlog.h>

#include "fast/GfxTextureImage.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/resource/ResourcePathMarks.h"
#include "vorn/fast/FrameLimits.h"

// The extended commands that draw into, copy, read back and sample extra
// framebuffers, and the one that registers blended textures.
namespace Fast {

// Every framebuffer id a list gives is checked (Interpreter::KnownFramebuffer)
// before the renderer, which indexes its framebuffers with it, sees it.

bool gfx_set_fb_handler_custom(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    const uint64_t id = (*cmd)->w1;
    if (!gfx->KnownFramebuffer(static_cast<int64_t>(id), "G_SETFB")) {
        return false;
    }
    gfx->GfxDpSetFramebuffer(static_cast<int>(id));
    return false;
}

bool gfx_reset_fb_handler_custom(F3DGfx** /*cmd*/) {
    GfxCurrent()->GfxDpResetFramebuffer();
    return false;
}

bool gfx_set_timg_fb_handler_custom(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    const uint64_t id = (*cmd)->w1;
    if (!gfx->KnownFramebuffer(static_cast<int64_t>(id), "G_SETTIMG_FB")) {
        return false;
    }
    gfx->GfxDpSetTextureImageFramebuffer(static_cast<int>(id));
    return false;
}

bool gfx_copy_fb_handler_custom(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    const uint64_t w0 = (*cmd)->w0;
    const auto destination = static_cast<int>(GfxDecode::Field(w0, 11, 21));
    const auto source = static_cast<int>(GfxDecode::Field(w0, 0, 10));
    if (!gfx->KnownFramebuffer(destination, "G_COPYFB") || !gfx->KnownFramebuffer(source, "G_COPYFB")) {
        return false;
    }
    // The copied flag is optional: null copies without one.
    const Interpreter::ResolvedData flag = gfx->ResolveData((*cmd)->w1, "G_COPYFB");
    auto* copied = flag.size >= sizeof(bool) ? static_cast<bool*>(flag.data) : nullptr;
    if (copied == nullptr && (*cmd)->w1 != 0) {
        return false;
    }
    gfx->Flush();
    gfx->CopyFrameBuffer(destination, source, GfxDecode::Field(w0, 22, 22) != 0, copied);
    return false;
}

bool gfx_read_fb_handler_custom(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    const F3DGfx& first = **cmd;
    const F3DGfx& second = *++*cmd;
    const auto id = static_cast<int>(GfxDecode::Field(first.w0, 0, 7));
    if (!gfx->KnownFramebuffer(id, "G_READFB")) {
        return false;
    }
    const auto width = static_cast<uint32_t>(GfxDecode::Field(second.w1, 0, 15));
    const auto height = static_cast<uint32_t>(GfxDecode::Field(second.w1, 16, 31));
    const bool byteSwap = GfxDecode::Field(first.w0, 8, 8) != 0;
    const Interpreter::ResolvedData pixels = gfx->ResolveData(first.w1, "G_READFB");
    if (pixels.data == nullptr) {
        if (first.w1 == 0) {
            gfx->GfxDpReadFramebuffer(id, byteSwap, nullptr, width, height);
        }
        return false;
    }
    // The pixels are written only where the address leads: a list's own
    // data holds no more than its size.
    if (uint64_t{width} * height * sizeof(uint16_t) > pixels.size) {
        if (gfx->FirstListFault(kListFaultFramebuffer, ListFaultKey("G_READFB"))) {
            SPDLOG_ERROR("G_READFB: {}x{} pixels of framebuffer {} do not fit the {} bytes at address 0x{:X}; the "
                         "command is skipped",
                         width, height, id, pixels.size, first.w1);
        }
        return false;
    }
    gfx->GfxDpReadFramebuffer(id, byteSwap, static_cast<uint16_t*>(pixels.data), width, height);
    return false;
}

bool gfx_register_blended_texture_handler_custom(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    gfx->Flush();
    const uint64_t nameWord = (*cmd)->w1;
    const F3DGfx& data = *++*cmd;
    // The name and a replacement given as a path are texts; the mask and
    // replacement pixels are data: each resolves as its kind does, and one
    // the resolver refuses skips the command with its line.
    const char* name = gfx->ResolveText(nameWord, "KVA_G_REGBLENDEDTEX");
    if (name == nullptr && Interpreter::IsTextAddress(nameWord)) {
        return false;
    }
    // Both are kept for later frames.
    auto* mask = static_cast<uint8_t*>(gfx->ResolveKept(data.w0, "KVA_G_REGBLENDEDTEX").data);
    auto* replacement = static_cast<char*>(gfx->ResolveKept(data.w1, "KVA_G_REGBLENDEDTEX", true).data);
    if ((mask == nullptr && data.w0 != 0) || (replacement == nullptr && Interpreter::IsTextAddress(data.w1))) {
        return false;
    }
    if (!gfx_check_image_signature(name)) {
        if (gfx->FirstListFault(kListFaultBlendedName)) {
            SPDLOG_ERROR(
                "KVA_G_REGBLENDEDTEX: Texture is not a valid KVA resource name, unable to register blended texture");
        }
    } else if (mask != nullptr) {
        // The name is kept, and a replacement named by a path is looked up by it.
        const size_t replacementPath = gfx_check_image_signature(replacement) ? std::strlen(replacement) : 0;
        gfx->mMeteredApi.ChargeWork((std::strlen(name) + replacementPath) * kWorkPerTextByte);
        gfx->RegisterBlendedTexture(name, mask, reinterpret_cast<uint8_t*>(replacement));
    } else {
        gfx->UnregisterBlendedTexture(name);
    }
    return false;
}

} // namespace Fast
