// The font check before Dear ImGui's atlas: every font Debian installs here
// passes; every damaged variant of DejaVu Sans and of the icon font (one with
// a format-12 character map and long glyph locations, one with format 4 and
// short ones) is refused with a reason.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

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

// Outlines may pass their box (the icon font's curves do), but not above a
// box that ends at or below the baseline, which the atlas's rasterizer
// cannot take: an arch peaking at y = -100, its control point at y = 100,
// under boxes of several tops.
TEST(TrueTypeCheck, OutlinesKeepBelowBoxesThatEndAtTheBaseline) {
    for (const char* path : {kDejaVuSans, kIconFont}) {
        for (const auto& [boxTop, passes] :
             {std::pair{200, true}, {0, true}, {-100, true}, {-101, false}, {-150, false}, {-200, false}}) {
            DamagedFonts::FontBytes arch(ReadFileBytes(path));
            ASSERT_TRUE(arch.MakeArch(-100, static_cast<int16_t>(boxTop))) << path;
            const std::string problem = Vorn::TrueTypeCheck::Problem(arch.mBytes.data(), arch.mBytes.size());
            EXPECT_EQ(problem.empty(), passes) << path << ": box top " << boxTop << ": " << problem;
        }
    }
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
    DamagedFonts::FontBytes outside(font);
    outside.SetBox(outside.FirstGlyph(false), -4000, -4000, 4000, 0);
    EXPECT_EQ(problem(outside.mBytes), "glyph " + std::to_string(outside.FirstGlyph(false)) +
                                           "'s outline rises above its box, which ends at or below the baseline");
    DamagedFonts::FontBytes raised(font);
    const uint32_t composite = raised.FirstGlyph(true);
    raised.SetBox(composite, -4000, -4000, 4000, 0);
    EXPECT_EQ(problem(raised.mBytes), "glyph " + std::to_string(composite) +
                                          "'s outline rises above its box, which ends at or below the baseline");
    // The first component alone, moved 32767 units up: past the 16 bits the
    // reader keeps its points in.
    DamagedFonts::FontBytes moved(font);
    const uint64_t component = moved.GlyphStart(composite) + 10;
    moved.SetU16(component, (moved.U16(component) | 0x0001) & ~0x0020);
    moved.SetU16(component + 4, 0);
    moved.SetU16(component + 6, 0x7FFF);
    EXPECT_EQ(problem(moved.mBytes), "glyph " + std::to_string(composite) + " places component " +
                                         std::to_string(moved.U16(component + 2)) + " past 16-bit coordinates");
}

} // namespace
