// Hands fuzzed bytes to the font check and, when it passes them, to Dear
// ImGui's font atlas, as the game overlay does: the atlas reads the font
// with no bounds checks of its own, so any read past the input that it makes
// is a font the check let through.
//
// Seeds: the first glyphs of the TrueType fonts Debian installs for the GUI
// (DejaVu Sans and the icon font), with character maps of format 4 and 12.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>

#include "fuzz_harness/FuzzTarget.h"
#include "vorn/window/gui/TrueTypeCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Vorn::TrueTypeCheck::Problem(data, size).empty()) {
        return 0;
    }
    ImFontAtlas atlas;
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;
    // Latin, Greek and Cyrillic: three runs of the character map.
    static const ImWchar kRanges[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0x0400, 0x04FF, 0xF000, 0xF0FF, 0};
    atlas.AddFontFromMemoryTTF(const_cast<uint8_t*>(data), static_cast<int>(size), 16.0f, &config, kRanges);
    atlas.Build();
    return 0;
}

namespace {

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Read(const std::string& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = 0; i < size; i++) {
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    }
    return value;
}

void Write(std::string& bytes, uint32_t value, int size) {
    for (int i = size - 1; i >= 0; i--) {
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
}

struct Run {
    uint16_t First, Last, Glyph;
};

// The first `glyphs` glyphs of a font, with its head, hhea and maxp, long
// glyph locations, one long metric a glyph, and a character map of format 4
// or 12 that maps the runs of code points: a font of a few dozen kilobytes,
// which the atlas builds many times a second.
std::string Subset(const std::string& font, uint16_t glyphs, const std::vector<Run>& runs, bool format12,
                   bool composite = false) {
    std::map<std::string, std::pair<uint32_t, uint32_t>> tables;
    for (uint32_t i = 0; i < Read(font, 4, 2); i++) {
        const size_t record = 12 + 16 * i;
        tables[font.substr(record, 4)] = {Read(font, record + 8, 4), Read(font, record + 12, 4)};
    }
    const auto table = [&](const char* tag) { return font.substr(tables[tag].first, tables[tag].second); };
    const bool longLocations = Read(font, tables["head"].first + 50, 2) == 1;
    const auto location = [&](uint32_t glyph) {
        const uint32_t loca = tables["loca"].first;
        return longLocations ? Read(font, loca + 4 * glyph, 4) : Read(font, loca + 2 * glyph, 2) * 2;
    };
    // The glyph appended last: the first two letter glyphs, one over the
    // other at half size.
    std::string made;
    if (composite) {
        const uint32_t letter = tables["glyf"].first + location(36);
        Write(made, 0xFFFF, 2);
        made += font.substr(letter + 2, 8);
        Write(made, 0x0023, 2);
        Write(made, 36, 2);
        Write(made, 0, 4);
        Write(made, 0x000A, 2);
        Write(made, 37, 2);
        Write(made, 0x0AFB, 2);
        Write(made, 0x2000, 2);
    }
    const uint16_t copied = glyphs;
    glyphs += composite ? 1 : 0;
    std::map<std::string, std::string> out;
    out["head"] = table("head");
    out["head"][50] = 0;
    out["head"][51] = 1;
    out["maxp"] = table("maxp");
    out["maxp"][4] = static_cast<char>(glyphs >> 8);
    out["maxp"][5] = static_cast<char>(glyphs);
    out["hhea"] = table("hhea");
    out["hhea"][34] = static_cast<char>(glyphs >> 8);
    out["hhea"][35] = static_cast<char>(glyphs);
    const uint32_t longMetrics = Read(font, tables["hhea"].first + 34, 2);
    for (uint32_t glyph = 0; glyph < glyphs; glyph++) {
        const uint32_t hmtx = tables["hmtx"].first;
        const uint32_t source = std::min<uint32_t>(glyph, copied - 1);
        const uint32_t advance = Read(font, hmtx + 4 * std::min(source, longMetrics - 1), 2);
        const uint32_t bearing = source < longMetrics
                                     ? Read(font, hmtx + 4 * source + 2, 2)
                                     : Read(font, hmtx + 4 * longMetrics + 2 * (source - longMetrics), 2);
        Write(out["hmtx"], advance, 2);
        Write(out["hmtx"], bearing, 2);
    }
    for (uint32_t glyph = 0; glyph <= copied; glyph++) {
        Write(out["loca"], location(glyph), 4);
    }
    out["glyf"] = font.substr(tables["glyf"].first, location(copied)) + made;
    if (composite) {
        Write(out["loca"], out["glyf"].size(), 4);
    }
    std::string& cmap = out["cmap"];
    Write(cmap, 0, 2);
    Write(cmap, 1, 2);
    Write(cmap, 3, 2);
    Write(cmap, format12 ? 10 : 1, 2);
    Write(cmap, 12, 4);
    if (format12) {
        Write(cmap, 12, 2);
        Write(cmap, 0, 2);
        Write(cmap, 16 + 12 * runs.size(), 4);
        Write(cmap, 0, 4);
        Write(cmap, runs.size(), 4);
        for (const Run& run : runs) {
            Write(cmap, run.First, 4);
            Write(cmap, run.Last, 4);
            Write(cmap, run.Glyph, 4);
        }
    } else {
        std::vector<Run> segments = runs;
        segments.push_back({0xFFFF, 0xFFFF, 0});
        const uint32_t count = segments.size();
        uint32_t searchRange = 1;
        uint32_t entrySelector = 0;
        while (searchRange * 2 <= count) {
            searchRange *= 2;
            entrySelector++;
        }
        Write(cmap, 4, 2);
        Write(cmap, 16 + 8 * count, 2);
        Write(cmap, 0, 2);
        Write(cmap, 2 * count, 2);
        Write(cmap, 2 * searchRange, 2);
        Write(cmap, entrySelector, 2);
        Write(cmap, 2 * (count - searchRange), 2);
        for (const Run& run : segments) {
            Write(cmap, run.Last, 2);
        }
        Write(cmap, 0, 2);
        for (const Run& run : segments) {
            Write(cmap, run.First, 2);
        }
        for (const Run& run : segments) {
            Write(cmap, (run.Glyph - run.First) & 0xFFFF, 2);
        }
        for (size_t i = 0; i < segments.size(); i++) {
            Write(cmap, 0, 2);
        }
    }
    std::string subset;
    Write(subset, 0x00010000, 4);
    Write(subset, out.size(), 2);
    subset.append(6, '\0');
    uint32_t offset = 12 + 16 * out.size();
    for (auto& [tag, bytes] : out) {
        bytes.resize((bytes.size() + 3) & ~size_t{3}, '\0');
        subset += tag;
        Write(subset, 0, 4);
        Write(subset, offset, 4);
        Write(subset, bytes.size(), 4);
        offset += bytes.size();
    }
    for (const auto& [tag, bytes] : out) {
        subset += bytes;
    }
    return subset;
}

} // namespace

std::vector<std::string> FuzzSeeds() {
    const std::string dejaVu = ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const std::string icons = ReadFile("/usr/share/fonts-font-awesome/fonts/fontawesome-webfont.ttf");
    // DejaVu Sans lays out ASCII from glyph 3; the icons are numbered from 3 up.
    return {
        Subset(dejaVu, 98, {{0x20, 0x7E, 3}}, false),
        Subset(dejaVu, 98, {{0x20, 0x7E, 3}, {0xC0, 0xC0, 98}}, true, true),
        Subset(icons, 64, {{0xF000, 0xF03C, 3}}, false),
    };
}
