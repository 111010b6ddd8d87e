#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/Export.h"
#include "vorn/fast/FramebufferRecords.h"
#include "vorn/fast/GuiWindowInitData.h"
#include "vorn/fast/WindowEvent.h"
#include "vorn/resource/type/GuiTexture.h"
#include "vorn/window/gui/Gui.h"

namespace Fast {

class GfxRenderingAPI;
class GuiPlatform;
class Interpreter;
class Texture;

// An engine's GUI textures and masked textures while another engine is the
// active one (kept in Vorn::GuiEngineState::BackendState).
struct Fast3dEngineState {
    std::unordered_map<std::string, Vorn::GuiTextureMetadata> GuiTextures;
    std::map<std::string, MaskedTextureEntry, std::less<>> MaskedTextures;
};

// The GUI of Fast3dWindow: the shell bound to the window's platform and
// renderer. The back ends follow the kind the window backend reports at
// Init: GuiKind::SdlOpenGl gets Dear ImGui's SDL2 and OpenGL 3 back ends,
// GuiKind::Win32Dx11 its Win32 and DirectX 11 ones on Windows. Elsewhere (and
// for GuiKind::SdlOnly and GuiKind::Headless) Dear ImGui runs with no back end: the display size
// comes from the window, the font atlas is built and the draw data is dropped.
//
// Each frame it lays out the game view "Main Game" over the area below the
// menu bar, tells the interpreter the size to render the game at (scaled,
// clamped or low-resolution as the settings say) and draws the game's
// framebuffer into the view letterboxed, pillarboxed, stretched or at an
// integer scale. It keeps named GUI textures for menus and engines,
// decoded from Nintendo 64 textures or image files and uploaded through the
// interpreter's rendering API. Frame thread only.
class QNZ_API Fast3dGui : public Vorn::Gui {
public:
    explicit Fast3dGui(std::vector<std::shared_ptr<Vorn::GuiWindow>> guiWindows);
    Fast3dGui();
    ~Fast3dGui() override;

    // Stores the native handles, then starts the shell (Vorn::Gui::Init),
    // which starts the back ends. The rendering API or window backend calls
    // it once its native window and device exist.
    void Init(GuiWindowInitData initData);
    // Hands one native event to the platform back end (Win32 messages for
    // GuiKind::Win32Dx11, SDL events for the SDL kinds). The window backends call it for
    // every event before handling the event themselves.
    void HandleWindowEvents(WindowEvent event);

    bool SupportsViewports() override;
    void RefreshImGuiGamepads() override;
    // Also exchanges the GUI textures and the interpreter's masked textures
    // through the state's BackendState, and clears the texture cache.
    void SwapEngineWindows(Vorn::GuiEngineState& state) override;
    void DrawFloatingWindows() override;
    void DrawGame() override;
    void CalculateGameViewport() override;
    void ImGuiBackendNewFrame() override;
    void ImGuiWMNewFrame() override;
    void ImGuiWMInit() override;
    void ImGuiWMShutdown() override;
    void ImGuiBackendInit() override;
    void ImGuiBackendShutdown() override;
    void ImGuiRenderDrawData(ImDrawData* drawData) override;

    // Loads the Fast::Texture resource at the path and stores it as below;
    // a missing or unreadable resource stores nothing.
    void LoadGuiTexture(const std::string& name, const std::string& path, const std::string& palettePath,
                        const ImVec4& tint);
    // Decodes the texture to RGBA (a CI4 texture through the palette
    // resource at palettePath), multiplies each pixel by the tint (saturated
    // at 255), uploads it and stores it under the name, replacing an entry
    // of that name (whose renderer texture stays). An unsupported format,
    // a missing palette or data shorter than the image logs a warning and
    // stores nothing; so does an image of more pixels than a GUI image may
    // have (Fast::kMaxGuiTexturePixels), decoded never and said once a
    // texture.
    void LoadGuiTexture(const std::string& name, const Texture& texture, const std::string& palettePath,
                        const ImVec4& tint);
    // Loads the image file at the path as a Vorn::GuiTexture and uploads it.
    void LoadTextureFromRawImage(const std::string& name, const std::string& path);
    // Uploads the decoded image and stores it under the name; the renderer's
    // texture id is also written into the resource's metadata.
    void LoadTextureFromResource(const std::string& name, std::shared_ptr<Vorn::GuiTexture> texture);
    // The renderer's handle of the named texture, for ImGui::Image; null
    // when the name is absent.
    void* GetTextureByName(const std::string& name);
    void* GetTextureById(int32_t id);
    // (width, height), (0, 0) when the name is absent.
    ImVec2 GetTextureSize(const std::string& name);
    bool HasTextureByName(const std::string& name);
    // Deletes the renderer texture and forgets the name.
    void UnloadTexture(const std::string& name);

    // The scale at which the game is drawn in pixel-perfect mode: how often
    // the game fits into the game viewport, or the configured factor; at
    // least 1.
    int16_t GetIntegerScaleFactor();

protected:
    // The advanced resolution settings applied to the interpreter's game
    // size, inside "Main Game".
    void ApplyResolutionChanges();

private:
    // Begins "Main Game" on the area below the menu bar, behind every other window.
    void BeginGameView();
    // The rendering API the textures are uploaded with; null (logged) when
    // the interpreter or its API is gone.
    GfxRenderingAPI* UploadApi();
    void UploadRgba(const std::string& name, const uint8_t* rgba, uint32_t width, uint32_t height);

    std::weak_ptr<Interpreter> mInterpreter;
    // Dear ImGui's back ends for the kind Init was given; none before Init.
    std::unique_ptr<GuiPlatform> mPlatform;
    std::unordered_map<std::string, Vorn::GuiTextureMetadata> mGuiTextures;
    // The textures (path or name, and size) already said to be too large to show.
    std::unordered_set<std::string> mTexturesTooLarge;
    // Which back ends Init started, so that frames and shutdown call only those.
    bool mPlatformBackendStarted = false;
    bool mRendererBackendStarted = false;
    uint64_t mLastFrameTicks = 0;
};

} // namespace Fast
