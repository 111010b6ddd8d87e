#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "GuiKit.h"
#include "support/Command.h"
#include "support/LogCapture.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/window/gui/GameOverlay.h"
#include "vorn/window/gui/GuiEngineState.h"
#include "vorn/window/gui/GuiKeys.h"
#include "vorn/controller/VirtualPad.h"

namespace {

using GuiKit::GuiFrameTest;
using GuiKit::ProbeMenuBar;
using GuiKit::ProbeWindow;

class GuiShellTest : public GuiFrameTest {
protected:
    // The stored value of the variable, as the settings file holds it after a
    // save: "absent" when it is not there.
    std::string SavedVariable(const std::string& name) {
        return RunPython("import json\nc = json.load(open('gui.json')).get('CVars', {})\n"
                         "v = c.get('gOpenWindows', {}).get('" +
                         name + "')\nprint('absent' if v is None else v, end='')\n");
    }
};

// The stored value decides the visibility at construction, whatever the
// constructor was given; a value other than 0 and 1 is rewritten to 1, and a
// change asks for a save at the end of the next drawn frame.
TEST_F(GuiShellTest, StoredVisibilityWinsAndIsRewrittenToOne) {
    struct Row {
        const char* stored; // JSON value, or null for none
        bool constructedVisible;
        bool visible;
        const char* saved; // after one frame: a value that did not change is not saved
    };
    const Row rows[] = {
        {nullptr, false, false, "absent"}, {nullptr, true, true, "1"}, {"0", true, false, "0"},
        {"1", false, true, "1"},           {"2", false, true, "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.stored ? row.stored : "none") + (row.constructedVisible ? " shown" : " hidden"));
        const std::string json =
            row.stored ? std::string("{\"CVars\": {\"gOpenWindows\": {\"Probe\": ") + row.stored + "}}}" : "{}";
        Start(json);
        ASSERT_FALSE(HasFatalFailure());
        auto probe = std::make_shared<ProbeWindow>("gOpenWindows.Probe", "Probe", row.constructedVisible);
        mGui->AddGuiWindow(probe);
        EXPECT_EQ(probe->IsVisible(), row.visible);
        Frame();
        EXPECT_EQ(SavedVariable("Probe"), row.saved);
        EXPECT_EQ(probe->mDraws, row.visible ? 1 : 0);
        mWindow.reset();
        mGui.reset();
        DestroyAllContexts();
    }
}

// Closing a window with its close button clears the variable and the file is
// written at the end of that frame; steady frames write nothing; showing and
// hiding within one frame leaves the stored state and costs one write.
TEST_F(GuiShellTest, VisibilityChangesAreSavedAtTheEndOfTheFrame) {
    Start("{\"CVars\": {\"gOpenWindows\": {\"Probe\": 1}}}");
    ASSERT_FALSE(HasFatalFailure());
    auto probe = std::make_shared<ProbeWindow>("gOpenWindows.Probe", "Probe");
    mGui->AddGuiWindow(probe);
    ASSERT_TRUE(probe->IsVisible());
    Frame();
    std::filesystem::remove("gui.json");
    Frame();
    EXPECT_FALSE(std::filesystem::exists("gui.json")) << "a steady frame writes no settings";

    probe->mOnDraw = [](ProbeWindow& window) { window.VisibleFlag() = false; }; // the close button
    Frame();
    ASSERT_TRUE(std::filesystem::exists("gui.json"));
    EXPECT_EQ(SavedVariable("Probe"), "absent");
    EXPECT_FALSE(probe->IsVisible());

    std::filesystem::remove("gui.json");
    Frame([&](ImGuiIO&) {
        probe->Show();
        probe->Hide();
    });
    EXPECT_TRUE(std::filesystem::exists("gui.json")) << "both requests end in one save at the frame's end";
    EXPECT_EQ(SavedVariable("Probe"), "absent");
}

// A window made before its context has console variables (the order an
// engine's start-up takes) does not crash and takes its stored visibility at
// its first draw.
TEST_F(GuiShellTest, WindowMadeBeforeTheConsoleVariablesReadsThemLater) {
    auto early = std::make_shared<ProbeWindow>("gOpenWindows.Early", "Early");
    EXPECT_FALSE(early->IsVisible());
    Start("{\"CVars\": {\"gOpenWindows\": {\"Early\": 1}}}");
    ASSERT_FALSE(HasFatalFailure());
    mGui->AddGuiWindow(early);
    Frame();
    EXPECT_TRUE(early->IsVisible());
    EXPECT_EQ(early->mDraws, 1);
}

// A second window under a taken name is dropped with one error line; the
// first stays registered and drawn. A window the engine names like a default
// one takes the default's place.
TEST_F(GuiShellTest, DuplicateNamesKeepTheFirstWindow) {
    auto watcher = std::make_shared<ProbeWindow>("", "SDLAddRemoveDeviceEventHandler");
    Start("{}", {watcher});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(mGui->GetGuiWindow("SDLAddRemoveDeviceEventHandler"), watcher);
    EXPECT_EQ(watcher->mInits, 1);

    auto first = std::make_shared<ProbeWindow>("", "Tools", true);
    auto second = std::make_shared<ProbeWindow>("", "Tools", true);
    LogCapture log;
    mGui->AddGuiWindow(first);
    mGui->AddGuiWindow(second);
    const std::string text = log.Text();
    const std::string message = "ImGui::AddGuiWindow: Attempting to add duplicate window name Tools";
    ASSERT_NE(text.find(message), std::string::npos) << text;
    EXPECT_EQ(text.find(message), text.rfind(message)) << "logged once";
    EXPECT_NE(text.find("[error]"), std::string::npos);
    Frame();
    EXPECT_EQ(mGui->GetGuiWindow("Tools"), first);
    EXPECT_EQ(first->mDraws, 1);
    EXPECT_EQ(second->mDraws, 0);
    EXPECT_EQ(second->mInits, 0);
    EXPECT_EQ(watcher->mUpdates, 1) << "every registered window is updated, shown or not";
}

// The hotkeys: Escape toggles the menu (even with F1 in the same frame), F1
// the menu bar, Escape without a menu nothing; gamepad navigation follows.
TEST_F(GuiShellTest, MenuHotkeys) {
    struct Row {
        std::vector<SDL_Scancode> keys;
        bool withMenu;
        int controlNav;
        bool menuShown, menuBarShown, navGamepad;
    };
    const Row rows[] = {
        {{SDL_SCANCODE_ESCAPE}, true, 0, true, false, false},
        {{SDL_SCANCODE_ESCAPE, SDL_SCANCODE_F1}, true, 0, true, false, false},
        {{SDL_SCANCODE_ESCAPE}, false, 0, false, false, false},
        {{SDL_SCANCODE_F1}, true, 0, false, true, false},
        {{SDL_SCANCODE_F1}, false, 1, false, true, true},
        {{SDL_SCANCODE_R}, true, 1, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "keys " << row.keys.size() << " first " << SDL_GetScancodeName(row.keys[0])
                                        << " menu " << row.withMenu << " nav " << row.controlNav);
        Start("{\"CVars\": {\"gSettings\": {\"ControlNav\": " + std::to_string(row.controlNav) + "}}}");
        ASSERT_FALSE(HasFatalFailure());
        auto menu = std::make_shared<ProbeWindow>("", "Menu");
        auto menuBar = std::make_shared<ProbeMenuBar>("gOpenWindows.MenuBar");
        if (row.withMenu) {
            mGui->SetMenu(menu);
        }
        mGui->SetMenuBar(menuBar);
        Frame();
        Frame([&](ImGuiIO& io) {
            for (SDL_Scancode key : row.keys) {
                io.KeysDown[key] = true;
            }
        });
        EXPECT_EQ(menu->IsVisible(), row.menuShown);
        EXPECT_EQ(menuBar->IsVisible(), row.menuBarShown);
        EXPECT_EQ(mGui->GetMenuOrMenubarVisible(), row.menuShown || row.menuBarShown);
        Frame(); // the keys stay held: no second toggle
        EXPECT_EQ(menu->IsVisible(), row.menuShown);
        EXPECT_EQ(mGui->GamepadNavigationEnabled(), row.navGamepad);
        mWindow.reset();
        mGui.reset();
        DestroyAllContexts();
    }
}

// The gamepad's Back button, read from a real SDL game controller (SDL's
// virtual joystick): nothing while "gSettings.ControlNav" is 0; with it, the
// menu when one is set, else the menu bar. Sticks count as keys past their
// dead zone.
TEST_F(GuiShellTest, GamepadBackTogglesTheMenuWithControlNav) {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    VirtualPad pad("gui pad");
    SDL_GameController* controller = SDL_GameControllerOpen(SDL_NumJoysticks() - 1);
    ASSERT_NE(controller, nullptr) << SDL_GetError();
    struct Row {
        int controlNav;
        bool withMenu;
        bool menuShown, menuBarShown;
    };
    const Row rows[] = {{0, true, false, false}, {1, true, true, false}, {1, false, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "nav " << row.controlNav << " menu " << row.withMenu);
        Start("{\"CVars\": {\"gSettings\": {\"ControlNav\": " + std::to_string(row.controlNav) + "}}}");
        ASSERT_FALSE(HasFatalFailure());
        auto menu = std::make_shared<ProbeWindow>("", "Menu");
        auto menuBar = std::make_shared<ProbeMenuBar>("");
        if (row.withMenu) {
            mGui->SetMenu(menu);
        }
        mGui->SetMenuBar(menuBar);
        Frame();
        pad.Button(SDL_CONTROLLER_BUTTON_BACK, true);
        SDL_PumpEvents();
        Frame();
        Frame(); // held: no second toggle
        pad.Button(SDL_CONTROLLER_BUTTON_BACK, false);
        SDL_PumpEvents();
        Frame();
        EXPECT_EQ(menu->IsVisible(), row.menuShown);
        EXPECT_EQ(menuBar->IsVisible(), row.menuBarShown);
        mWindow.reset();
        mGui.reset();
        DestroyAllContexts();
    }

    Start();
    ASSERT_FALSE(HasFatalFailure());
    // The virtual joystick's full axis range maps onto a trigger's 0 to 32767.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, -20000);
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    SDL_PumpEvents();
    constexpr int32_t kL2 = Vorn::GuiKey::GamepadStart + 12;
    constexpr int32_t kR2 = Vorn::GuiKey::GamepadStart + 13;
    constexpr int32_t kLStickLeft = Vorn::GuiKey::GamepadStart + 16;
    constexpr int32_t kLStickRight = Vorn::GuiKey::GamepadStart + 17;
    ASSERT_STREQ(Vorn::GuiKeyName(kL2), "GamepadL2");
    ASSERT_STREQ(Vorn::GuiKeyName(kLStickLeft), "GamepadLStickLeft");
    Frame();
    EXPECT_TRUE(Vorn::IsGuiKeyPressed(kLStickLeft, false)) << "went down this frame";
    Frame();
    EXPECT_TRUE(Vorn::IsGuiKeyDown(kLStickLeft));
    EXPECT_FALSE(Vorn::IsGuiKeyPressed(kLStickLeft, false)) << "held since the frame before";
    EXPECT_FALSE(Vorn::IsGuiKeyDown(kLStickRight));
    EXPECT_TRUE(Vorn::IsGuiKeyDown(kL2));
    EXPECT_FALSE(Vorn::IsGuiKeyDown(kR2));
    SDL_GameControllerClose(controller);
}

// Without docking, "Main Game" fills the host's area below the menu bar at
// a fixed rectangle, stays behind every other window even after a click into
// the game, and the pointer over the game hovers it; while the mouse is
// captured no other window can be hovered.
TEST_F(GuiShellTest, GameViewFillsTheHostAndStaysBehind) {
    auto probe = std::make_shared<ProbeWindow>("", "Probe", true);
    Start("{}", {probe});
    ASSERT_FALSE(HasFatalFailure());
    Frame([](ImGuiIO& io) { io.MousePos = ImVec2(500, 400); });
    ImGuiWindow* game = Find("Main Game");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->Pos.x, 0.0f);
    EXPECT_EQ(game->Pos.y, 0.0f);
    EXPECT_EQ(game->Size.x, 640.0f);
    EXPECT_EQ(game->Size.y, 480.0f);
    EXPECT_EQ(mGui->GetMainGameWindowID(), game->ID);

    const auto menuBar = std::make_shared<ProbeMenuBar>("", true);
    mGui->SetMenuBar(menuBar);
    for (int i = 0; i < 3; i++) {
        Frame([&](ImGuiIO& io) {
            io.MousePos = ImVec2(600, 450); // in the game, away from "Probe"
            io.MouseDown[0] = i == 1;
        });
    }
    const ImGuiWindow* deck = Find("Main - Deck");
    ASSERT_NE(deck, nullptr);
    const float barHeight = deck->MenuBarHeight();
    EXPECT_GT(barHeight, 0.0f);
    EXPECT_EQ(game->Pos.y, barHeight);
    EXPECT_EQ(game->Size.y, 480.0f - barHeight);
    EXPECT_EQ(GImGui->Windows[0], deck);
    EXPECT_EQ(GImGui->Windows[1], game) << "clicking the game does not raise it";
    EXPECT_EQ(GImGui->HoveredWindow, game);
    const auto interpreter = mWindow->GetInterpreterWeak().lock();
    EXPECT_EQ(interpreter->mGameWindowViewport.y, static_cast<int16_t>(barHeight));
    EXPECT_EQ(interpreter->mCurDimensions.height, static_cast<uint32_t>(480.0f - barHeight));

    const ImGuiWindow* probeWindow = Find("Probe");
    ASSERT_NE(probeWindow, nullptr);
    const ImVec2 overProbe(probeWindow->Pos.x + 20, probeWindow->Pos.y + 30);
    Frame([&](ImGuiIO& io) { io.MousePos = overProbe; });
    EXPECT_EQ(GImGui->HoveredWindow, probeWindow);
    mWindow->SetMouseCapture(true);
    Frame([&](ImGuiIO& io) { io.MousePos = overProbe; });
    EXPECT_EQ(GImGui->HoveredWindow, game) << "captured: only the game view takes the mouse";
    mWindow->SetMouseCapture(false);
    Frame([&](ImGuiIO& io) { io.MousePos = overProbe; });
    EXPECT_EQ(GImGui->HoveredWindow, probeWindow);

    // No dock node is stored: the layout file holds no "Main Game" rectangle.
    EXPECT_EQ(std::string(ImGui::SaveIniSettingsToMemory()).find("[Window][Main Game]"), std::string::npos);
}

// A window that asked for no mouse input (a HUD drawn over the game) never
// takes the pointer from the game view, captured or not.
TEST_F(GuiShellTest, MouseTransparentWindowStaysTransparent) {
    auto hud = std::make_shared<ProbeWindow>("", "Hud", true, ImGuiWindowFlags_NoMouseInputs);
    Start("{}", {hud});
    ASSERT_FALSE(HasFatalFailure());
    Frame();
    const ImGuiWindow* hudWindow = Find("Hud");
    ASSERT_NE(hudWindow, nullptr);
    const ImVec2 overHud(hudWindow->Pos.x + 20, hudWindow->Pos.y + 30);
    for (int i = 0; i < 3; i++) {
        Frame([&](ImGuiIO& io) { io.MousePos = overHud; });
        EXPECT_EQ(GImGui->HoveredWindow, Find("Main Game")) << "frame " << i;
    }
}

// The style's values (its padding bytes aside).
bool SameStyle(const ImGuiStyle& a, const ImGuiStyle& b) {
    auto vec = [](ImVec2 x, ImVec2 y) { return x.x == y.x && x.y == y.y; };
    return std::memcmp(a.Colors, b.Colors, sizeof(a.Colors)) == 0 && a.Alpha == b.Alpha &&
           a.DisabledAlpha == b.DisabledAlpha && vec(a.WindowPadding, b.WindowPadding) &&
           a.WindowRounding == b.WindowRounding && a.WindowBorderSize == b.WindowBorderSize &&
           vec(a.WindowMinSize, b.WindowMinSize) && vec(a.FramePadding, b.FramePadding) &&
           a.FrameRounding == b.FrameRounding && vec(a.ItemSpacing, b.ItemSpacing) &&
           a.ScrollbarSize == b.ScrollbarSize && a.GrabMinSize == b.GrabMinSize &&
           a.AntiAliasedLines == b.AntiAliasedLines && a.AntiAliasedFill == b.AntiAliasedFill &&
           a.CurveTessellationTol == b.CurveTessellationTol;
}

// Swapping with a fresh state gives an empty window list, a shared overlay
// and the default look; a second swap with the same state restores the
// first engine's windows, style, default font and scale exactly.
TEST_F(GuiShellTest, SwapEngineWindowsRoundTrip) {
    auto probe = std::make_shared<ProbeWindow>("", "Probe", true);
    Start("{}", {probe});
    ASSERT_FALSE(HasFatalFailure());
    ImGuiStyle& style = ImGui::GetStyle();
    style.Alpha = 0.5f;
    style.Colors[ImGuiCol_Text] = ImVec4(1, 0, 0, 1);
    ImGuiIO& io = ImGui::GetIO();
    io.FontGlobalScale = 2.0f;
    io.FontDefault = io.Fonts->Fonts[0];
    const ImGuiStyle firstStyle = style;
    const auto windows = mGui->GetGuiWindows();
    const auto overlay = mGui->GetGameOverlay();

    Vorn::GuiEngineState state;
    mGui->SwapEngineWindows(state);
    EXPECT_TRUE(mGui->GetGuiWindows().empty());
    EXPECT_EQ(mGui->GetGameOverlay(), overlay);
    EXPECT_EQ(state.EngineOverlay, overlay) << "shared until an engine brings its own";
    const ImGuiStyle defaults;
    EXPECT_TRUE(SameStyle(ImGui::GetStyle(), defaults));
    EXPECT_EQ(io.FontDefault, nullptr);
    EXPECT_EQ(io.FontGlobalScale, 1.0f);
    Frame();
    EXPECT_EQ(probe->mDraws, 0);

    mGui->SwapEngineWindows(state);
    EXPECT_EQ(mGui->GetGuiWindows(), windows);
    EXPECT_TRUE(SameStyle(ImGui::GetStyle(), firstStyle));
    EXPECT_EQ(io.FontDefault, io.Fonts->Fonts[0]);
    EXPECT_EQ(io.FontGlobalScale, 2.0f);
    Frame();
    EXPECT_EQ(probe->mDraws, 1);
    EXPECT_EQ(mGui->GetMainGameWindowID(), Find("Main Game")->ID);

    auto menuBar = std::make_shared<ProbeMenuBar>("");
    mGui->SetMenuBar(menuBar);
    mGui->SwapMenu(state);
    EXPECT_EQ(mGui->GetMenuBar(), nullptr);
    EXPECT_EQ(state.EngineMenuBar, menuBar);
}

// A group panel around a widget: nested pairs leave the window's rectangles
// and Dear ImGui's stacks as they found them, and the frame surrounds the
// widget with room for the label.
class PanelWindow : public Vorn::GuiWindow {
public:
    PanelWindow() : Vorn::GuiWindow("", true, "Panels") {}
    bool mRestored = false;
    ImRect mFrameItem, mButton;

protected:
    void DrawElement() override {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const ImRect work = window->WorkRect;
        const ImVec2 size = window->Size;
        BeginGroupPanel("Outer", ImVec2(-1, 0));
        BeginGroupPanel("Inner", ImVec2(200, 0));
        ImGui::Button("inside", ImVec2(50, 20));
        mButton = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        EndGroupPanel(0.0f);
        EndGroupPanel(0.0f);
        mFrameItem = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        mRestored = window->WorkRect.Max.x == work.Max.x && window->Size.x == size.x && mGroupPanelLabelStack.empty();
    }
    void InitElement() override {}
    void UpdateElement() override {}
};

TEST_F(GuiShellTest, GroupPanelsNestAndRestoreTheWindow) {
    auto panels = std::make_shared<PanelWindow>();
    Start("{}", {panels});
    ASSERT_FALSE(HasFatalFailure());
    Frame();
    Frame();
    EXPECT_TRUE(panels->mRestored);
    EXPECT_TRUE(panels->mFrameItem.Contains(panels->mButton));
    EXPECT_GT(panels->mButton.Min.y - panels->mFrameItem.Min.y, ImGui::GetFontSize())
        << "the labels stand above the widget";
}

// Shutting a GUI down destroys only the Dear ImGui context it made: a second
// engine's GUI that never started leaves the first one's context alive.
TEST_F(GuiShellTest, ShutdownDestroysOnlyItsOwnContext) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    ImGuiContext* own = ImGui::GetCurrentContext();
    auto other = std::make_shared<Fast::Fast3dGui>();
    other->ShutDownImGui(nullptr);
    EXPECT_EQ(ImGui::GetCurrentContext(), own);
    Frame();

