#include "vorn/fast/Fast3dWindow.h"
#include "fast/backends/ShaderTemplate.h"
#include "fast/backends/gfx_direct3d11/GfxDirect3DCommon.h"
#include "fast/backends/gfx_opengl/GfxRenderingAPIOGL.h"
#include "fast/backends/gfx_opengl/GlslShaderBuilder.h"
#include "fast/backends/gfx_sdl2/GfxWindowBackendSDL2.h"

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <string>

#include "fast/backends/gfx_direct3d11/GfxRenderingAPIDX11.h"
#include "fast/backends/gfx_dxgi/GfxWindowBackendDXGI.h"
#include "fast/window/FramebufferBudget.h"
#if defined(__linux__)
#include "platform/x11/X11ConnectionWatch.h"
#endif
#include "vorn/ActiveContext.h"
#include "vorn/config/Config.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/fast/Fast3dGui.h"
#include "vorn/fast/FastMouseStateManager.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxDebugger.h"
#include "vorn/fast/GfxRenderingAPI.h"
#include "vorn/fast/GfxWindowBackend.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/window/gui/Gui.h"

namespace Fast {

namespace {

constexpr int32_t kDefaultPosX = 100;
constexpr int32_t kDefaultPosY = 100;
constexpr int32_t kDefaultWidth = 640;
constexpr int32_t kDefaultHeight = 480;
constexpr int32_t kDefaultFullscreenWidth = 1920;
constexpr int32_t kDefaultFullscreenHeight = 1080;
constexpr int32_t kF11 = 87;
constexpr int32_t kF2 = 60;

// The largest width and height among the displays, 0 by 0 when the video
// system does not start (no display to measure against).
SDL_Rect LargestDisplay() {
    SDL_Rect largest{0, 0, 0, 0};
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return largest;
    }
    for (int i = 0; i < SDL_GetNumVideoDisplays(); i++) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) == 0) {
            largest.w = std::max(largest.w, bounds.w);
            largest.h = std::max(largest.h, bounds.h);
        }
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return largest;
}

// Keeps SDL's video system up while it lives, when it could start.
class VideoSystemHold {
public:
    VideoSystemHold() : mHeld(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}
    ~VideoSystemHold() {
        if (mHeld) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    VideoSystemHold(const VideoSystemHold&) = delete;
    VideoSystemHold& operator=(const VideoSystemHold&) = delete;

private:
    bool mHeld;
};

// Whether the connection to the display server broke (or the window was
// destroyed by another client).
bool DisplayLost() {
#if defined(__linux__)
    return Platform::DisplayConnectionLost() || Platform::DisplayWindowGone();
#else
    return false;
#endif
}

// The template the rendering API builds its programs from; null for an API
// that builds none from templates.
const char* DefaultShaderTemplate(GfxRenderingAPI& api) {
    if (dynamic_cast<GfxRenderingAPIOGL*>(&api) != nullptr) {
        return ShaderTemplate::kOpenGLDefault;
    }
    if (dynamic_cast<GfxRenderingAPIDX11*>(&api) != nullptr) {
        return ShaderTemplate::kDirectXDefault;
    }
    return nullptr;
}

// Why the renderer's default template cannot build a program, or empty. It
// is generated here once, so that a damaged f3d.k2a (a template missing, one
// that does not parse or writes too much) fails the start with its reason,
// not the first frame.
std::string DefaultTemplateFailure(GfxRenderingAPI& api, const char* path) {
    std::string failure = ShaderTemplate::CheckDefault(path);
    if (!failure.empty()) {
        return failure;
    }
    const ShaderTemplate::DefaultTemplatesOnly defaults;
    const CCFeatures features{};
    try {
        if (dynamic_cast<GfxRenderingAPIOGL*>(&api) != nullptr) {
            BuildGlslFragmentShader(features, FILTER_NONE, false);
            BuildVsShader(features);
        } else {
            uint64_t floats = 0;
            gfx_direct3d_common_build_shader(floats, features, false, false, false);
        }
    } catch (const std::exception& e) {
        return std::string("shader template \"") + path +
               "\" from the runtime's archive f3d.k2a does not generate: " + e.what();
    }
    return {};
}

} // namespace

