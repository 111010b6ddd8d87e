/*
 * Runs the Dear ImGui side of a game window: it creates the context, drives each frame and draws a
 * menu bar, a menu and windows registered by name. StartDraw opens the frame and draws these
 * inside a host window, which also yields the game view's rectangle; EndDraw draws the game,
 * renders and saves settings when asked. Init comes first, since without a context StartDraw runs
 * just the platform hooks, which are empty in this class. Other methods tell whether input belongs
 * to the game, or trade windows, menus and style between engines. Context listeners and the game
 * window's ID are shared by the process.
 */
#include "vorn/window/gui/Gui.h"

#include <utility>

#include <spdlog/spdlog.h>

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/physicaldevice/SDLAddRemoveDeviceEventHandler.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/factory/GuiTextureFactory.h"
#include "vorn/window/MouseStateManager.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/ConsoleWindow.h"
#include "vorn/window/gui/FileBrowserWindow.h"
#include "vorn/window/gui/GameOverlay.h"
#include "vorn/window/gui/GuiEngineState.h"
#include "vorn/window/gui/GuiKeys.h"
#include "vorn/window/gui/GuiMenuBar.h"
#include "vorn/window/gui/GuiWindow.h"
#include "vorn/window/gui/IconFont.h"
#include "vorn/window/gui/ImGuiCompat.h"
#include "vorn/window/gui/ImGuiIniFile.h"
#include "vorn/window/gui/StatsWindow.h"

namespace Vorn {

namespace {

// Two thirds of the default font's 13 pixels.
constexpr float kIconFontSize = 13.0f * 2.0f / 3.0f;
constexpr uint32_t kGuiTextureType = 0x47544558;

// What every GUI of the process shares.
struct GuiProcessState {
    std::vector<std::function<void(ImGuiContext*)>> ContextListeners;
    ImGuiID MainGameWindowId = 0;
};

// Built at first use, so a listener can be added before any Gui exists.
GuiProcessState& ProcessState() {
    static GuiProcessState state;
    return state;
}

void RegisterGuiTextureFactory() {
    const auto resources = ActiveResourceManager();
    if (const auto loader = resources ? resources->GetResourceLoader() : nullptr) {
        loader->RegisterResourceFactory(std::make_shared<ResourceFactoryBinaryGuiTextureV0>(), 0, "GuiTexture",
                                        kGuiTextureType, 0);
    }
}

// Null is accepted because mImGuiIo is null before Init and after ShutDownImGui.
void SetGamepadNavigation(ImGuiIO* io, bool enabled) {
    if (io == nullptr) {
        return;
    }
    if (enabled) {
        io->ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    } else {
        io->ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    }
}

} // namespace

// The engine's windows go in first so that the name tests below see them. AddGuiWindow calls each
// window's Init right here, before this GUI has a context of its own.
Gui::Gui(std::vector<std::shared_ptr<GuiWindow>> guiWindows)
    : mDeckWindowPos(0.0f, 0.0f), mImGuiIo(nullptr), mNeedsConsoleVariableSave(false),
      mGameOverlay(std::make_shared<GameOverlay>()) {
    for (auto& window : guiWindows) {
        AddGuiWindow(std::move(window));
    }
    // The default windows, each unless the engine gave one of that name.
    if (!mGuiWindows.contains("Stats")) {
        AddGuiWindow(std::make_shared<StatsWindow>("gOpenWindows.Stats", "Stats"));
    }
    if (!mGuiWindows.contains("SDLAddRemoveDeviceEventHandler")) {
        AddGuiWindow(std::make_shared<SDLAddRemoveDeviceEventHandler>());
    }
    if (!mGuiWindows.contains("Console")) {
        AddGuiWindow(std::make_shared<ConsoleWindow>("gOpenWindows.Console", "Console", ImVec2(520, 600),
                                                     ImGuiWindowFlags_NoFocusOnAppearing));
    }
    if (!mGuiWindows.contains("FileBrowser")) {
        AddGuiWindow(std::make_shared<FileBrowserWindow>("", true, "FileBrowser"));
    }
}

Gui::Gui() : Gui(std::vector<std::shared_ptr<GuiWindow>>()) {}

Gui::~Gui() {
    SPDLOG_TRACE("destruct gui");
}

// While this returns false, Init leaves the viewports flag off whatever
// gSettings.EnableMultiViewports says.
bool Gui::SupportsViewports() {
    return false;
}

void Gui::RefreshImGuiGamepads() {}

void Gui::DrawFloatingWindows() {}

void Gui::DrawGame() {}

void Gui::CalculateGameViewport() {}

// StartDraw calls this hook and the next one even when there is no context yet.
void Gui::ImGuiBackendNewFrame() {}

void Gui::ImGuiWMNewFrame() {}

void Gui::ImGuiWMInit() {}

void Gui::ImGuiWMShutdown() {}

void Gui::ImGuiBackendInit() {}

void Gui::ImGuiBackendShutdown() {}

void Gui::ImGuiRenderDrawData(ImDrawData* /*drawData*/) {}

// Does nothing while a context exists; ShutDownImGui clears it, after which Init can run again.
// The order matters: listeners see the new context first, flags and fonts follow, and the windows
// and platform hooks come last, when all of that is ready for them.
void Gui::Init() {
    if (mImGuiContext != nullptr) {
        return;
    }
    mImGuiContext = ImGui::CreateContext();
    // CreateContext puts back a context that was current before it, so the new one has to be made
    // current by hand.
    ImGui::SetCurrentContext(mImGuiContext);
    for (const auto& listener : ProcessState().ContextListeners) {
        listener(mImGuiContext);
    }

    mImGuiIo = &ImGui::GetIO();
    mImGuiIo->ConfigFlags |= ImGuiCompat::ShellConfigFlags();

    // The default font has to be added first: MergeMode puts the icon glyphs into the font added
    // just before them.
    mImGuiIo->Fonts->AddFontDefault();
    ImFontConfig iconConfig;
    iconConfig.MergeMode = true;
    iconConfig.PixelSnapH = true;
    // Narrower icons are widened to this, about 8.67 pixels, so that they line up.
    iconConfig.GlyphMinAdvanceX = kIconFontSize;
    // The bytes are the library's own and outlive the atlas.
    iconConfig.FontDataOwnedByAtlas = false;
    // One range, 0xF000 to 0xF2E0, ended by a zero. It is static because the atlas keeps the
    // pointer and reads it when it is built, which can be after this method has returned.
    static const ImWchar kIconRanges[] = {0xF000, 0xF2E0, 0};
    mImGuiIo->Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(kIconFontTtf), static_cast<int>(kIconFontTtfSize),
                                          kIconFontSize, &iconConfig, kIconRanges);

