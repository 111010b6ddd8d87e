// The game overlay, the statistics window and the event debugger on
// headless Dear ImGui frames: what they draw is read back from Dear ImGui's
// text log of the frame and from the overlay window's draw list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "DamagedFonts.h"
#include "support/ContextFixture.h"
#include "support/Files.h"
#include "support/HeadlessImGui.h"
#include "support/LogCapture.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/events/EventSystem.h"
#include "vorn/window/gui/EventDebuggerWindow.h"
#include "vorn/window/gui/GameOverlay.h"
#include "vorn/window/gui/StatsWindow.h"

namespace Vorn {

// Runs complete Dear ImGui frames without a renderer and checks what three pieces of game GUI put
// into them. Overlay tests draw through Frame and then read the finished draw list with
// OverlayTexts, while the window tests go through LoggedFrame, which has to capture its text
// before the window ends. Tests reach the overlay's map directly to plant, expire or inspect
// entries between frames. The fixture brings up the settings context first and Dear ImGui second,
// and ends Dear ImGui before the base fixture's teardown.
class GameOverlayTestAccess {
public:
    // Returns the overlay's own map by reference, so an edit made here is what the next Draw works
    // on. A test that needs a snapshot has to copy it.
    static std::map<std::string, Overlay>& Overlays(GameOverlay& overlay) { return overlay.mOverlays; }
};

} // namespace Vorn

namespace {

using Vorn::GameOverlayTestAccess;
using Vorn::Overlay;
using Vorn::OverlayKind;

// One text the overlay drew: where its first glyph's quad starts, its
// colour, and how many glyph quads it has.
struct DrawnText {
    // Includes the glyph's own offset inside its cell, so compare it with GlyphStart and not with
    // the position passed to the draw call.
    ImVec2 Start;
    ImU32 Colour;
    int Glyphs;
    // The glyphs read back from their atlas coordinates; blanks draw none.
    std::string Text;
};

// Windows whose contents the tests draw inside their own window, so that
// Dear ImGui's text log (which stops at the end of a window) sees them.
class ProbeStats : public Vorn::StatsWindow {
public:
    using Vorn::StatsWindow::DrawElement;
    using Vorn::StatsWindow::StatsWindow;
};

// InitElement is opened up as well, because the test calls it by hand before the first
// DrawElement.
class ProbeEvents : public Vorn::EventDebuggerWindow {
public:
    using Vorn::EventDebuggerWindow::DrawElement;
    using Vorn::EventDebuggerWindow::EventDebuggerWindow;
    using Vorn::EventDebuggerWindow::InitElement;
};

class OverlayFrameTest : public ContextFixture {
protected:
    void SetUp() override {
        WriteFileBytes("overlay.json", "{}");
        mContext = MakeSettingsContext("Overlay", "overlay.json");
        // The expected positions in the tests are worked out from this 800 by 600 display.
        StartHeadlessImGui(800, 600);
    }

    void TearDown() override {
        ImGui::DestroyContext();
        ContextFixture::TearDown();
    }

    // One frame drawing `draw`.
    void Frame(const std::function<void()>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        // NewFrame asserts on a time step that is not positive once the first frame has passed. A
        // step that a test set itself is kept.
        if (io.DeltaTime <= 0.0f) {
            io.DeltaTime = 1.0f / 60.0f;
        }
        ImGui::NewFrame();
        draw();
        // Ending the frame without Render is enough: the windows' draw lists are already filled
        // and stay readable until the next frame.
        ImGui::EndFrame();
    }

