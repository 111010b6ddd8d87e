#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxGeometryDecode.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/RdpState.h"
#include "vorn/fast/resource/Texture.h"

// Operand fields of the rasteriser's extended commands (besides Field) and
// what the texture image commands share.
namespace Fast::GfxDecode {

// The low 32 bits of a command word as the single-precision float they encode.
inline float FloatBits(uint64_t word) {
    const uint32_t bits = static_cast<uint32_t>(word);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// What the rasteriser keeps of a texture resource besides its texels.
inline RawTexMetadata TextureMetadataOf(std::shared_ptr<Texture> texture) {
    RawTexMetadata metadata;
    metadata.width = texture->Width;
    metadata.height = texture->Height;
    metadata.h_byte_scale = texture->HByteScale;
    metadata.v_pixel_scale = texture->VPixelScale;
    metadata.type = texture->Type;
    metadata.resource = std::move(texture);
    return metadata;
}

// After a texture image that could not be found, the command after it (the
// load that would read it) is passed too, unless that command ends the list,
// enters another one (G_DL, G_DL_KVA_FILEPATH, G_DL_INDEX, G_DL_KVA_HASH,
// G_BRANCH_Z_KVA) or spans several commands: skipping those would run past
// the list, drop a call or land inside a command's data. `*cmd` is the last
// command of the texture image's own span.
inline void SkipAfterMissingImage(F3DGfx** cmd) {
    const Shape next = Describe(*cmd + 1, gfx_get_target_ucode());
    if (next.span == 1 && next.flow == Flow::Next) {
        (*cmd)++;
    }
}

} // namespace Fast::GfxDecode