    // Dear ImGui keeps the pointer: the string lives as long as the GUI. The
    // layout file is read and written here, bounded, not by Dear ImGui.
    mImGuiIniPath = AppPath("imgui.ini");
    mImGuiLogPath = AppPath("imgui_log.txt");
    mImGuiIo->IniFilename = nullptr;
    mImGuiIo->LogFilename = mImGuiLogPath.c_str();
    mImGuiIni = ImGuiIniFile(mImGuiIniPath);
    mImGuiIni.Load();

    if (SupportsViewports() && ActiveIntegerVariable("gSettings.EnableMultiViewports", 1) != 0) {
        mImGuiIo->ConfigFlags |= ImGuiCompat::ViewportsConfigFlag();
    }
    // Navigation needs both the setting and a visible menu; otherwise the gamepad would steer Dear
    // ImGui during play.
    SetGamepadNavigation(mImGuiIo, ActiveIntegerVariable("gSettings.ControlNav", 0) != 0 && GetMenuOrMenubarVisible());

    InitDefaultWindows();
    if (mGameOverlay) {
        mGameOverlay->Init();
    }
    RegisterGuiTextureFactory();

    ImGuiWMInit();
    ImGuiBackendInit();
}

// Goes by name, so an engine's own window called "Stats" gets the call as well. AddGuiWindow has
// already run Init on the windows it registered, so Init must bear being called again.
void Gui::InitDefaultWindows() {
    for (const char* name : {"Stats", "Console", "FileBrowser"}) {
        if (const auto window = GetGuiWindow(name)) {
            window->Init();
        }
    }
}

bool Gui::IsImGuiStarted() const {
    return mImGuiContext != nullptr;
}

ImRect Gui::GetGameViewRect() const {
    return ImRect(mGameViewMin, mGameViewMax);
}

void Gui::StartDraw() {
    if (!IsImGuiStarted()) {
        ImGuiBackendNewFrame();
        ImGuiWMNewFrame();
        CalculateGameViewport();
        return;
    }
    // Another GUI of the process may have left its own context current.
    ImGui::SetCurrentContext(mImGuiContext);
    StartFrame();
    DrawMenu();
    // DrawMenu has just refreshed the game view's rectangle, so the viewport is worked out after
    // it.
    CalculateGameViewport();
}