Fast3dWindow::Fast3dWindow(std::shared_ptr<Vorn::Gui> gui, std::shared_ptr<FastMouseStateManager> mouseStateManager)
    : Vorn::Window(std::move(gui), std::move(mouseStateManager)), mInterpreter(std::make_shared<Interpreter>()) {
    GfxSetInstance(mInterpreter);
#if defined(_WIN32)
    AddAvailableWindowBackend(Vorn::FAST3D_DXGI_DX11);
    AddAvailableWindowBackend(Vorn::FAST3D_SDL_OPENGL);
#else
    // Here the Direct3D pair runs on a stand-in that shows no pixels, so a
    // settings file without a choice gets the pair a user can see.
    AddAvailableWindowBackend(Vorn::FAST3D_SDL_OPENGL);
    AddAvailableWindowBackend(Vorn::FAST3D_DXGI_DX11);
#endif
}

Fast3dWindow::Fast3dWindow(std::shared_ptr<Vorn::Gui> gui)
    : Fast3dWindow(std::move(gui), std::make_shared<FastMouseStateManager>()) {}

Fast3dWindow::Fast3dWindow(std::vector<std::shared_ptr<Vorn::GuiWindow>> guiWindows)
    : Fast3dWindow(std::make_shared<Fast3dGui>(std::move(guiWindows))) {}

Fast3dWindow::Fast3dWindow() : Fast3dWindow(std::vector<std::shared_ptr<Vorn::GuiWindow>>()) {}

Fast3dWindow::~Fast3dWindow() {
    SPDLOG_TRACE("destruct fast3dwindow");
    if (mStarted) {
        mInterpreter->Destroy();
    }
    // Others may still hold the interpreter; it must not reach the pair after this.
    mInterpreter->mRenderingApi = nullptr;
    mInterpreter->mWindowBackend = nullptr;
    mRenderingApi.reset();
    mWindowBackend.reset();
    mGfxDebugger.reset();
    mInterpreter.reset();
}

bool Fast3dWindow::IsStarted() const {
    return mStarted;
}