    // One frame drawing `draw` inside a window of that name; returns the
    // text Dear ImGui logged meanwhile.
    std::string LoggedFrame(const char* window, const std::function<void()>& draw) {
        std::string text;
        Frame([&] {
            ImGui::Begin(window);
            // Depth 0: logging must not open tree nodes by itself.
            ImGui::LogToBuffer(0);
            draw();
            // Copied before LogFinish, which clears the log buffer.
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
        return text;
    }

    // The overlay window's texts in drawing order: the glyph quads of one
    // text share a colour, so a change of colour starts the next text.
    static std::vector<DrawnText> OverlayTexts() {
        std::vector<DrawnText> texts;
        ImGuiWindow* window = ImGui::FindWindowByName("GameOverlay");
        // Dear ImGui keeps a window after the last frame that submitted it. Active is false when
        // this frame did not, so an old draw list is not mistaken for new output.
        if (window == nullptr || !window->Active) {
            return texts;
        }
        // Maps the top-left atlas corner of each glyph back to its character. The narrowing to
        // char makes this fit for plain ASCII texts.
        std::map<std::pair<float, float>, char> glyphs;
        for (const ImFontGlyph& glyph : ImGui::GetFont()->Glyphs) {
            glyphs[{glyph.U0, glyph.V0}] = static_cast<char>(glyph.Codepoint);
        }
        const ImDrawList* list = window->DrawList;
        // Each glyph is a quad of four vertices. The loop takes everything in the list for glyphs,
        // so a window read this way must draw nothing but text.
        for (int v = 0; v + 3 < list->VtxBuffer.Size; v += 4) {
            const ImDrawVert& vertex = list->VtxBuffer[v];
            // Two texts of one colour drawn in a row would merge into one entry. Shadowed texts
            // stay apart because black and white alternate.
            if (texts.empty() || texts.back().Colour != vertex.col) {
                texts.push_back({vertex.pos, vertex.col, 0, ""});
            }
            texts.back().Glyphs++;
            // The first vertex of an unclipped glyph carries U0 and V0 unchanged, so an exact
            // float lookup finds it. A quad that matches no glyph reads as '?'.
            const auto glyph = glyphs.find({vertex.uv.x, vertex.uv.y});
            texts.back().Text += glyph == glyphs.end() ? '?' : glyph->second;
        }
        return texts;
    }

    static size_t Count(const std::string& text, const std::string& part) {
        size_t found = 0;
        // Moves on by one character, so overlapping matches count too. A number at the end of the
        // part also matches longer numbers: "[1" is found in "[12]".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            found++;
        }
        return found;
    }

    // Alpha and Rgb split a packed colour, so that a fading text can be checked for its hue and
    // its opacity separately.
    static int Alpha(ImU32 colour) { return static_cast<int>((colour >> IM_COL32_A_SHIFT) & 0xFF); }
    static ImU32 Rgb(ImU32 colour) { return colour & ~IM_COL32_A_MASK; }

    // Where a text drawn at (x, y) puts its first glyph's quad.
    static ImVec2 GlyphStart(float x, float y, char first) {
        // The offset differs from glyph to glyph, so `first` must be the character the drawn text
        // really starts with.
        const ImFontGlyph* glyph = ImGui::GetFont()->FindGlyph(first);
        return ImVec2(x + glyph->X0, y + glyph->Y0);
    }

    Vorn::Context* mContext = nullptr;
    // A fixture member is constructed before SetUp and destroyed after TearDown, so both happen
    // outside the lifetime of the Dear ImGui context made there.
    Vorn::GameOverlay mOverlay;
};

TEST_F(OverlayFrameTest, NotificationsFadeOverCountedFramesAndStayUntilTheNextOne) {
    mOverlay.TextDrawNotification(1.0f, true, "Saved %d%%", 100);
    std::vector<int> alphas;
    // Ten frames more than the 20 expected, so that the end of the fade is seen as well.
    for (int frame = 0; frame < 30; frame++) {
        Frame([&] { mOverlay.Draw(); });
        const auto texts = OverlayTexts();
        if (texts.empty()) {
            continue;
        }
        ASSERT_EQ(texts.size(), 2u) << "the shadow, then the text";
        EXPECT_EQ(texts[0].Text, "Saved100%");
        EXPECT_EQ(texts[1].Text, "Saved100%");
        EXPECT_EQ(Rgb(texts[0].Colour), Rgb(IM_COL32_BLACK));
        EXPECT_EQ(Rgb(texts[1].Colour), Rgb(IM_COL32_WHITE));
        EXPECT_EQ(Alpha(texts[0].Colour), Alpha(texts[1].Colour));
        // One alpha is stored per drawn frame, so the count equals the frame number only while no
        // frame was skipped. A gap would leave it behind.
        EXPECT_EQ(alphas.size(), static_cast<size_t>(frame)) << "drawn in consecutive frames from the first";
        alphas.push_back(Alpha(texts[1].Colour));
    }
    ASSERT_EQ(alphas.size(), 20u) << "a lifetime of 1.0 lasts 20 drawn frames";
    for (size_t i = 0; i < alphas.size(); i++) {
        // Replays the countdown by repeated subtraction, so float rounding builds up step by step.
        // Frame 0 expects 255, frame 10 about 0.5 * 255 = 127.5, and frame 19 about 0.05 * 255 =
        // 12.75.
        float remaining = 1.0f;
        for (size_t k = 0; k < i; k++) {
            remaining -= 0.05f;
        }
        EXPECT_NEAR(alphas[i], remaining * 255.0f, 1.0) << "frame " << i;
    }
    EXPECT_EQ(GameOverlayTestAccess::Overlays(mOverlay).size(), 1u) << "faded but kept until the next one";
    mOverlay.TextDrawNotification(30.0f, false, "%s", "Long");
    // Drawn frames lower what is left; the last few draw at an alpha that
    // rounds to 0, which Dear ImGui leaves out of the draw list.
    int drawn = 0;
    int visible = 0;
    for (int frame = 0; frame < 700; frame++) {
        // Plain auto makes a copy of the map. With a reference, before and after would be the same
        // object and no change in Remaining could show.
        const auto before = GameOverlayTestAccess::Overlays(mOverlay);
        Frame([&] { mOverlay.Draw(); });
        for (const auto& [key, overlay] : GameOverlayTestAccess::Overlays(mOverlay)) {
            // A changed Remaining is the sign that Draw handled the entry, even in frames whose
            // text is too faint to reach the draw list.
            if (overlay.Content == "Long" && before.contains(key) && before.at(key).Remaining != overlay.Remaining) {
                drawn++;
            }
        }
        const auto texts = OverlayTexts();
        if (!texts.empty() && texts.back().Text == "Long") {
            visible++;
        }
        if (frame == 0) {
            EXPECT_EQ(GameOverlayTestAccess::Overlays(mOverlay).size(), 1u) << "the faded one went";
        }
    }
    EXPECT_EQ(drawn, 601) << "a lifetime of 30.0 lasts 601 drawn frames";
    // A lower bound only: up to three of the 601 drawn frames may round to an alpha of 0.
    EXPECT_GE(visible, 598);
    // The expired "Long" entry is still in the map here, so this shows that clearing removes what
    // fading leaves behind.
    mOverlay.ClearNotifications();
    EXPECT_TRUE(GameOverlayTestAccess::Overlays(mOverlay).empty());
}

TEST_F(OverlayFrameTest, NotificationsStackUpwardsFromTheBottomRight) {
    mOverlay.TextDrawNotification(1.0f, true, "%s", "first");
    mOverlay.TextDrawNotification(5.0f, true, "%s", "second");
    // Expire the first: the second then stands lowest.
    for (auto& [key, overlay] : GameOverlayTestAccess::Overlays(mOverlay)) {
        if (overlay.Content == "first") {
            overlay.Remaining = 0.0f;
        }
    }
    // The map is ordered by key, and "zz" is there to place this entry after the second one. The
    // checks below rely on that order.
    GameOverlayTestAccess::Overlays(mOverlay)["zz"] = Overlay{OverlayKind::Notification, "third", 5.0f, 5.0f};
    Frame([&] { mOverlay.Draw(); });
    const auto texts = OverlayTexts();
    // Two live entries with a shadow and a text each; the expired one adds nothing.
    ASSERT_EQ(texts.size(), 4u);
    const float width = mOverlay.GetStringWidth("second");
    EXPECT_EQ(width, std::ceil(ImGui::CalcTextSize("second").x));
    // The lowest row lies 40 pixels above the bottom edge, at y = 560, and the next one 30 pixels
    // higher, at 530. Each text is placed by its own width to end 40 pixels from the right edge.
    const ImVec2 second = GlyphStart(800 - width - 40, 600 - 40, 's');
    EXPECT_EQ(texts[1].Start.x, second.x);
    EXPECT_EQ(texts[1].Start.y, second.y) << "an expired one leaves no gap";
    EXPECT_EQ(texts[0].Start.x, second.x + 1) << "the shadow one pixel right";
    EXPECT_EQ(texts[0].Start.y, second.y + 1);
    const ImVec2 third = GlyphStart(800 - mOverlay.GetStringWidth("third") - 40, 600 - 70, 't');
    EXPECT_EQ(texts[3].Start.x, third.x);
    EXPECT_EQ(texts[3].Start.y, third.y);
}

TEST_F(OverlayFrameTest, ConsoleVariableLinesStackFromTheTopLeft) {
    auto* variables = mContext->GetRawConsoleVariables();
    variables->SetColor("gA.Colour", Color_RGBA8{255, 128, 0, 255});
    variables->SetFloat("gB.Float", 0.5f);
    variables->SetInteger("gC.Int", 7);
    variables->SetColor24("gD.Rgb", Color_RGB8{1, 2, 3});
    variables->SetString("gE.Text", "50%");
    auto& overlays = GameOverlayTestAccess::Overlays(mOverlay);
    // The lifetime fields are left out on purpose: these lines do not fade, and the colour check
    // below expects full white.
    overlays["a"] = Overlay{OverlayKind::ConsoleVariable, "gA.Colour"};
    overlays["b"] = Overlay{OverlayKind::ConsoleVariable, "gB.Float"};
    // This variable is never set, so its line draws nothing.
    overlays["c"] = Overlay{OverlayKind::ConsoleVariable, "gMissing"};
    overlays["d"] = Overlay{OverlayKind::ConsoleVariable, "gC.Int"};
    overlays["e"] = Overlay{OverlayKind::ConsoleVariable, "gD.Rgb"};
    overlays["f"] = Overlay{OverlayKind::ConsoleVariable, "gE.Text"};
    // A kind that is expected to draw nothing, which the count of ten texts confirms.
    overlays["g"] = Overlay{static_cast<OverlayKind>(1), "never"};
    Frame([&] { mOverlay.Draw(); });
    const auto texts = OverlayTexts();
    ASSERT_EQ(texts.size(), 10u) << "a black shadow and a white text per drawn line";
    // Rows start at 50 and are 30 apart. The absent 110 is the row held by gMissing.
    const float rows[] = {50, 80, 140, 170, 200};
    // Names and values run together because blanks leave no quad. The float shows two decimals,
    // and the percent sign in "50%" must come through as text, not as a format.
    const char* lines[] = {"gA.Colour(255,128,0,255)", "gB.Float0.50", "gC.Int7", "gD.Rgb(1,2,3)", "gE.Text50%"};
    for (size_t line = 0; line < 5; line++) {
        SCOPED_TRACE("line " + std::to_string(line));
        EXPECT_EQ(texts[line * 2].Text, lines[line]);
        EXPECT_EQ(texts[line * 2 + 1].Text, lines[line]);
        const ImVec2 start = GlyphStart(30, rows[line], 'g');
        EXPECT_EQ(Rgb(texts[line * 2].Colour), Rgb(IM_COL32_BLACK));
        EXPECT_EQ(texts[line * 2].Start.x, start.x + 1);
        EXPECT_EQ(texts[line * 2].Start.y, start.y + 1);
        EXPECT_EQ(texts[line * 2 + 1].Colour, IM_COL32_WHITE);
        EXPECT_EQ(texts[line * 2 + 1].Start.x, start.x);
        EXPECT_EQ(texts[line * 2 + 1].Start.y, start.y) << "a missing variable still takes its row";
    }
}

TEST_F(OverlayFrameTest, TextDrawWithoutShadowDrawsOnce) {
    Frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        // TextDraw draws into the current window, so the test opens one under the name
        // OverlayTexts looks for. A background or a decoration would add quads that are read as
        // glyphs.
        ImGui::Begin("GameOverlay", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        mOverlay.TextDraw(10, 20, false, ImVec4(1, 0, 0, 1), "%s", "plain");
        ImGui::End();
    });
    const auto texts = OverlayTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Colour, IM_COL32(255, 0, 0, 255));
    EXPECT_EQ(texts[0].Glyphs, 5);
}