// The game is drawn while the Dear ImGui frame is still open, the floating windows after it has
// been rendered. The save check comes last and so picks up a request made at any point of this
// frame.
void Gui::EndDraw() {
    DrawGame();
    if (IsImGuiStarted()) {
        EndFrame();
    }
    DrawFloatingWindows();
    CheckSaveCvars();
}

// Mouse capture goes first because NewFrame picks the hovered window by the flags the windows hold
// at that moment. The platform hooks must also precede NewFrame, which works from the display
// size, time and input they supply.
void Gui::StartFrame() {
    HandleMouseCapture();
    ImGuiBackendNewFrame();
    ImGuiWMNewFrame();
    // Comes after the platform hook, since that is where Dear ImGui backends set DeltaTime.
    SampleGamepadKeys(mImGuiIo->DeltaTime);
    ImGui::NewFrame();
}

void Gui::EndFrame() {
    ImGui::Render();
    ImGuiRenderDrawData(ImGui::GetDrawData());
    // Render has already closed the frame, so this call returns at once.
    ImGui::EndFrame();
    mImGuiIni.SaveIfWanted();
}

// However many requests a frame made, they end in one Save. The flag is cleared even when no
// console variables are active, so in that case the request is dropped.
void Gui::CheckSaveCvars() {
    if (!mNeedsConsoleVariableSave) {
        return;
    }
    if (const auto variables = ActiveConsoleVariables()) {
        variables->Save();
    }
    mNeedsConsoleVariableSave = false;
}

// While the game holds the mouse, its other windows must not become hovered or take clicks. An ID
// of 0 means that window does not exist yet, so there is nothing to pass over.
void Gui::HandleMouseCapture() {
    const auto window = ActiveWindow();
    if (!window || !window->IsMouseCaptured()) {
        // Each window's Begin sets its flags afresh, so nothing is left to undo.
        return;
    }
    const ImGuiID gameId = GetMainGameWindowID();
    const ImGuiID overlayId = mGameOverlay ? mGameOverlay->GetID() : 0;
    for (ImGuiWindow* imguiWindow : ImGui::GetCurrentContext()->Windows) {
        if (imguiWindow->ID != gameId && imguiWindow->ID != overlayId) {
            imguiWindow->Flags |= ImGuiWindowFlags_NoMouseInputs;
        }
    }
}

void Gui::DrawMenu() {
    UpdateGamepadNavigation();
    const auto window = ActiveWindow();

    // Read before the hotkeys are handled, so a toggle in this frame reaches the host window's
    // flags in the next one.
    const bool menuBarShown = mMenuBar && mMenuBar->IsVisible();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_None, ImVec2(0.0f, 0.0f));
    const ImVec2 size = window ? ImVec2(static_cast<float>(window->GetWidth()), static_cast<float>(window->GetHeight()))
                               : viewport->Size;
    ImGui::SetNextWindowSize(size, ImGuiCond_None);
    ImGuiCompat::SetNextWindowToMainViewport();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
    ImGui::Begin("Main - Deck", nullptr, ImGuiCompat::DeckWindowFlags(menuBarShown));
    // Popped straight after Begin so that the windows drawn later keep their ordinary padding and
    // borders. The count has to match the three pushes above.
    ImGui::PopStyleVar(3);
    mDeckWindowPos = ImGui::GetWindowPos();
    const ImRect gameView = ImGuiCompat::DockSpaceForGameView("main_dock");
    mGameViewMin = gameView.Min;
    mGameViewMax = gameView.Max;

    // Runs before the menu bar and menu are drawn below, so they are drawn with the visibility a
    // key press has just set.
    HandleMenuHotkeys();

    if ((IsGuiKeyDown(GuiKey::LeftCtrl) || IsGuiKeyDown(GuiKey::RightCtrl)) && IsGuiKeyPressed(GuiKey::R)) {
        const auto gui = ActiveGui();
        // The cast gives null when the engine has put another type of window under that name, and
        // the shortcut then does nothing.
        const auto console = gui ? std::dynamic_pointer_cast<ConsoleWindow>(gui->GetGuiWindow("Console")) : nullptr;
        if (console) {
            // The runtime registers no "reset": an engine that offers one gets it here.
            console->Dispatch("reset");
        }
    }

    // Engine code may add or remove windows while drawing; the frame draws
    // the windows registered when it began.
    const auto menuBar = mMenuBar;
    const auto menu = mMenu;
    if (menuBar) {
        menuBar->Update();
        menuBar->Draw();
    }
    if (menu) {
        menu->Update();
        menu->Draw();
    }
    // The copies share ownership, so a window that removes itself in Update still exists when its
    // Draw is called.
    std::vector<std::shared_ptr<GuiWindow>> windows;
    windows.reserve(mGuiWindows.size());
    for (const auto& [name, guiWindow] : mGuiWindows) {
        windows.push_back(guiWindow);
    }
    for (const auto& guiWindow : windows) {
        guiWindow->Update();
        guiWindow->Draw();
    }

    ImGui::End();
}