void Fast3dWindow::Init() {
    if (mStarted) {
        return;
    }
    const auto config = Vorn::ActiveConfig();
    const auto getInt = [&](const char* key, int32_t fallback) {
        return config ? config->GetInt(key, fallback) : fallback;
    };
    // SDL on Windows reads this as its video system starts, which happens
    // here, before the backend that also names it starts SDL in turn.
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    // The displays are measured and the window opened on one start of the
    // video system: each start connects to the display server anew and opens
    // its input method.
    const VideoSystemHold video;
    const Geometry geometry = ReadGeometry();

    // The context initialises its window while it is the active one.
    const auto active = Vorn::ActiveWindow();
    Vorn::Window* shortcuts = active ? active.get() : this;
    shortcuts->SetFullscreenScancode(getInt("Shortcuts.Fullscreen", kF11));
    shortcuts->SetMouseCaptureScancode(getInt("Shortcuts.MouseCapture", kF2));

    InitWindowManager();
    if (!mRenderingApi || !mWindowBackend) {
        // The interpreter needs both; without them the window stays closed.
        mInitFailure = "no rendering backend for backend id " + std::to_string(GetWindowBackend());
        SPDLOG_ERROR("The window has no rendering backend (backend id {}); it stays closed", GetWindowBackend());
        return;
    }
    // Every program the renderer builds starts from its default template:
    // without it the first triangle would end the process, so the start fails
    // here instead. A window started before its context's archives (no
    // resource manager yet) has nothing to look in, and is not judged.
    if (const char* shaderTemplate = DefaultShaderTemplate(*mRenderingApi);
        shaderTemplate != nullptr && Vorn::ActiveResourceManager() != nullptr) {
        mInitFailure = DefaultTemplateFailure(*mRenderingApi, shaderTemplate);
        if (!mInitFailure.empty()) {
            SPDLOG_ERROR("The window does not start: {}", mInitFailure);
            return;
        }
    }

    mGfxDebugger = std::make_shared<GfxDebugger>();
    mInterpreter->SetGfxDebugger(mGfxDebugger);
    if (!OpenWindow(geometry)) {
        const Geometry defaults{geometry.fullscreen,
                                static_cast<uint32_t>(geometry.fullscreen ? kDefaultFullscreenWidth : kDefaultWidth),
                                static_cast<uint32_t>(geometry.fullscreen ? kDefaultFullscreenHeight : kDefaultHeight),
                                geometry.posX, geometry.posY};
        // A display connection that broke fails every size alike.
        if ((defaults.width == geometry.width && defaults.height == geometry.height) || DisplayLost()) {
            SPDLOG_ERROR("The window could not be made: {}", mInitFailure);
            mInterpreter->Destroy();
            return;
        }
        // A size the window system cannot make (SDL refuses more than it can
        // hold) would fail the same way at every start: the default is tried.
        SPDLOG_WARN("The window could not be made at the size in the settings (\"{}\": {}, \"{}\": {}): {}; the "
                    "default {}x{} is used",
                    geometry.fullscreen ? "Window.Fullscreen.Width" : "Window.Width", geometry.width,
                    geometry.fullscreen ? "Window.Fullscreen.Height" : "Window.Height", geometry.height, mInitFailure,
                    defaults.width, defaults.height);
        if (!OpenWindow(defaults)) {
            SPDLOG_ERROR("The window could not be made: {}", mInitFailure);
            if (mWindowBackend) {
                mInterpreter->Destroy();
            }
            return;
        }
    }
    mStarted = true;
    mInitFailure.clear();

    mWindowBackend->SetFullscreenChangedCallback(OnFullscreenChanged);
    mWindowBackend->SetKeyboardCallbacks(KeyDown, KeyUp, AllKeysUp);
    mWindowBackend->SetMouseCallbacks(MouseButtonDown, MouseButtonUp);

    const auto variables = Vorn::ActiveConsoleVariables();
    const int32_t filter =
        variables ? variables->GetInteger("gSettings.TextureFilter", FILTER_THREE_POINT) : FILTER_THREE_POINT;
    mRenderingApi->SetTextureFilter(static_cast<FilteringMode>(filter));
}

Fast3dWindow::Geometry Fast3dWindow::ReadGeometry() {
    const auto config = Vorn::ActiveConfig();
    const bool fullscreen = config ? config->GetBool("Window.Fullscreen.Enabled", false) : false;
    // Zero or less has SDL open a 1x1 window, which the next start would
    // open again from the saved size.
    const auto size = [&](const char* key, int32_t fallback) {
        const int32_t value = config ? config->GetInt(key, fallback) : fallback;
        if (value > 0) {
            return static_cast<uint32_t>(value);
        }
        SPDLOG_WARN("The window size \"{}\": {} in the settings is not a size; the default {} is used", key, value,
                    fallback);
        return static_cast<uint32_t>(fallback);
    };
    // A position far outside every display wraps in X11 or puts the window
    // out of reach; four times the largest display leaves room for any
    // arrangement of real monitors.
    const SDL_Rect largest = LargestDisplay();
    const int64_t reachX = 4 * static_cast<int64_t>(largest.w);
    const int64_t reachY = 4 * static_cast<int64_t>(largest.h);
    const auto position = [&](const char* key, int32_t fallback, int64_t reach) {
        const int32_t value = config ? config->GetInt(key, fallback) : fallback;
        if (reach <= 0 || (value >= -reach && value <= reach)) {
            return value;
        }
        SPDLOG_WARN("The window position \"{}\": {} in the settings lies outside every display; the default {} is used",
                    key, value, fallback);
        return fallback;
    };
    Geometry geometry{fullscreen, 0, 0, 0, 0};
    geometry.width =
        fullscreen ? size("Window.Fullscreen.Width", kDefaultFullscreenWidth) : size("Window.Width", kDefaultWidth);
    geometry.height =
        fullscreen ? size("Window.Fullscreen.Height", kDefaultFullscreenHeight) : size("Window.Height", kDefaultHeight);
    if (fullscreen) {
        FramebufferBudget::FitWindowSize(geometry.width, geometry.height, kDefaultFullscreenWidth,
                                         kDefaultFullscreenHeight, "Window.Fullscreen.Width",
                                         "Window.Fullscreen.Height");
    } else {
        FramebufferBudget::FitWindowSize(geometry.width, geometry.height, kDefaultWidth, kDefaultHeight, "Window.Width",
                                         "Window.Height");
    }
    geometry.posX = position("Window.PositionX", kDefaultPosX, reachX);
    geometry.posY = position("Window.PositionY", kDefaultPosY, reachY);
    return geometry;
}