TEST_F(OverlayFrameTest, FontsThatDoNotExistOnlyLog) {
    ASSERT_TRUE(mContext->InitResourceManager({}, {}, 1, true));
    mOverlay.Init();
    mOverlay.LoadFont("Missing", 16, "fonts/missing.ttf");
    mOverlay.SetCurrentFont("Missing");
    // Choosing a font that was not loaded must leave the setting unwritten, so the fallback given
    // here comes back.
    EXPECT_STREQ(mContext->GetRawConsoleVariables()->GetString("gSettings.OverlayFont", "unset"), "unset");
    Frame([&] {
        // The atlas is locked between NewFrame and EndFrame, and adding a font then would assert.
        // A missing file has to fail before it gets that far.
        mOverlay.LoadFont("InFrame", 16, "fonts/missing.ttf");
        mOverlay.Draw();
    });
    // Adding a font drops the atlas's built texture, so a still built atlas shows that none was
    // added.
    EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt()) << "nothing was added to the atlas";
    // With the last argument true, text from "##" on is not measured. A label that is hidden
    // entirely still has the height of one line.
    EXPECT_EQ(mOverlay.CalculateTextSize("ab##cd", nullptr, true).x, mOverlay.GetStringWidth("ab"));
    EXPECT_EQ(mOverlay.CalculateTextSize("##cd", nullptr, true).y, ImGui::GetFontSize());
    EXPECT_EQ(mOverlay.GetStringWidth(nullptr), 0.0f);
}

