// The overlay's fonts on the shell's own frames: a TrueType font packed by
// Python's zipfile into an archive, loaded between frames after the font
// atlas was built, chosen as the overlay font and drawn on later frames.

#include <cmath>
#include <string>

#include "GuiKit.h"
#include "support/Command.h"
#include "vorn/window/gui/GameOverlay.h"

namespace {

// Must be installed on the machine; without it the Python step fails before the GUI starts.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class OverlayFontTest : public GuiKit::GuiFrameTest {};

TEST_F(OverlayFontTest, AFontLoadedBetweenFramesBecomesTheOverlayFont) {
    ASSERT_EQ(RunPython(std::string("import zipfile\n"
                                    "with zipfile.ZipFile('fonts.k2a', 'w') as z:\n"
                                    "    z.write('") +
                        kFontFile + "', 'fonts/DejaVuSans.ttf')\nprint('ok', end='')\n"),
              "ok");
    Start("{}", {}, {"fonts.k2a"});
    const auto overlay = mGui->GetGameOverlay();
    overlay->TextDrawNotification(5.0f, false, "%s", "Hello");
    Frame();
    Frame();
    ASSERT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    // Measured with the default font as the baseline for the comparison below.
    const float defaultWidth = overlay->GetStringWidth("Hello");

    // Counted before loading, so one more entry proves the font was added, and the last entry is
    // then the new one.
    const int fonts = ImGui::GetIO().Fonts->Fonts.Size;
    overlay->LoadFont("DejaVu", 30.0f, "fonts/DejaVuSans.ttf");
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, fonts + 1) << "the font went into the atlas";
    ImFont* font = ImGui::GetIO().Fonts->Fonts.back();
    overlay->SetCurrentFont("DejaVu");
    Frame();
    Frame();
    EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt()) << "the atlas was built again before the frame";
    EXPECT_EQ(RunPython("import json\n"
                        "v = json.load(open('gui.json'))['CVars']['gSettings']['OverlayFont']\n"
                        "print(v, end='')\n"),
              "DejaVu")
        << "written to the settings file at the end of the frame";

    const float width = overlay->GetStringWidth("Hello");
    // Adding 0.99999 before the floor rounds a part of a pixel up and leaves whole widths alone:
    // 61.2 gives 62, 61.0 stays 61.
    EXPECT_EQ(width, std::floor(font->CalcTextSizeA(30.0f, FLT_MAX, 0.0f, "Hello").x + 0.99999f));
    EXPECT_GT(width, defaultWidth) << "measured in the 30-pixel font";
    // A single line is as high as the font size, the 30 given to LoadFont.
    EXPECT_EQ(overlay->CalculateTextSize("Hello").y, 30.0f);

    // The width can only stay equal if the failed lookup kept the font chosen before.
    overlay->SetCurrentFont("Nothing");
    EXPECT_EQ(overlay->GetStringWidth("Hello"), width) << "an unknown name changes nothing";
}

} // namespace