bool Fast3dWindow::OpenWindow(const Geometry& geometry) {
    // The video system stays up between the tries: starting it again at once
    // can fail where the first start worked.
    const bool holdVideo = !mWindowBackend->IsRunning() && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const bool opened = OpenWindowOnce(geometry);
    if (holdVideo) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    return opened;
}

bool Fast3dWindow::OpenWindowOnce(const Geometry& geometry) {
    if (!mWindowBackend->IsRunning()) {
        // A backend that failed once stays failed: a new pair for the next try.
        mInterpreter->Destroy();
        mInterpreter->mRenderingApi = nullptr;
        mInterpreter->mWindowBackend = nullptr;
        mRenderingApi.reset();
        mWindowBackend.reset();
        WindowPair pair = CreateWindowPair(GetWindowBackend());
        if (!pair.renderingApi || !pair.windowBackend) {
            return false;
        }
        mRenderingApi = std::move(pair.renderingApi);
        mWindowBackend = std::move(pair.windowBackend);
    }
    const std::string title = Vorn::ActiveName();
    mInterpreter->Init(mWindowBackend.get(), mRenderingApi.get(), title.c_str(), geometry.fullscreen, geometry.width,
                       geometry.height, geometry.posX, geometry.posY);
    if (mWindowBackend->IsRunning()) {
        return true;
    }
    mInitFailure = mWindowBackend->GetInitFailure();
    if (mInitFailure.empty()) {
        mInitFailure = "the window system gave no reason";
    }
    return false;
}

const std::string& Fast3dWindow::GetInitFailure() const {
    return mInitFailure;
}

void Fast3dWindow::InitWindowManager() {
    if (mRenderingApi || mWindowBackend) {
        // The pair in use stays: a new choice takes effect at the next start.
        return;
    }
    SetWindowBackend(GetSavedWindowBackend());
    WindowPair pair = CreateWindowPair(GetWindowBackend());
    if (!pair.renderingApi || !pair.windowBackend) {
        SPDLOG_ERROR("Could not load the correct rendering backend");
        return;
    }
    mRenderingApi = std::move(pair.renderingApi);
    mWindowBackend = std::move(pair.windowBackend);
}

Fast3dWindow::WindowPair Fast3dWindow::CreateWindowPair(int32_t backendId) {
    switch (backendId) {
    // The Direct3D 11 API on a DXGI window; on Linux the Direct3D 11 and
    // DXGI stand-ins answer it and nothing reaches the screen.
    case 1: {
        auto backend = std::make_unique<GfxWindowBackendDXGI>();
        auto api = std::make_unique<GfxRenderingAPIDX11>(backend.get());
        return {std::move(api), std::move(backend)};
    }
    // The OpenGL API on an SDL2 window.
    case Vorn::FAST3D_SDL_OPENGL:
        return {std::make_unique<GfxRenderingAPIOGL>(), std::make_unique<GfxWindowBackendSDL2>()};
    default:
        return {};
    }
}

