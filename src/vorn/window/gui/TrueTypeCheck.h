#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vorn {

// Checks a TrueType font held in memory against its own length before Dear
// ImGui's font atlas sees it: the atlas's reader follows the font's offsets
// and counts without any bounds check, so a cut or damaged file reads and
// writes past its buffer. The check walks what that reader walks for the
// first font of the file: the table directory and the tables it needs (cmap,
// glyf, head, hhea, hmtx, loca, maxp), the character map it picks, every
// glyph outline through loca into glyf (and each glyph's box, which sizes its
// place in the atlas: an outline, its components' included, may not rise
// above a box that ends at or below the baseline), and the metrics in hmtx. A font with
// PostScript outlines, or a character map format the reader does not take, is
// refused too.
class TrueTypeCheck {
public:
    // Empty when the atlas may take the font; otherwise what is wrong with it,
    // for a log line.
    static std::string Problem(const void* data, uint64_t size);

private:
    TrueTypeCheck(const uint8_t* data, uint64_t size);

    struct Table {
        uint64_t Offset = 0;
        uint64_t Length = 0;
    };

    // A glyph's box in font units, as its header gives it.
    struct Box {
        int32_t XMin, YMin, XMax, YMax;
    };

    // Where a glyph's outline reaches as the reader builds it: the box of its
    // points, control points included, and the height of the outline itself.
    struct Extent {
        bool Empty = true;
        int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
        int32_t Top = 0;
        void Add(const Extent& other);
    };

    bool Fail(std::string problem);
    bool Inside(uint64_t offset, uint64_t length) const;
    uint16_t U16(uint64_t offset) const;
    uint32_t U32(uint64_t offset) const;

    bool CheckFont();
    bool CheckDirectory(uint64_t fontStart);
    bool FindTable(const char* tag, Table& table, uint64_t minimumLength);
    bool CheckCharacterMap();
    bool CheckCharacterMapFormat4(uint64_t subtable);
    bool CheckMappedGlyph(uint64_t glyph);
    bool CheckGlyphs();
    bool CheckGlyph(uint32_t glyph, int depth, uint32_t& points);
    bool CheckSimpleGlyph(uint64_t start, uint64_t end, int16_t contours, uint32_t& points, Extent& extent);
    bool PlaceComponent(uint32_t glyph, uint32_t component, uint16_t flags, uint64_t arguments, Extent& extent);
    int32_t OutlineTop(int16_t contours) const;

    const uint8_t* mData;
    uint64_t mSize;
    std::string mProblem;
    uint64_t mFontStart = 0;
    uint32_t mTableCount = 0;
    Table mCmap, mGlyf, mHead, mHhea, mHmtx, mLoca, mMaxp;
    uint32_t mGlyphCount = 0;
    bool mLongOffsets = false;
    int32_t mLineHeight = 0;
    // Per glyph: 0 not yet walked, 1 being walked (a component that reaches
    // it again is a cycle), otherwise its point count plus 2.
    std::basic_string<uint32_t> mGlyphState;
    // Per glyph, once walked.
    std::vector<Extent> mExtents;
    // The points of the simple glyph being walked, kept across glyphs.
    std::vector<uint16_t> mContourEnds;
    std::vector<uint8_t> mFlags;
    std::vector<int16_t> mX, mY;
};

} // namespace Vorn