    // The listener stays for the process: it writes into a static.
    static ImGuiContext* listened = nullptr;
    Vorn::Gui::AddImGuiContextListener([](ImGuiContext* context) { listened = context; });
    EXPECT_EQ(listened, own) << "called at once with the current context";
    mGui->ShutDownImGui(nullptr);
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    mGui->ShutDownImGui(nullptr); // a second time changes nothing
}

// A font added after the first frame (the overlay's fonts) rebuilds the
// atlas instead of aborting in Dear ImGui's next frame.
TEST_F(GuiShellTest, FontAddedAfterTheFirstFrame) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Frame();
    ImFontConfig config;
    config.SizePixels = 20.0f;
    ImFont* font = ImGui::GetIO().Fonts->AddFontDefault(&config);
    ASSERT_FALSE(ImGui::GetIO().Fonts->IsBuilt());
    Frame();
    EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    EXPECT_TRUE(font->IsLoaded());
}

// The icon font is merged into the default font: its glyphs are there.
TEST_F(GuiShellTest, IconGlyphsAreMerged) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    Frame();
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    EXPECT_NE(font->FindGlyphNoFallback(0xF000), nullptr) << "glass";
    EXPECT_NE(font->FindGlyphNoFallback(0xF067), nullptr) << "plus";
    EXPECT_NE(font->FindGlyphNoFallback(0xF0C9), nullptr) << "bars";
    EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
}