// Damaged fonts from an archive fail their load with one line each, before
// the atlas, which is built after every attempt, can read them.
TEST_F(OverlayFrameTest, DamagedFontsFailTheirLoadWithOneLine) {
    const std::string font = ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const auto variants = DamagedFonts::Make(font);
    std::filesystem::create_directories("fonts-archive/fonts");
    for (size_t i = 0; i < variants.size(); i++) {
        WriteFileBytes("fonts-archive/fonts/damaged-" + std::to_string(i) + ".ttf", variants[i].Bytes);
    }
    WriteFileBytes("fonts-archive/fonts/good.ttf", font);
    ASSERT_TRUE(mContext->InitResourceManager({"fonts-archive"}, {}, 1, true));
    mOverlay.Init();
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int fonts = atlas->Fonts.Size;
    for (size_t i = 0; i < variants.size(); i++) {
        SCOPED_TRACE(variants[i].Name);
        const std::string name = "Damaged" + std::to_string(i);
        // Made anew for each variant, so the count covers one load only, and "Damaged1" cannot
        // match a line about "Damaged10".
        LogCapture log;
        mOverlay.LoadFont(name, 16, "fonts/damaged-" + std::to_string(i) + ".ttf");
        EXPECT_EQ(atlas->Fonts.Size, fonts) << "the font stayed out of the atlas";
        EXPECT_TRUE(atlas->Build());
        int lines = 0;
        for (const auto& line : log.Lines()) {
            lines += line.find("Failed to load font: " + name) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(lines, 1) << log.Text();
    }
    // The intact font from the same archive loads, which shows that the failures above come from
    // the damage and not from the lookup.
    mOverlay.LoadFont("Good", 16, "fonts/good.ttf");
    EXPECT_EQ(atlas->Fonts.Size, fonts + 1);
    EXPECT_TRUE(atlas->Build());
}

TEST_F(OverlayFrameTest, StatsShowThePlatformAndFrameTime) {
#ifdef _WIN32
    const std::string platform = "Platform: Windows";
#else
    const std::string platform = "Platform: Linux";
#endif
    ProbeStats stats("", "Stats");
    // Dear ImGui averages its frame rate over recent frames. Running 130 equal ones first fills
    // that history, so the result is steady: 1000 / 60 = 16.667 ms.
    for (int frame = 0; frame < 130; frame++) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        Frame([] {});
    }
    ImGui::GetIO().DeltaTime = 0.016667f;
    EXPECT_EQ(LoggedFrame("Stats", [&] { stats.DrawElement(); }), platform + "\nStatus: 16.667 ms/frame (60.0 FPS)");
}

