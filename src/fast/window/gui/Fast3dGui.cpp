#include "vorn/fast/Fast3dGui.h"

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include "fast/window/gui/GuiPlatform.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/GuiEngineState.h"
#include "vorn/window/gui/ImGuiCompat.h"

namespace Fast {

namespace {

constexpr float kFallbackFrameSeconds = 1.0f / 60.0f;

// Builds the font atlas for a GUI whose renderer back end does not take it,
// so that Dear ImGui can lay text out.
void BuildFontAtlas() {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

} // namespace

Fast3dGui::Fast3dGui(std::vector<std::shared_ptr<Vorn::GuiWindow>> guiWindows)
    : Vorn::Gui(std::move(guiWindows)), mPlatform(std::make_unique<GuiPlatform>()) {}

Fast3dGui::Fast3dGui() : Fast3dGui(std::vector<std::shared_ptr<Vorn::GuiWindow>>()) {}

Fast3dGui::~Fast3dGui() = default;

void Fast3dGui::Init(GuiWindowInitData initData) {
    mPlatform = GuiPlatform::ForKind(initData);
    Vorn::Gui::Init();
}

void Fast3dGui::HandleWindowEvents(WindowEvent event) {
    if (mPlatformBackendStarted) {
        mPlatform->HandleEvent(event);
    }
}

bool Fast3dGui::SupportsViewports() {
    return Vorn::ImGuiCompat::kHasViewports;
}

void Fast3dGui::RefreshImGuiGamepads() {
    // Dear ImGui's SDL2 back end of this build opens the first game
    // controller by itself on every frame; there is no gamepad mode to set.
}

void Fast3dGui::ImGuiWMInit() {
    mPlatformBackendStarted = mPlatform->InitWindow();
    RefreshImGuiGamepads();
}

void Fast3dGui::ImGuiBackendInit() {
    const auto window = std::dynamic_pointer_cast<Fast3dWindow>(Vorn::ActiveWindow());
    if (window) {
        mInterpreter = window->GetInterpreterWeak();
    }
    mRendererBackendStarted = mPlatform->InitRenderer();
    if (!mRendererBackendStarted) {
        BuildFontAtlas();
    }
}

void Fast3dGui::ImGuiWMShutdown() {
    if (mPlatformBackendStarted) {
        mPlatform->ShutdownWindow();
        mPlatformBackendStarted = false;
    }
}

void Fast3dGui::ImGuiBackendShutdown() {
    if (mRendererBackendStarted) {
        mPlatform->ShutdownRenderer();
        mRendererBackendStarted = false;
    }
}

void Fast3dGui::ImGuiBackendNewFrame() {
    if (!IsImGuiStarted()) {
        return;
    }
    // A font added since the last frame (the overlay's, say) leaves the atlas
    // unbuilt; Dear ImGui would abort on it, so the font texture is made anew.
    const bool fontsChanged = !ImGui::GetIO().Fonts->IsBuilt();
    if (mRendererBackendStarted) {
        mPlatform->NewRendererFrame(fontsChanged);
    } else if (fontsChanged) {
        BuildFontAtlas();
    }
}

void Fast3dGui::ImGuiWMNewFrame() {
    if (!IsImGuiStarted()) {
        return;
    }
    if (mPlatformBackendStarted) {
        mPlatform->NewWindowFrame();
        return;
    }
    // No platform back end: the window gives the display size, the clock the frame time.
    ImGuiIO& io = ImGui::GetIO();
    if (const auto window = Vorn::ActiveWindow()) {
        io.DisplaySize = ImVec2(static_cast<float>(window->GetWidth()), static_cast<float>(window->GetHeight()));
    }
    const uint64_t now = SDL_GetPerformanceCounter();
    const float seconds = mLastFrameTicks == 0 ? kFallbackFrameSeconds
                                               : static_cast<float>(static_cast<double>(now - mLastFrameTicks) /
                                                                    static_cast<double>(SDL_GetPerformanceFrequency()));
    io.DeltaTime = seconds > 0.0f ? seconds : kFallbackFrameSeconds;
    mLastFrameTicks = now;
}

void Fast3dGui::ImGuiRenderDrawData(ImDrawData* drawData) {
    if (mRendererBackendStarted) {
        mPlatform->RenderDrawData(drawData);
    }
}

void Fast3dGui::DrawFloatingWindows() {
    if (IsImGuiStarted() && Vorn::ImGuiCompat::ViewportsEnabled()) {
        mPlatform->RenderFloatingWindows();
    }
}

void Fast3dGui::SwapEngineWindows(Vorn::GuiEngineState& state) {
    Vorn::Gui::SwapEngineWindows(state);
    const auto interpreter = mInterpreter.lock();
    auto outgoing = std::make_shared<Fast3dEngineState>();
    outgoing->GuiTextures = mGuiTextures;
    if (interpreter) {
        outgoing->MaskedTextures = interpreter->mMaskedTextures;
    }
    // Only this GUI fills BackendState.
    if (const auto incoming = std::static_pointer_cast<Fast3dEngineState>(state.BackendState)) {
        mGuiTextures = incoming->GuiTextures;
        if (interpreter) {
            interpreter->mMaskedTextures = incoming->MaskedTextures;
        }
    } else if (interpreter) {
        interpreter->mMaskedTextures.clear();
    }
    state.BackendState = outgoing;
    if (interpreter) {
        interpreter->TextureCacheClear();
    }
}

} // namespace Fast