// The key table: one entry per number from Tab (512) to ModSuper (666), with
// the names the console binds by; each keyboard key reads the SDL scancode
// SDL names the same way.
TEST(GuiKeyTable, NumbersNamesAndSources) {
    const auto table = Vorn::GuiKeyTable();
    ASSERT_EQ(table.size(), 155u);
    std::set<std::string> names;
    for (size_t i = 0; i < table.size(); i++) {
        EXPECT_EQ(table[i].Key, 512 + static_cast<int32_t>(i));
        EXPECT_TRUE(names.insert(table[i].Name).second) << table[i].Name;
    }
    const std::pair<int32_t, const char*> named[] = {
        {512, "Tab"},
        {515, "UpArrow"},
        {516, "DownArrow"},
        {524, "Space"},
        {526, "Escape"},
        {527, "LeftCtrl"},
        {531, "RightCtrl"},
        {536, "0"},
        {546, "A"},
        {563, "R"},
        {572, "F1"},
        {595, "F24"},
        {612, "Keypad0"},
        {631, "Oem102"},
        {632, "GamepadStart"},
        {633, "GamepadBack"},
        {655, "GamepadRStickDown"},
        {656, "MouseLeft"},
        {662, "MouseWheelY"},
        {666, "ModSuper"},
    };
    for (const auto& [key, name] : named) {
        EXPECT_STREQ(Vorn::GuiKeyName(key), name) << key;
    }
    EXPECT_STREQ(Vorn::GuiKeyName(511), "");
    EXPECT_STREQ(Vorn::GuiKeyName(667), "");

    // SDL names these keys as the table does once its blanks are dropped
    // ("Left Ctrl", "Keypad 7", "F13").
    int compared = 0;
    for (const Vorn::GuiKeyInfo& info : table) {
        if (info.Source != Vorn::GuiKeySource::Keyboard) {
            continue;
        }
        std::string sdlName = SDL_GetScancodeName(static_cast<SDL_Scancode>(info.Code));
        std::erase(sdlName, ' ');
        const std::string name = info.Name;
        if (name.size() == 1 || name.starts_with("F") || name.starts_with("Keypad") || name.ends_with("Ctrl") ||
            name.ends_with("Shift") || name.ends_with("Alt") || name == "Tab" || name == "Escape" || name == "Space" ||
            name == "Home" || name == "End" || name == "Insert" || name == "Delete" || name == "Backspace" ||
            name == "PageUp" || name == "PageDown" || name == "CapsLock") {
            if (name.starts_with("Keypad") && name.size() > 7) {
                continue; // SDL names the keypad's operators by their signs
            }
            EXPECT_EQ(sdlName, name) << info.Key;
            compared++;
        }
    }
    EXPECT_GT(compared, 80);
}

} // namespace
