/*
 * Cuts the bit fields out of a single command's two words and hands them to the current
 * interpreter, or writes them straight into its mRdp state. The load commands carry a tile and
 * coordinates but no address, so the image has to be set by G_SETTIMG before them. That handler
 * does the most work, since its address may lead to raw texels or to the path of a texture
 * resource. The colour and depth images take a shorter way, because their addresses only serve as
 * identities.
 */
#include "fast/GfxHandlers.h"

#include <spdlog/spdlog.h>

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxCommandField.h"
#include "fast/GfxTextureImage.h"
#include "platform/win32/Module.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/fast/resource/Texture.h"

// The one-command rasteriser commands that set tiles, load texture memory and
// set the rasteriser's colours, modes and scissor.
namespace Fast {

namespace {

using GfxDecode::Field;

uint8_t TileOf(const F3DGfx& cmd) {
    return static_cast<uint8_t>(Field(cmd.w1, 24, 26));
}

// A 9-bit two's-complement field.
int16_t SignExtend9(uint32_t value) {
    // Bit 8 is the sign, so 0x0FF stays 255, 0x100 becomes -256 and 0x1FF becomes -1. The value
    // must already be cut to nine bits.
    return static_cast<int16_t>(value & 0x100 ? static_cast<int32_t>(value) - 0x200 : static_cast<int32_t>(value));
}

// The four bytes of a colour word, red in the top byte.
RGBA ColorOf(uint64_t word) {
    return {static_cast<uint8_t>(Field(word, 24, 31)), static_cast<uint8_t>(Field(word, 16, 23)),
            static_cast<uint8_t>(Field(word, 8, 15)), static_cast<uint8_t>(Field(word, 0, 7))};
}

// Addresses below 0x10000000 are taken only inside a loaded module: there an
// unresolved segmented address or a small number is never read as texels.
bool IsTextureAddressAccepted(const void* address) {
    if (reinterpret_cast<uintptr_t>(address) > 0x0FFFFFFF) {
        return true;
    }
    Platform::HMODULE module = nullptr;
    // Only the result matters, and the handle is dropped. With the reference count left unchanged,
    // there is no module reference to release afterwards.
    return Platform::GetModuleHandleExA(Platform::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                            Platform::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                        address, &module);
}

} // namespace

bool gfx_set_timg_handler_rdp(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    const F3DGfx& command = **cmd;
    // Unresolved, an address stays odd: past segment 15 it may also lie above
    // every module check and be read as texels.
    void* resolved = gfx->ResolveAddress(command.w1, "G_SETTIMG");
    // Null from a nonzero w1 means that the address did not resolve; returning here leaves the
    // image set earlier in place. A w1 of zero does not count as a failure and goes on.
    if (resolved == nullptr && command.w1 != 0) {
        return false;
    }
    // The same pointer is tried as text. It is passed on below even for raw texels, so it is a
    // path only when the signature check succeeds.
    const char* path = static_cast<const char*>(resolved);

    const void* data = resolved;
    uint32_t flags = 0;
    RawTexMetadata metadata;
    if (gfx_check_image_signature(path)) {
        // The cast gives null both when nothing was loaded and when the resource is not a Texture,
        // so the two cases are skipped alike.
        auto texture = std::dynamic_pointer_cast<Texture>(gfx->ResolveResourceCached(path));
        if (texture == nullptr) {
            GfxDecode::SkipAfterMissingImage(cmd);
            return false;
        }
        // The texel pointer and flags must be read before the std::move below, which may leave
        // `texture` empty.
        data = texture->ImageData;
        flags = texture->Flags;
        metadata = GfxDecode::TextureMetadataOf(std::move(texture));
    }
    // The test comes after the path is replaced by its texture's data, so it judges the address
    // the texels are read from.
    if (!IsTextureAddressAccepted(data)) {
        return false;
    }
    // The width is stored minus one: a field of 31 means 32 texels. For raw texels the flags stay
    // 0 and the metadata stays as constructed.
    gfx->GfxDpSetTextureImage(Field(command.w0, 21, 23), Field(command.w0, 19, 20), Field(command.w0, 0, 11) + 1, path,
                              flags, std::move(metadata), data);
    return false;
}

bool gfx_set_tile_handler_rdp(F3DGfx** cmd) {
    const F3DGfx& c = **cmd;
    GfxCurrent()->GfxDpSetTile(static_cast<uint8_t>(Field(c.w0, 21, 23)), Field(c.w0, 19, 20), Field(c.w0, 9, 17),
                               Field(c.w0, 0, 8), TileOf(c), Field(c.w1, 20, 23), Field(c.w1, 18, 19),
                               Field(c.w1, 14, 17), Field(c.w1, 10, 13), Field(c.w1, 8, 9), Field(c.w1, 4, 7),
                               Field(c.w1, 0, 3));
    return false;
}

bool gfx_set_tile_size_handler_rdp(F3DGfx** cmd) {
    const F3DGfx& c = **cmd;
    GfxCurrent()->GfxDpSetTileSize(
        TileOf(c), static_cast<uint16_t>(Field(c.w0, 12, 23)), static_cast<uint16_t>(Field(c.w0, 0, 11)),
        static_cast<uint16_t>(Field(c.w1, 12, 23)), static_cast<uint16_t>(Field(c.w1, 0, 11)));
    return false;
}

// The bits lie as in G_LOADTILE, but the last two fields mean something else: the index of the
// last texel and the per-line step dxt, not a lower-right corner.
bool gfx_load_block_handler_rdp(F3DGfx** cmd) {
    const F3DGfx& c = **cmd;
    GfxCurrent()->GfxDpLoadBlock(TileOf(c), Field(c.w0, 12, 23), Field(c.w0, 0, 11), Field(c.w1, 12, 23),
                                 Field(c.w1, 0, 11));
    return false;
}

bool gfx_load_tile_handler_rdp(F3DGfx** cmd) {
    const F3DGfx& c = **cmd;
    GfxCurrent()->GfxDpLoadTile(TileOf(c), Field(c.w0, 12, 23), Field(c.w0, 0, 11), Field(c.w1, 12, 23),
                                Field(c.w1, 0, 11));
    return false;
}

bool gfx_load_tlut_handler_rdp(F3DGfx** cmd) {
    const F3DGfx& c = **cmd;
    // Starting at bit 14 drops the two fraction bits of the coordinate: 1020 in bits 12-23 gives
    // 255, the index of the last palette entry, for 256 colours.
    GfxCurrent()->GfxDpLoadTlut(TileOf(c), Field(c.w1, 14, 23));
    return false;
}

bool gfx_rdp_set_other_mode_rdp(F3DGfx** cmd) {
    const F3DGfx& c = **cmd;
    GfxCurrent()->GfxDpSetOtherMode(Field(c.w0, 0, 23), Field(c.w1, 0, 31));
    return false;
}

bool gfx_set_combine_handler_rdp(F3DGfx** cmd) {
    const uint64_t w0 = (*cmd)->w0;
    const uint64_t w1 = (*cmd)->w1;
    // The factors pack the four inputs side by side without overlap: colour takes 4, 4, 5 and 3
    // bits, alpha 3 bits each. Inputs 1, 2, 3 and 4 give 0x8321 for colour and 0x8D1 for alpha.
    const auto rgb = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a + 16 * b + 256 * c + 8192 * d; };
    const auto alpha = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a + 8 * b + 64 * c + 512 * d; };
    // The order is colour then alpha of the first cycle, then the same for the second. The inputs
    // of one formula are spread over both words.
    GfxCurrent()->GfxDpSetCombineMode(rgb(Field(w0, 20, 23), Field(w1, 28, 31), Field(w0, 15, 19), Field(w1, 15, 17)),
                                      alpha(Field(w0, 12, 14), Field(w1, 12, 14), Field(w0, 9, 11), Field(w1, 9, 11)),
                                      rgb(Field(w0, 5, 8), Field(w1, 24, 27), Field(w0, 0, 4), Field(w1, 6, 8)),
                                      alpha(Field(w1, 21, 23), Field(w1, 3, 5), Field(w1, 18, 20), Field(w1, 0, 2)));
    return false;
}