bool Fast3dWindow::DrawAndRunGraphicsCommands(Gfx* commands, const std::unordered_map<MtxS*, MtxF>& mtxReplacements) {
    if (!IsStarted()) {
        return false;
    }
    // GUI, mouse state and pacing are those of the window in use (a second
    // engine's window hands its GUI windows to the first); the display list
    // runs on this window's interpreter.
    std::shared_ptr<Vorn::Window> window = Vorn::ActiveWindow();
    Vorn::Window* inUse = window ? window.get() : this;
    if (!inUse->IsFrameReady()) {
        return false;
    }
    if (const auto mouse = inUse->GetMouseStateManager()) {
        mouse->StartFrame();
    }
    const auto gui = inUse->GetGui();
    if (gui) {
        gui->StartDraw();
    }
    mInterpreter->StartFrame();
    mInterpreter->Run(commands, mtxReplacements);
    if (gui) {
        gui->EndDraw();
    }
    mInterpreter->EndFrame();
    return true;
}

void Fast3dWindow::Close() {
    if (IsStarted()) {
        mWindowBackend->Close();
    }
}

void Fast3dWindow::RunGuiOnly() {
    if (IsStarted()) {
        mInterpreter->RunGuiOnly();
    }
}

void Fast3dWindow::StartFrame() {
    if (IsStarted()) {
        mInterpreter->StartFrame();
    }
}

void Fast3dWindow::EndFrame() {
    if (IsStarted()) {
        mInterpreter->EndFrame();
    }
}

bool Fast3dWindow::IsFrameReady() {
    return IsStarted() && mWindowBackend->IsFrameReady();
}

void Fast3dWindow::HandleEvents() {
    if (IsStarted()) {
        mWindowBackend->HandleEvents();
    }
}

void Fast3dWindow::SetCursorVisibility(bool visible) {
    if (IsStarted()) {
        mWindowBackend->SetCursorVisibility(visible);
    }
}

uint32_t Fast3dWindow::GetWidth() {
    uint32_t width = 0, height = 0;
    int32_t posX = 0, posY = 0;
    if (IsStarted()) {
        mWindowBackend->GetDimensions(&width, &height, &posX, &posY);
    }
    return width;
}

uint32_t Fast3dWindow::GetHeight() {
    uint32_t width = 0, height = 0;
    int32_t posX = 0, posY = 0;
    if (IsStarted()) {
        mWindowBackend->GetDimensions(&width, &height, &posX, &posY);
    }
    return height;
}

float Fast3dWindow::GetAspectRatio() {
    return mInterpreter->mCurDimensions.aspect_ratio;
}

int32_t Fast3dWindow::GetPosX() {
    uint32_t width = 0, height = 0;
    int32_t posX = 0, posY = 0;
    if (IsStarted()) {
        mWindowBackend->GetDimensions(&width, &height, &posX, &posY);
    }
    return posX;
}

int32_t Fast3dWindow::GetPosY() {
    uint32_t width = 0, height = 0;
    int32_t posX = 0, posY = 0;
    if (IsStarted()) {
        mWindowBackend->GetDimensions(&width, &height, &posX, &posY);
    }
    return posY;
}

void Fast3dWindow::SetMousePos(Vorn::Coords pos) {
    if (IsStarted()) {
        mWindowBackend->SetMousePos(pos.x, pos.y);
    }
}

Vorn::Coords Fast3dWindow::GetMousePos() {
    Vorn::Coords pos{0, 0};
    if (IsStarted()) {
        mWindowBackend->GetMousePos(&pos.x, &pos.y);
    }
    return pos;
}

Vorn::Coords Fast3dWindow::GetMouseDelta() {
    Vorn::Coords delta{0, 0};
    if (IsStarted()) {
        mWindowBackend->GetMouseDelta(&delta.x, &delta.y);
    }
    return delta;
}

Vorn::CoordsF Fast3dWindow::GetMouseWheel() {
    Vorn::CoordsF wheel{0.0f, 0.0f};
    if (IsStarted()) {
        mWindowBackend->GetMouseWheel(&wheel.x, &wheel.y);
    }
    return wheel;
}