// Back counts only while gSettings.ControlNav is on; F1 and Escape work regardless.
void Gui::HandleMenuHotkeys() {
    const bool controlNav = ActiveIntegerVariable("gSettings.ControlNav", 0) != 0;
    const bool f1 = IsGuiKeyPressed(GuiKey::F1, false);
    const bool escape = IsGuiKeyPressed(GuiKey::Escape, false);
    const bool back = controlNav && IsGuiKeyPressed(GuiKey::GamepadBack, false);
    if (!f1 && !escape && !back) {
        return;
    }
    // One toggle per frame, with the menu first. Back acts on the menu if there is one and
    // otherwise on the menu bar. Escape alone without a menu toggles nothing, and Escape together
    // with F1 acts on the menu when both exist.
    if ((escape || back) && mMenu) {
        mMenu->ToggleVisibility();
    } else if ((f1 || back) && mMenuBar) {
        mMenuBar->ToggleVisibility();
    }
    // Visibility may have changed, so mouse capture and gamepad navigation are brought up to date
    // now instead of in the next frame.
    const auto window = ActiveWindow();
    if (const auto mouse = window ? window->GetMouseStateManager() : nullptr) {
        mouse->UpdateMouseCapture();
    }
    SetGamepadNavigation(mImGuiIo, controlNav && GetMenuOrMenubarVisible());
}

// Null is ignored, and a name already taken keeps its first window. The window is in the map
// before its Init runs, so Init can find it by name. As the constructor adds windows too, Init
// cannot count on a context being there.
void Gui::AddGuiWindow(std::shared_ptr<GuiWindow> guiWindow) {
    if (!guiWindow) {
        return;
    }
    const std::string name = guiWindow->GetName();
    if (mGuiWindows.contains(name)) {
        SPDLOG_ERROR("ImGui::AddGuiWindow: Attempting to add duplicate window name {}", name);
        return;
    }
    mGuiWindows[name] = guiWindow;
    guiWindow->Init();
}

// Goes by name, not by pointer: whatever window is registered under that name is removed.
void Gui::RemoveGuiWindow(std::shared_ptr<GuiWindow> guiWindow) {
    if (guiWindow) {
        RemoveGuiWindow(guiWindow->GetName());
    }
}

// An unknown name does nothing.
void Gui::RemoveGuiWindow(const std::string& name) {
    mGuiWindows.erase(name);
}

void Gui::RemoveAllGuiWindows() {
    mGuiWindows.clear();
}

std::shared_ptr<GuiWindow> Gui::GetGuiWindow(const std::string& name) {
    const auto it = mGuiWindows.find(name);
    return it == mGuiWindows.end() ? nullptr : it->second;
}

const std::map<std::string, std::shared_ptr<GuiWindow>>& Gui::GetGuiWindows() const {
    return mGuiWindows;
}

std::shared_ptr<GameOverlay> Gui::GetGameOverlay() {
    return mGameOverlay;
}

std::shared_ptr<GuiMenuBar> Gui::GetMenuBar() {
    return mMenuBar;
}

std::shared_ptr<GuiWindow> Gui::GetMenu() {
    return mMenu;
}

// Init runs at each call, even for a bar that was set before. Null takes the bar away.
void Gui::SetMenuBar(std::shared_ptr<GuiMenuBar> menuBar) {
    mMenuBar = std::move(menuBar);
    if (mMenuBar) {
        mMenuBar->Init();
    }
}

// Follows the same rules as SetMenuBar. DrawMenu holds its own pointer, so replacing the menu from
// inside its Draw does not destroy it there.
void Gui::SetMenu(std::shared_ptr<GuiWindow> menu) {
    mMenu = std::move(menu);
    if (mMenu) {
        mMenu->Init();
    }
}

