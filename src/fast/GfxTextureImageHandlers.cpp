#include "fast/GfxHandlers.h"

#include <string>

#include <spdlog/spdlog.h>

#include "fast/GfxTextureImage.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/archive/ArchiveManager.h"
#include "vorn/utils/LogText.h"
#include "vorn/fast/FrameLimits.h"

// The texture image commands that name their image as a resource: by the
// path's 64-bit hash or by the path itself.
namespace Fast {

namespace {

// The texture at the path; when there is none, one line (once while frames
// repeat it) naming the path and why.
std::shared_ptr<Texture> LoadTexture(const char* command, const std::string& path) {
    bool otherType = false;
    auto texture =
        std::static_pointer_cast<Texture>(gfx_named_resource(command, path.c_str(), GfxResource::Texture, &otherType));
    if (texture == nullptr && !otherType && FirstListFault(kListFaultTextureMissing, path)) {
        SPDLOG_ERROR("{}: Texture is null ({} loads no texture: {})", command, Vorn::LogText(path),
                     gfx_missing_resource_reason(path.c_str(), false, "texture"));
    }
    return texture;
}

// Format, size and width of a texture image command, as G_SETTIMG has them.
void SetImageFromTexture(Interpreter& gfx, uint64_t w0, const char* path, const std::shared_ptr<Texture>& texture) {
    gfx.GfxDpSetTextureImage(GfxDecode::Field(w0, 21, 23), GfxDecode::Field(w0, 19, 20),
                             GfxDecode::Field(w0, 0, 11) + 1, path, texture->Flags,
                             GfxDecode::TextureMetadataOf(texture), texture->ImageData);
}

} // namespace

bool gfx_set_timg_kva_hash_handler_custom(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    F3DGfx& first = **cmd;
    const uint64_t hash = GfxDecode::HashInNext(&first);
    ++*cmd;
    const char* path = gfx_path_of_hash(hash);
    if (path == nullptr) {
        gfx_missing_hash("G_SETTIMG_KVA_HASH", hash, nullptr, GfxResource::Texture);
        GfxDecode::SkipAfterMissingImage(cmd);
        return false;
    }
    auto texture = LoadTexture("G_SETTIMG_KVA_HASH", path);
    if (texture == nullptr) {
        GfxDecode::SkipAfterMissingImage(cmd);
        return false;
    }
    if (texture->ImageData != nullptr) {
        // Left in the list for readers of its words; the hash stays the way in.
        first.w1 = reinterpret_cast<uintptr_t>(texture->ImageData);
        SetImageFromTexture(*gfx, first.w0, path, texture);
    }
    return false;
}

bool gfx_set_timg_kva_filepath_handler_custom(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    const char* path = gfx_text_operand(**cmd);
    auto texture = LoadTexture("G_SETTIMG_KVA_FILEPATH", path);
    if (texture == nullptr) {
        return false;
    }
    SetImageFromTexture(*gfx, (*cmd)->w0, path, texture);
    return false;
}

} // namespace Fast
