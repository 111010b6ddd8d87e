/*
 * Turns texture assets, raw images and plain RGBA pixels into renderer textures that the GUI finds
 * by name. Each load path gets to 8-bit RGBA pixels and ends in UploadRgba, which records the
 * renderer id and size in mGuiTextures; lookups, size queries and unloading work from that map. A
 * load that fails returns before the map is touched, so an entry already under that name stays as
 * it was. The renderer is reached by locking mInterpreter anew on each use, so the code copes with
 * it being gone.
 */
#include "vorn/fast/Fast3dGui.h"

#include <span>

#include <spdlog/spdlog.h>

#include "fast/window/gui/GuiTextureDecode.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/GfxRenderingAPI.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/resource/ResourceInitData.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/utils/LogText.h"

namespace Fast {

namespace {

// Set in the init data by LoadTextureFromRawImage, which expects a Vorn::GuiTexture back.
constexpr uint32_t kGuiTextureTypeCode = 0x47544558;
// Must stay equal to kCi4 in GuiTextureDecode.cpp: this one decides whether a palette is loaded,
// that one whether it is read.
constexpr uint32_t kPalette4bpp = 3;

} // namespace

// Null, after one log line, when the interpreter is gone or has no rendering API. The lock ends on
// return, so the pointer is for use at once and not for keeping.
GfxRenderingAPI* Fast3dGui::UploadApi() {
    const auto interpreter = mInterpreter.lock();
    GfxRenderingAPI* api = interpreter ? interpreter->GetCurrentRenderingAPI() : nullptr;
    if (api == nullptr) {
        SPDLOG_ERROR("ImGui::ResourceLoad: No renderer to upload a GUI texture to");
    }
    return api;
}

// The pixels must be width * height * 4 bytes, with no padding between rows, as only the two sides
// go along with the pointer.
void Fast3dGui::UploadRgba(const std::string& name, const uint8_t* rgba, uint32_t width, uint32_t height) {
    GfxRenderingAPI* api = UploadApi();
    if (api == nullptr) {
        return;
    }
    const uint32_t id = api->NewTexture();
    // The sampler and upload calls take no texture id, so the new texture has to be selected
    // before them.
    api->SelectTexture(0, id);
    api->SetSamplerParameters(0, false, 0, 0);
    api->UploadTexture(rgba, width, height);
    mGuiTextures[name] = Vorn::GuiTextureMetadata{id, static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

void Fast3dGui::LoadGuiTexture(const std::string& name, const std::string& path, const std::string& palettePath,
                               const ImVec4& tint) {
    const auto resources = Vorn::ActiveResourceManager();
    // The cast also gives null for a resource of another type, so that case ends in the same
    // warning as a failed load.
    const auto texture = std::dynamic_pointer_cast<Texture>(resources ? resources->LoadResource(path, true) : nullptr);
    if (!texture) {
        SPDLOG_WARN("ImGui::ResourceLoad: Failed to load texture asset from path: {}", path);
        return;
    }
    LoadGuiTexture(name, *texture, palettePath, tint);
}

// Decodes into a local buffer and tints that, so the shared texture resource keeps its own pixels
// and can be loaded again with another tint.
void Fast3dGui::LoadGuiTexture(const std::string& name, const Texture& texture, const std::string& palettePath,
                               const ImVec4& tint) {
    std::span<const uint8_t> palette;
    // Held until the decode is done.
    std::shared_ptr<Vorn::IResource> paletteResource;
    // Flag bit 0 marks data that is RGBA already; the decoder copies it without looking at a
    // palette, so none is asked for.
    if (texture.Type == kPalette4bpp && (texture.Flags & 1) == 0) {
        if (palettePath.empty()) {
            SPDLOG_WARN("ImGui::ResourceLoad: Palette4bpp requires a palette path for asset: {}", name);
            return;
        }
        const auto resources = Vorn::ActiveResourceManager();
        paletteResource = resources ? resources->LoadResource(palettePath, false) : nullptr;
        const void* paletteData = paletteResource ? paletteResource->GetRawPointer() : nullptr;
        if (paletteData == nullptr || paletteResource->GetPointerSize() == 0) {
            SPDLOG_WARN("ImGui::ResourceLoad: Failed to load palette asset from path: {}", palettePath);
            return;
        }
        // The span only views the resource's bytes, which is why paletteResource is declared
        // outside this block.
        palette = std::span(static_cast<const uint8_t*>(paletteData), paletteResource->GetPointerSize());
    }

    // A null image pointer becomes an empty span whatever size is stored with it, so the decoder
    // answers DataTooShort for an image of one pixel or more.
    const std::span<const uint8_t> data(texture.ImageData, texture.ImageData != nullptr ? texture.ImageDataSize : 0);
    std::vector<uint8_t> rgba;
    switch (DecodeGuiTexture(texture.Type, texture.Width, texture.Height, texture.Flags, data, palette, rgba)) {
    case GuiTextureDecodeResult::UnsupportedType:
        SPDLOG_WARN("ImGui::ResourceLoad: Attempting to load unsupported image type");
        return;
    case GuiTextureDecodeResult::DataTooShort:
        // Archives are outside input: a size the data does not cover is refused.
        SPDLOG_WARN("ImGui::ResourceLoad: Image data of asset {} is shorter than its size {}x{}", name, texture.Width,
                    texture.Height);
        return;
    case GuiTextureDecodeResult::TooManyPixels: {
        // The debugger shows the textures of every break point again: one line a texture.
        const std::shared_ptr<Vorn::ResourceInitData> initData = const_cast<Texture&>(texture).GetInitData();
        // The resource path is preferred for the message; the GUI name stands in when there is no
        // init data or its path is empty.
        const std::string& shown = initData != nullptr && !initData->Path.empty() ? initData->Path : name;
        // insert reports true only for a key not seen before. The size is part of the key, so the
        // same path at 8192x8192 and later at 8192x4096 warns once for each.
        if (mTexturesTooLarge.insert(fmt::format("{}:{}x{}", shown, texture.Width, texture.Height)).second) {
            SPDLOG_WARN("ImGui::ResourceLoad: Texture {} of {}x{} pixels is past the {} a GUI image may have; it is "
                        "not shown",
                        Vorn::LogText(shown), texture.Width, texture.Height, kMaxGuiTexturePixels);
        }
        return;
    }
    case GuiTextureDecodeResult::Decoded:
        break;
    }
    // Tinting comes after decoding so that one routine serves every texel format, palette colours
    // included.
    TintRgba(rgba, tint);
    UploadRgba(name, rgba.data(), texture.Width, texture.Height);
}

void Fast3dGui::LoadTextureFromRawImage(const std::string& name, const std::string& path) {
    auto initData = std::make_shared<Vorn::ResourceInitData>();
    initData->Path = path;
    initData->Type = kGuiTextureTypeCode;
    const auto resources = Vorn::ActiveResourceManager();
    const auto texture = std::dynamic_pointer_cast<Vorn::GuiTexture>(
        resources ? resources->LoadResource(path, false, initData) : nullptr);
    if (!texture) {
        SPDLOG_WARN("ImGui::ResourceLoad: Failed to load image asset from path: {}", path);
        return;
    }
    LoadTextureFromResource(name, texture);
}

// Uploads an image that is already RGBA, without a tint. Data is passed on as it is, so it must
// cover Width * Height * 4 bytes.
void Fast3dGui::LoadTextureFromResource(const std::string& name, std::shared_ptr<Vorn::GuiTexture> texture) {
    // The sides are signed here and are checked before the casts below: -1 would turn into
    // 4294967295.
    if (!texture || texture->Data == nullptr || texture->Metadata.Width <= 0 || texture->Metadata.Height <= 0) {
        SPDLOG_WARN("ImGui::ResourceLoad: GUI texture {} holds no image", name);
        return;
    }
    const uint32_t width = static_cast<uint32_t>(texture->Metadata.Width);
    const uint32_t height = static_cast<uint32_t>(texture->Metadata.Height);
    UploadRgba(name, texture->Data, width, height);
    // UploadRgba returns nothing, so the id is read back from the map. With no renderer and no
    // earlier entry under this name the search fails and the metadata keeps its id.
    if (const auto it = mGuiTextures.find(name); it != mGuiTextures.end()) {
        texture->Metadata.RendererTextureId = it->second.RendererTextureId;
    }
}

// Null for an unknown name, and also for a known one while there is no renderer to resolve its id.
void* Fast3dGui::GetTextureByName(const std::string& name) {
    const auto it = mGuiTextures.find(name);
    if (it == mGuiTextures.end()) {
        return nullptr;
    }
    return GetTextureById(static_cast<int32_t>(it->second.RendererTextureId));
}

// Stays silent without a renderer, unlike UploadApi, and just returns null.
void* Fast3dGui::GetTextureById(int32_t id) {
    const auto interpreter = mInterpreter.lock();
    GfxRenderingAPI* api = interpreter ? interpreter->GetCurrentRenderingAPI() : nullptr;
    return api != nullptr ? api->GetTextureById(id) : nullptr;
}

// Answers from the size recorded at upload, so it needs no renderer; an unknown name gives 0 x 0.
ImVec2 Fast3dGui::GetTextureSize(const std::string& name) {
    const auto it = mGuiTextures.find(name);
    if (it == mGuiTextures.end()) {
        return ImVec2(0.0f, 0.0f);
    }
    return ImVec2(static_cast<float>(it->second.Width), static_cast<float>(it->second.Height));
}

bool Fast3dGui::HasTextureByName(const std::string& name) {
    return mGuiTextures.contains(name);
}

// The entry goes even when the renderer is already gone. The id is read before the erase, which
// invalidates the iterator.
void Fast3dGui::UnloadTexture(const std::string& name) {
    const auto it = mGuiTextures.find(name);
    if (it == mGuiTextures.end()) {
        return;
    }
    const auto interpreter = mInterpreter.lock();
    if (GfxRenderingAPI* api = interpreter ? interpreter->GetCurrentRenderingAPI() : nullptr) {
        api->DeleteTexture(it->second.RendererTextureId);
    }
    mGuiTextures.erase(it);
}

} // namespace Fast