bool Gui::GetMenuOrMenubarVisible() {
    return (mMenuBar && mMenuBar->IsVisible()) || (mMenu && mMenu->IsVisible());
}

// Just raises a flag. CheckSaveCvars does the work at the next EndDraw, which is this frame's own
// when the call comes during drawing.
void Gui::SaveConsoleVariablesNextFrame() {
    mNeedsConsoleVariableSave = true;
}

bool Gui::IsMouseOverAnyGuiItem() {
    return ImGui::GetCurrentContext() != nullptr && ImGui::IsAnyItemHovered();
}

// Looks at the innermost open popup alone, so hovering its parent popup gives false. The popup's
// window is null between opening and its first Begin, hence the test.
bool Gui::IsMouseOverActivePopup() {
    const ImGuiContext* imgui = ImGui::GetCurrentContext();
    if (imgui == nullptr || imgui->OpenPopupStack.empty() || imgui->HoveredWindow == nullptr) {
        return false;
    }
    const ImGuiWindow* popup = imgui->OpenPopupStack.back().Window;
    return popup != nullptr && popup->ID == imgui->HoveredWindow->ID;
}

// Dear ImGui derives window IDs from names, so one cached value serves every context. It is 0
// until a window called "Main Game" exists, and the lookup is repeated until then.
uint32_t Gui::GetMainGameWindowID() {
    ImGuiID& cached = ProcessState().MainGameWindowId;
    if (cached != 0 || ImGui::GetCurrentContext() == nullptr) {
        return cached;
    }
    if (const ImGuiWindow* window = ImGui::FindWindowByName("Main Game")) {
        cached = window->ID;
    }
    return cached;
}

// The game gets the keys unless Dear ImGui has a use for them. With no context nothing else wants
// them, so the answer is true, while GameHasMouse answers false in that case.
bool Gui::GameHasKeyboard() {
    const ImGuiContext* imgui = ImGui::GetCurrentContext();
    if (imgui == nullptr) {
        return true;
    }
    // Keys typed into a text field are text, wherever the field is.
    if (imgui->IO.WantTextInput) {
        return false;
    }
    // A widget held in the game's own window does not block the keys; one in another window does.
    if (imgui->ActiveIdWindow != nullptr && imgui->ActiveIdWindow->ID != GetMainGameWindowID()) {
        return false;
    }
    return ImGui::GetTopMostPopupModal() == nullptr;
}

bool Gui::GameHasMouse() {
    const ImGuiContext* imgui = ImGui::GetCurrentContext();
    return imgui != nullptr && imgui->HoveredWindow != nullptr && imgui->HoveredWindow->ID == GetMainGameWindowID();
}

bool Gui::GamepadNavigationEnabled() {
    return mImGuiIo != nullptr && (mImGuiIo->ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) != 0;
}

// DrawMenu works the flag out again each frame, so the block holds no longer than the next
// DrawMenu.
void Gui::BlockGamepadNavigation() {
    SetGamepadNavigation(mImGuiIo, false);
}

// Turns navigation back on under the same conditions as Init, and otherwise leaves the flag as it
// is.
void Gui::UnblockGamepadNavigation() {
    if (ActiveIntegerVariable("gSettings.ControlNav", 0) != 0 && GetMenuOrMenubarVisible()) {
        SetGamepadNavigation(mImGuiIo, true);
    }
}

// An open popup counts as well, so one shown without a menu can still be worked with the gamepad.
void Gui::UpdateGamepadNavigation() {
    const bool popupOpen =
        ImGui::GetCurrentContext() != nullptr && ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopup);
    SetGamepadNavigation(mImGuiIo, ActiveIntegerVariable("gSettings.ControlNav", 0) != 0 &&
                                       (GetMenuOrMenubarVisible() || popupOpen));
}

// Moves the other GUI's windows here. On a name clash this GUI's window stays and the other's is
// dropped from its map. The overlay is shared with the other GUI, not taken from it. Adopting from
// itself is turned away, as the clear would empty the map in use.
void Gui::AdoptEngineWindows(const std::shared_ptr<Gui>& other) {
    if (!other || other.get() == this) {
        return;
    }
    for (auto& [name, window] : other->mGuiWindows) {
        if (!mGuiWindows.contains(name)) {
            mGuiWindows.emplace(name, std::move(window));
        }
    }
    // Entries moved from are null pointers now, and DrawMenu calls through each entry without a
    // test, so none may stay behind.
    other->mGuiWindows.clear();
    if (other->mGameOverlay) {
        mGameOverlay = other->mGameOverlay;
    }
    // The adopting engine's context is the active one now: the overlay's
    // font type and the GUI texture type go to its loader.
    if (mGameOverlay) {
        mGameOverlay->Init();
    }
    InitDefaultWindows();
    RegisterGuiTextureFactory();
}