bool gfx_set_env_color_handler_rdp(F3DGfx** cmd) {
    const RGBA c = ColorOf((*cmd)->w1);
    GfxCurrent()->GfxDpSetEnvColor(c.r, c.g, c.b, c.a);
    return false;
}

bool gfx_set_prim_color_handler_rdp(F3DGfx** cmd) {
    const RGBA c = ColorOf((*cmd)->w1);
    const uint64_t w0 = (*cmd)->w0;
    GfxCurrent()->GfxDpSetPrimColor(static_cast<uint8_t>(Field(w0, 8, 15)), static_cast<uint8_t>(Field(w0, 0, 7)), c.r,
                                    c.g, c.b, c.a);
    return false;
}

bool gfx_set_blend_color_handler_rdp(F3DGfx** cmd) {
    const RGBA c = ColorOf((*cmd)->w1);
    GfxCurrent()->GfxDpSetBlendColor(c.r, c.g, c.b, c.a);
    return false;
}

bool gfx_set_fog_color_handler_rdp(F3DGfx** cmd) {
    const RGBA c = ColorOf((*cmd)->w1);
    GfxCurrent()->GfxDpSetFogColor(c.r, c.g, c.b, c.a);
    return false;
}

bool gfx_set_intensity_handler_custom(F3DGfx** cmd) {
    const RGBA c = ColorOf((*cmd)->w1);
    GfxCurrent()->GfxDpSetGrayscaleColor(c.r, c.g, c.b, c.a);
    return false;
}