TEST_F(OverlayFrameTest, EventDebuggerShowsATreeOfRegisteredEvents) {
    ASSERT_TRUE(mContext->InitEventSystem());
    const auto events = mContext->GetEventSystem();
    // IDs follow the order of registration from 0, and the node labels below depend on that.
    const int32_t load = events->RegisterEvent("Load");
    const int32_t save = events->RegisterEvent("Save");
    events->RegisterEvent("Quit");
    events->RegisterListener(
        load, [](IEvent*) {}, EventPriority::High, "load.cpp", 12);
    events->RegisterListener(
        load, [](IEvent*) {}, EventPriority::Low, "other.cpp", 3);
    events->RegisterListener(
        save, [](IEvent*) {}, EventPriority::Normal, "save.cpp", 40);
    IEvent event;
    events->CallEvent(load, &event, "game.cpp", 99, "Tick");
    // The same place raises the event a second time, which must still count as one caller.
    events->CallEvent(load, &event, "game.cpp", 99, "Tick");

    ProbeEvents window("", true, "Events");
    window.InitElement();
    const auto draw = [&] { return LoggedFrame("Events", [&] { window.DrawElement(); }); };
    const auto count = [](const std::string& text, const std::string& part) { return Count(text, part); };
    std::string logged = draw();
    for (const char* node : {"Load (ID: 0) [2]", "Save (ID: 1) [1]", "Quit (ID: 2) [0]"}) {
        EXPECT_EQ(count(logged, node), 1u) << node;
    }
    EXPECT_EQ(count(logged, "Total Callers"), 0u) << "every node starts closed";

    // The window exists only after the first draw, so its layout can be read from here on.
    ImGuiWindow* imguiWindow = ImGui::FindWindowByName("Events");
    ASSERT_NE(imguiWindow, nullptr);
    // A point just inside the first item of the window, the Expand All button.
    const ImVec2 expandAll(imguiWindow->DC.CursorStartPos.x + 10, imguiWindow->DC.CursorStartPos.y + 8);
    // Takes three frames: the button must be hovered before the press, and it fires when the mouse
    // is released over it.
    auto click = [&](ImVec2 at) {
        ImGui::GetIO().MousePos = at;
        draw();
        ImGui::GetIO().MouseDown[0] = true;
        draw();
        ImGui::GetIO().MouseDown[0] = false;
        draw();
    };
    click(expandAll);
    logged = draw();
    EXPECT_EQ(count(logged, "Total Callers Registered: "), 3u) << "Expand All opens every node";
    EXPECT_EQ(count(logged, "Total Callers Registered: 1"), 1u) << "Load was raised from one place";
    EXPECT_EQ(count(logged, "game.cpp:99"), 1u);
    EXPECT_EQ(count(logged, "Total Listeners Registered: 2"), 1u);
    EXPECT_EQ(count(logged, "load.cpp:12"), 1u);
    EXPECT_EQ(count(logged, "High"), 1u);
    EXPECT_EQ(count(logged, "Low"), 1u);
    EXPECT_EQ(count(logged, "Normal"), 1u);
    // Draws again without a click, to show that expanding is not an effect of a single frame.
    logged = draw();
    EXPECT_EQ(count(logged, "Total Callers Registered: "), 3u) << "they stay open";

    // Steps over the first button into its neighbour. With Dear ImGui's default padding of 4 and
    // spacing of 8, Collapse All starts at the text width plus 16 from the content's left edge,
    // and this point lies at the width plus 40.
    const ImVec2 collapseAll(expandAll.x + ImGui::CalcTextSize("Expand All").x + 30, expandAll.y);
    click(collapseAll);
    logged = draw();
    EXPECT_EQ(count(logged, "Total Callers Registered: "), 0u) << "Collapse All closes every node";
}

} // namespace