bool Fast3dWindow::GetMouseState(Vorn::MouseBtn btn) {
    return IsStarted() && mWindowBackend->GetMouseState(static_cast<uint32_t>(btn));
}

void Fast3dWindow::SetMouseCapture(bool capture) {
    if (IsStarted()) {
        mWindowBackend->SetMouseCapture(capture);
    }
}

bool Fast3dWindow::IsMouseCaptured() {
    return IsStarted() && mWindowBackend->IsMouseCaptured();
}

uint32_t Fast3dWindow::GetCurrentRefreshRate() {
    uint32_t refreshRate = 0;
    if (IsStarted()) {
        mWindowBackend->GetActiveWindowRefreshRate(&refreshRate);
    }
    return refreshRate;
}

bool Fast3dWindow::SupportsWindowedFullscreen() {
    return GetWindowBackend() == Vorn::FAST3D_SDL_OPENGL;
}

bool Fast3dWindow::CanDisableVerticalSync() {
    return IsStarted() && mWindowBackend->CanDisableVsync();
}

void Fast3dWindow::SetResolutionMultiplier(float multiplier) {
    mInterpreter->SetResolutionMultiplier(multiplier);
}

void Fast3dWindow::SetMsaaLevel(uint32_t value) {
    mInterpreter->SetMsaaLevel(value);
}

void Fast3dWindow::SetFullscreen(bool isFullscreen) {
    if (!IsStarted()) {
        return;
    }
    // The geometry of the mode being left.
    SaveWindowToConfig();
    mWindowBackend->SetFullscreen(isFullscreen);
}

bool Fast3dWindow::IsFullscreen() {
    return IsStarted() && mWindowBackend->IsFullscreen();
}

bool Fast3dWindow::IsRunning() {
    return IsStarted() && mWindowBackend->IsRunning();
}

const char* Fast3dWindow::GetKeyName(int32_t scancode) {
    return IsStarted() ? mWindowBackend->GetKeyName(scancode) : "";
}

uint64_t Fast3dWindow::GetGfxFrameBuffer() {
    return mInterpreter->mGfxFrameBuffer;
}

void Fast3dWindow::SetCurrentDimensions(bool isFullscreen, uint32_t width, uint32_t height, int32_t posX,
                                        int32_t posY) {
    if (!IsStarted()) {
        return;
    }
    if (const auto config = Vorn::ActiveConfig()) {
        if (isFullscreen) {
            config->SetInt("Window.Fullscreen.Width", static_cast<int32_t>(width));
            config->SetInt("Window.Fullscreen.Height", static_cast<int32_t>(height));
        } else {
            config->SetInt("Window.Width", static_cast<int32_t>(width));
            config->SetInt("Window.Height", static_cast<int32_t>(height));
            config->SetInt("Window.PositionX", posX);
            config->SetInt("Window.PositionY", posY);
        }
    }
    mWindowBackend->SetFullscreen(isFullscreen);
    mWindowBackend->SetDimensions(width, height, posX, posY);
    SaveWindowToConfig();
}

void Fast3dWindow::SetCurrentDimensions(bool isFullscreen, uint32_t width, uint32_t height) {
    SetCurrentDimensions(isFullscreen, width, height, GetPosX(), GetPosY());
}

void Fast3dWindow::SetCurrentDimensions(uint32_t width, uint32_t height, int32_t posX, int32_t posY) {
    if (!IsStarted()) {
        return;
    }
    mWindowBackend->SetDimensions(width, height, posX, posY);
    SaveWindowToConfig();
}

void Fast3dWindow::SetCurrentDimensions(uint32_t width, uint32_t height) {
    SetCurrentDimensions(width, height, GetPosX(), GetPosY());
}

Vorn::WindowRect Fast3dWindow::GetPrimaryMonitorRect() {
    return IsStarted() ? mWindowBackend->GetPrimaryMonitorRect() : Vorn::WindowRect{0, 0, 0, 0};
}

std::string Fast3dWindow::GetWindowBackendName() {
    return Vorn::WindowBackendName(GetWindowBackend());
}

