// The font check before Dear ImGui's atlas: every font Debian installs here
// passes; every damaged variant of DejaVu Sans and of the icon font (one with
// a format-12 character map and long glyph locations, one with format 4 and
// short ones) is refused with a reason.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DamagedFonts.h"
#include "support/Files.h"
#include "vorn/window/gui/TrueTypeCheck.h"

namespace {

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kIconFont = "/usr/share/fonts-font-awesome/fonts/fontawesome-webfont.ttf";

TEST(TrueTypeCheck, InstalledFontsPass) {
    int fonts = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/fonts")) {
        if (entry.path().extension() != ".ttf") {
            continue;
        }
        const std::string bytes = ReadFileBytes(entry.path());
        EXPECT_EQ(Vorn::TrueTypeCheck::Problem(bytes.data(), bytes.size()), "") << entry.path();
        fonts++;
    }
    EXPECT_GE(fonts, 2);
}

TEST(TrueTypeCheck, DamagedFontsAreRefused) {
    for (const char* path : {kDejaVuSans, kIconFont}) {
        const std::string font = ReadFileBytes(path);
        ASSERT_EQ(Vorn::TrueTypeCheck::Problem(font.data(), font.size()), "") << path;
        for (const auto& variant : DamagedFonts::Make(font)) {
            const std::string problem = Vorn::TrueTypeCheck::Problem(variant.Bytes.data(), variant.Bytes.size());
            EXPECT_NE(problem, "") << path << ": " << variant.Name;
        }
    }
    EXPECT_EQ(Vorn::TrueTypeCheck::Problem(nullptr, 0), "no data");
}

TEST(TrueTypeCheck, ReasonsNameWhatIsWrong) {
    const std::string font = ReadFileBytes(kDejaVuSans);
    const auto problem = [](const std::string& bytes) {
        return Vorn::TrueTypeCheck::Problem(bytes.data(), bytes.size());
    };
    EXPECT_EQ(problem(font.substr(0, 4096)), "table 'GPOS' at 1020 of 40586 bytes runs past the end of the 4096 bytes");
    DamagedFonts::FontBytes noCmap(font);
    noCmap.mBytes[noCmap.Record("cmap") + 3] = '_';
    EXPECT_EQ(problem(noCmap.mBytes), "no 'cmap' table");
    DamagedFonts::FontBytes cycle(font);
    const uint32_t glyph = cycle.FirstGlyph(true);
    cycle.SetU16(cycle.GlyphStart(glyph) + 12, static_cast<uint16_t>(glyph));
    EXPECT_EQ(problem(cycle.mBytes), "glyph " + std::to_string(glyph) + " contains itself");
}

} // namespace
