#include "vorn/fast/Fast3dGui.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <spdlog/spdlog.h>
#if defined(_WIN32)
#include <d3d11.h>
#include <windows.h>

#include <backends/imgui_impl_dx11.h>
#include <backends/imgui_impl_win32.h>
#endif

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/GuiEngineState.h"
#include "vorn/window/gui/ImGuiCompat.h"

#if defined(_WIN32)
IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
#endif

namespace Fast {

namespace {

// The window backends' kinds (GuiWindowInitData::Kind).
constexpr int32_t kKindWin32Dx11 = 1;
constexpr int32_t kKindSdlOpenGl = 2;
constexpr int32_t kKindSdlOnly = 3;

constexpr float kFallbackFrameSeconds = 1.0f / 60.0f;

bool IsSdlKind(int32_t kind) {
    return kind == kKindSdlOpenGl || kind == kKindSdlOnly;
}

} // namespace

Fast3dGui::Fast3dGui(std::vector<std::shared_ptr<Vorn::GuiWindow>> guiWindows) : Vorn::Gui(std::move(guiWindows)) {}

Fast3dGui::Fast3dGui() : Fast3dGui(std::vector<std::shared_ptr<Vorn::GuiWindow>>()) {}

Fast3dGui::~Fast3dGui() = default;

void Fast3dGui::Init(GuiWindowInitData initData) {
    mInitData = initData;
    Vorn::Gui::Init();
}

void Fast3dGui::HandleWindowEvents(WindowEvent event) {
    if (!mPlatformBackendStarted) {
        return;
    }
#if defined(_WIN32)
    if (mInitData.Kind == kKindWin32Dx11) {
        // The message parameters travel as 32-bit values; widened back with their sign.
        ImGui_ImplWin32_WndProcHandler(static_cast<HWND>(event.Win32.Handle), event.Win32.Msg,
                                       static_cast<WPARAM>(static_cast<int64_t>(event.Win32.Param1)),
                                       static_cast<LPARAM>(static_cast<int64_t>(event.Win32.Param2)));
        return;
    }
#endif
    if (IsSdlKind(mInitData.Kind) && event.Sdl.Event != nullptr) {
        ImGui_ImplSDL2_ProcessEvent(event.Sdl.Event);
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
    if (mInitData.Kind == kKindSdlOpenGl) {
        SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
        Vorn::ConsoleVariable* variables = Vorn::ActiveConsoleVariablesRaw();
        if (variables == nullptr || variables->GetInteger("gAllowBackgroundInputs", 1) != 0) {
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        }
        mPlatformBackendStarted =
            ImGui_ImplSDL2_InitForOpenGL(static_cast<SDL_Window*>(mInitData.Window), mInitData.Context);
    }
#if defined(_WIN32)
    if (mInitData.Kind == kKindWin32Dx11) {
        mPlatformBackendStarted = ImGui_ImplWin32_Init(mInitData.Window);
    }
#endif
    RefreshImGuiGamepads();
}

void Fast3dGui::ImGuiBackendInit() {
    const auto window = std::dynamic_pointer_cast<Fast3dWindow>(Vorn::ActiveWindow());
    if (window) {
        mInterpreter = window->GetInterpreterWeak();
    }
    if (mInitData.Kind == kKindSdlOpenGl) {
        mRendererBackendStarted = ImGui_ImplOpenGL3_Init("#version 120");
    }
#if defined(_WIN32)
    if (mInitData.Kind == kKindWin32Dx11) {
        mRendererBackendStarted = ImGui_ImplDX11_Init(static_cast<ID3D11Device*>(mInitData.Device),
                                                      static_cast<ID3D11DeviceContext*>(mInitData.Context));
    }
#endif
    if (!mRendererBackendStarted) {
        // No renderer takes the font texture: the atlas is built here so
        // that Dear ImGui can lay text out.
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
}

void Fast3dGui::ImGuiWMShutdown() {
    if (!mPlatformBackendStarted) {
        return;
    }
#if defined(_WIN32)
    if (mInitData.Kind == kKindWin32Dx11) {
        ImGui_ImplWin32_Shutdown();
    }
#endif
    if (IsSdlKind(mInitData.Kind)) {
        ImGui_ImplSDL2_Shutdown();
    }
    mPlatformBackendStarted = false;
}

void Fast3dGui::ImGuiBackendShutdown() {
    if (!mRendererBackendStarted) {
        return;
    }
#if defined(_WIN32)
    if (mInitData.Kind == kKindWin32Dx11) {
        ImGui_ImplDX11_Shutdown();
    }
#endif
    if (mInitData.Kind == kKindSdlOpenGl) {
        ImGui_ImplOpenGL3_Shutdown();
    }
    mRendererBackendStarted = false;
}

void Fast3dGui::ImGuiBackendNewFrame() {
    if (!IsImGuiStarted()) {
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    // A font added since the last frame (the overlay's, say) leaves the atlas
    // unbuilt; Dear ImGui would abort on it, so the font texture is made anew.
    const bool fontsChanged = !io.Fonts->IsBuilt();
    if (!mRendererBackendStarted) {
        if (fontsChanged) {
            unsigned char* pixels = nullptr;
            int width = 0;
            int height = 0;
            io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        }
        return;
    }
    if (mInitData.Kind == kKindSdlOpenGl) {
        if (fontsChanged) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        ImGui_ImplOpenGL3_NewFrame();
    }
#if defined(_WIN32)
    if (mInitData.Kind == kKindWin32Dx11) {
        if (fontsChanged) {
            ImGui_ImplDX11_InvalidateDeviceObjects();
        }
        ImGui_ImplDX11_NewFrame();
    }
#endif
}

void Fast3dGui::ImGuiWMNewFrame() {
    if (!IsImGuiStarted()) {
        return;
    }
    if (mPlatformBackendStarted) {
#if defined(_WIN32)
        if (mInitData.Kind == kKindWin32Dx11) {
            ImGui_ImplWin32_NewFrame();
            return;
        }
#endif
        ImGui_ImplSDL2_NewFrame();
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
    if (!mRendererBackendStarted) {
        return;
    }
    if (mInitData.Kind == kKindSdlOpenGl) {
        ImGui_ImplOpenGL3_RenderDrawData(drawData);
    }
#if defined(_WIN32)
    if (mInitData.Kind == kKindWin32Dx11) {
        ImGui_ImplDX11_RenderDrawData(drawData);
    }
#endif
}

void Fast3dGui::DrawFloatingWindows() {
    if (!IsImGuiStarted() || !Vorn::ImGuiCompat::ViewportsEnabled()) {
        return;
    }
    SDL_Window* glWindow = nullptr;
    SDL_GLContext glContext = nullptr;
    const bool keepGl = mInitData.Kind == kKindSdlOpenGl && mInitData.Context != nullptr;
    if (keepGl) {
        glWindow = SDL_GL_GetCurrentWindow();
        glContext = SDL_GL_GetCurrentContext();
    }
    Vorn::ImGuiCompat::UpdateAndRenderPlatformWindows();
    if (keepGl) {
        SDL_GL_MakeCurrent(glWindow, glContext);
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