void Fast3dWindow::MakeCurrent() {
    GfxSetInstance(mInterpreter);
}

std::shared_ptr<GfxDebugger> Fast3dWindow::GetGfxDebugger() {
    return mGfxDebugger;
}

std::weak_ptr<Interpreter> Fast3dWindow::GetInterpreterWeak() const {
    return mInterpreter;
}

int32_t Fast3dWindow::GetTargetFps() {
    return IsStarted() ? mInterpreter->GetTargetFps() : 0;
}

void Fast3dWindow::SetTargetFps(int32_t fps) {
    if (IsStarted()) {
        mInterpreter->SetTargetFps(fps);
    }
}

void Fast3dWindow::SetMaximumFrameLatency(int32_t latency) {
    if (IsStarted()) {
        mInterpreter->SetMaxFrameLatency(latency);
    }
}

void Fast3dWindow::SetTextureFilter(FilteringMode mode) {
    if (IsStarted()) {
        mInterpreter->GetCurrentRenderingAPI()->SetTextureFilter(mode);
    }
}

void Fast3dWindow::EnableSRGBMode() {
    if (IsStarted()) {
        mInterpreter->GetCurrentRenderingAPI()->SetSrgbMode();
    }
}

void Fast3dWindow::SetRendererUCode(UcodeHandlers ucode) {
    gfx_set_target_ucode(ucode);
}

void Fast3dWindow::GetPixelDepthPrepare(float x, float y) {
    if (IsStarted()) {
        mInterpreter->GetPixelDepthPrepare(x, y);
    }
}

uint16_t Fast3dWindow::GetPixelDepth(float x, float y) {
    return IsStarted() ? mInterpreter->GetPixelDepth(x, y) : 0;
}

bool Fast3dWindow::KeyDown(int32_t scancode) {
    const auto deck = Vorn::ActiveControlDeck();
    const bool used =
        deck && deck->ProcessKeyboardEvent(Vorn::QNZ_KB_EVENT_KEY_DOWN, static_cast<Vorn::KbScancode>(scancode));
    if (const auto window = Vorn::ActiveWindow()) {
        window->SetLastScancode(scancode);
    }
    return used;
}

bool Fast3dWindow::KeyUp(int32_t scancode) {
    if (const auto window = Vorn::ActiveWindow()) {
        if (scancode == window->GetFullscreenScancode()) {
            window->ToggleFullscreen();
        }
        if (scancode == window->GetMouseCaptureScancode()) {
            if (const auto mouse = window->GetMouseStateManager()) {
                mouse->ToggleMouseCaptureOverride();
            }
        }
        window->SetLastScancode(-1);
    }
    // A shortcut key still reaches the controllers.
    const auto deck = Vorn::ActiveControlDeck();
    return deck && deck->ProcessKeyboardEvent(Vorn::QNZ_KB_EVENT_KEY_UP, static_cast<Vorn::KbScancode>(scancode));
}

void Fast3dWindow::AllKeysUp() {
    if (const auto deck = Vorn::ActiveControlDeck()) {
        deck->ProcessKeyboardEvent(Vorn::QNZ_KB_EVENT_ALL_KEYS_UP, Vorn::QNZ_KB_SCANCODE_UNKNOWN);
    }
}

bool Fast3dWindow::MouseButtonDown(int32_t btn) {
    const auto deck = Vorn::ActiveControlDeck();
    return deck && deck->ProcessMouseButtonEvent(true, static_cast<Vorn::MouseBtn>(btn));
}

bool Fast3dWindow::MouseButtonUp(int32_t btn) {
    const auto deck = Vorn::ActiveControlDeck();
    return deck && deck->ProcessMouseButtonEvent(false, static_cast<Vorn::MouseBtn>(btn));
}

void Fast3dWindow::OnFullscreenChanged(bool isNowFullscreen) {
    if (const auto config = Vorn::ActiveConfig()) {
        config->SetBool("Window.Fullscreen.Enabled", isNowFullscreen);
    }
}

} // namespace Fast