// Exchanges what is in use with what state holds, so a second call with the same state brings the
// first engine's windows and style back. Without a context the windows and overlay are still
// exchanged, and the style part is skipped.
void Gui::SwapEngineWindows(GuiEngineState& state) {
    if (&mGuiWindows != &state.EngineWindows) {
        std::swap(mGuiWindows, state.EngineWindows);
    }
    if (state.EngineOverlay) {
        std::swap(mGameOverlay, state.EngineOverlay);
    } else {
        // Both engines share the one overlay until one brings its own.
        state.EngineOverlay = mGameOverlay;
    }
    if (ImGui::GetCurrentContext() == nullptr) {
        return;
    }
    ImGuiStyle& style = ImGui::GetStyle();
    ImGuiIO& io = ImGui::GetIO();
    // style is a reference to the live style, so the current values must be copied before the
    // lines below overwrite them.
    const ImGuiStyle currentStyle = style;
    ImFont* const currentFont = io.FontDefault;
    const float currentScale = io.FontGlobalScale;
    if (state.HasSavedStyle) {
        style = state.SavedStyle;
        io.FontDefault = state.SavedFontDefault;
        io.FontGlobalScale = state.SavedFontGlobalScale;
    } else {
        // A state used for the first time has no saved style and starts from Dear ImGui's
        // defaults. A null FontDefault means the first font in the atlas.
        style = ImGuiStyle();
        io.FontDefault = nullptr;
        io.FontGlobalScale = 1.0f;
    }
    state.SavedStyle = currentStyle;
    state.SavedFontDefault = currentFont;
    state.SavedFontGlobalScale = currentScale;
    state.HasSavedStyle = true;
}

// Unlike SetMenuBar and SetMenu this does not call Init. A second call with the same state undoes
// the first.
void Gui::SwapMenu(GuiEngineState& state) {
    std::swap(mMenuBar, state.EngineMenuBar);
    std::swap(mMenu, state.EngineMenu);
}

// Makes this GUI's context current for the save and then puts the earlier one back, so it can be
// called while another GUI is current.
void Gui::SaveLayout() {
    if (mImGuiContext == nullptr) {
        return;
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(mImGuiContext);
    // Dear ImGui saved the layout at its shutdown when it held the file's
    // name: once a frame has loaded the settings.
    if (mImGuiContext->SettingsLoaded) {
        mImGuiIni.Save();
    }
    ImGui::SetCurrentContext(previous);
}

// The hooks run with this GUI's context current, and they run even when Init has not made one.
void Gui::ShutDownImGui(Window* /*window*/) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    if (mImGuiContext != nullptr) {
        ImGui::SetCurrentContext(mImGuiContext);
    }
    ImGuiWMShutdown();
    ImGuiBackendShutdown();
    if (mImGuiContext == nullptr) {
        return;
    }
    // Has to come before DestroyContext, because the layout is held by the context.
    SaveLayout();
    // Only the context this GUI made: another GUI's (a second engine's
    // window, say) stays current and alive.
    ImGui::DestroyContext(mImGuiContext);
    // The earlier context comes back unless it was the one just destroyed, which would leave a
    // dangling pointer.
    ImGui::SetCurrentContext(previous == mImGuiContext ? nullptr : previous);
    mImGuiContext = nullptr;
    // The IO was part of the destroyed context. With both pointers null, IsImGuiStarted answers
    // false and Init can start afresh.
    mImGuiIo = nullptr;
}

// The listener is called at once if a context is current, and again for each context Init makes
// later. The parameter has been moved from, so the stored copy is the one to call.
void Gui::AddImGuiContextListener(std::function<void(ImGuiContext*)> listener) {
    ProcessState().ContextListeners.push_back(std::move(listener));
    if (ImGuiContext* context = ImGui::GetCurrentContext()) {
        ProcessState().ContextListeners.back()(context);
    }
}

// Gives the context current at the call, which may belong to another GUI.
ImGuiContext* Gui::GetImGuiContext() {
    return ImGui::GetCurrentContext();
}

int32_t Gui::FrameCount() {
    return ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() : 0;
}

} // namespace Vorn