// Only switches the effect, on for any nonzero w1; its colour comes from
// gfx_set_intensity_handler_custom.
bool gfx_set_grayscale_handler_custom(F3DGfx** cmd) {
    GfxCurrent()->mRdp->grayscale = (*cmd)->w1 != 0;
    return false;
}

bool gfx_set_fill_color_handler_rdp(F3DGfx** cmd) {
    GfxCurrent()->GfxDpSetFillColor(Field((*cmd)->w1, 0, 15));
    return false;
}

bool gfx_set_key_r_handler_rdp(F3DGfx** cmd) {
    const uint64_t w1 = (*cmd)->w1;
    RdpState& rdp = *GfxCurrent()->mRdp;
    rdp.key_center.r = static_cast<uint8_t>(Field(w1, 8, 15));
    rdp.key_scale.r = static_cast<uint8_t>(Field(w1, 0, 7));
    return false;
}

bool gfx_set_key_gb_handler_rdp(F3DGfx** cmd) {
    const uint64_t w1 = (*cmd)->w1;
    RdpState& rdp = *GfxCurrent()->mRdp;
    rdp.key_center.g = static_cast<uint8_t>(Field(w1, 24, 31));
    rdp.key_scale.g = static_cast<uint8_t>(Field(w1, 16, 23));
    rdp.key_center.b = static_cast<uint8_t>(Field(w1, 8, 15));
    rdp.key_scale.b = static_cast<uint8_t>(Field(w1, 0, 7));
    return false;
}

bool gfx_set_convert_handler_rdp(F3DGfx** cmd) {
    const uint64_t w0 = (*cmd)->w0;
    const uint64_t w1 = (*cmd)->w1;
    int16_t* k = GfxCurrent()->mRdp->convert_k;
    k[0] = SignExtend9(Field(w0, 13, 21));
    k[1] = SignExtend9(Field(w0, 4, 12));
    // This coefficient straddles the words: four bits from w0 are moved up by 32 to make room for
    // five from w1. All nine set give 15 * 32 + 31 = 511, which is -1.
    k[2] = SignExtend9(Field(w0, 0, 3) * 32 + Field(w1, 27, 31));
    k[3] = SignExtend9(Field(w1, 18, 26));
    k[4] = SignExtend9(Field(w1, 9, 17));
    k[5] = SignExtend9(Field(w1, 0, 8));
    return false;
}

bool gfx_SetScissor_handler_rdp(F3DGfx** cmd) {
    const F3DGfx& c = **cmd;
    // The mode bits (interlace) are not emulated.
    GfxCurrent()->GfxDpSetScissor(0, Field(c.w0, 12, 23), Field(c.w0, 0, 11), Field(c.w1, 12, 23), Field(c.w1, 0, 11));
    return false;
}

namespace {

// The colour and depth images are compared with each other, never read: a
// number a list resource holds is kept, and a segmented one resolves.
void* ComparedImage(Interpreter& gfx, uint64_t w1, const char* command) {
    // An address that is not segmented becomes a pointer by a plain cast, so the result must not
    // be dereferenced.
    return GfxDecode::IsSegmented(w1) ? gfx.ResolveAddress(w1, command) : reinterpret_cast<void*>(w1);
}

} // namespace

bool gfx_set_z_img_handler_rdp(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    void* address = ComparedImage(*gfx, (*cmd)->w1, "G_SETZIMG");
    // A segmented address that fails to resolve keeps the earlier depth image, while a w1 of zero
    // does set null. The colour image follows the same rule.
    if (address != nullptr || (*cmd)->w1 == 0) {
        gfx->GfxDpSetZImage(address);
    }
    return false;
}

bool gfx_set_c_img_handler_rdp(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    const uint64_t w0 = (*cmd)->w0;
    void* address = ComparedImage(*gfx, (*cmd)->w1, "G_SETCIMG");
    if (address != nullptr || (*cmd)->w1 == 0) {
        gfx->GfxDpSetColorImage(Field(w0, 21, 23), Field(w0, 19, 20), Field(w0, 0, 11) + 1, address);
    }
    return false;
}

} // namespace Fast
