#include "vorn/window/gui/TrueTypeCheck.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace Vorn {

namespace {

// Components nest a few levels in real fonts (an accent on a letter made of
// parts); the reader follows them by recursion, so deeper nesting is refused.
constexpr int kMaxComponentDepth = 16;
// The reader sizes a glyph's outline buffer from its points (16-bit indices)
// and contours; 2^17 vertices is what one simple glyph can reach at most, and
// a composite glyph may hold no more, so that components which reuse each
// other cannot multiply an outline past it.
constexpr uint32_t kMaxOutlineVertices = uint32_t{1} << 17;
// Real glyphs span a few line heights at most (a wide symbol, a tall
// bracket); 16 keeps a glyph of a 16-pixel font within 256 pixels a side.
constexpr int32_t kMaxGlyphLines = 16;

} // namespace

std::string TrueTypeCheck::Problem(const void* data, uint64_t size) {
    TrueTypeCheck check(static_cast<const uint8_t*>(data), size);
    if (data == nullptr) {
        return "no data";
    }
    check.CheckFont();
    return check.mProblem;
}

TrueTypeCheck::TrueTypeCheck(const uint8_t* data, uint64_t size) : mData(data), mSize(size) {}

bool TrueTypeCheck::Fail(std::string problem) {
    if (mProblem.empty()) {
        mProblem = std::move(problem);
    }
    return false;
}

bool TrueTypeCheck::Inside(uint64_t offset, uint64_t length) const {
    return offset <= mSize && length <= mSize - offset;
}

uint16_t TrueTypeCheck::U16(uint64_t offset) const {
    return static_cast<uint16_t>((mData[offset] << 8) | mData[offset + 1]);
}

uint32_t TrueTypeCheck::U32(uint64_t offset) const {
    return (uint32_t{mData[offset]} << 24) | (uint32_t{mData[offset + 1]} << 16) | (uint32_t{mData[offset + 2]} << 8) |
           mData[offset + 3];
}

bool TrueTypeCheck::CheckFont() {
    if (!Inside(0, 12)) {
        return Fail(fmt::format("{} bytes are too short for a font", mSize));
    }
    // A collection names where each font starts; the atlas takes the first.
    if (std::memcmp(mData, "ttcf", 4) == 0) {
        const uint32_t version = U32(4);
        if ((version != 0x00010000 && version != 0x00020000) || !Inside(0, 16) || U32(8) == 0) {
            return Fail("damaged font collection header");
        }
        mFontStart = U32(12);
    }
    if (!CheckDirectory(mFontStart)) {
        return false;
    }
    if (!FindTable("cmap", mCmap, 4) || !FindTable("head", mHead, 54) || !FindTable("hhea", mHhea, 36) ||
        !FindTable("hmtx", mHmtx, 0) || !FindTable("maxp", mMaxp, 6)) {
        return false;
    }
    if (!FindTable("glyf", mGlyf, 0) || !FindTable("loca", mLoca, 0)) {
        // A font with PostScript outlines has neither; the atlas is not given those.
        mProblem += " (only TrueType outlines are taken)";
        return false;
    }
    mGlyphCount = U16(mMaxp.Offset + 4);
    if (mGlyphCount == 0) {
        return Fail("the font has no glyphs");
    }
    const uint16_t locaFormat = U16(mHead.Offset + 50);
    if (locaFormat > 1) {
        return Fail(fmt::format("unknown glyph location format {}", locaFormat));
    }
    mLongOffsets = locaFormat == 1;
    const uint64_t locaNeeded = (uint64_t{mGlyphCount} + 1) * (mLongOffsets ? 4 : 2);
    if (mLoca.Length < locaNeeded) {
        return Fail(fmt::format("loca holds {} bytes, {} glyphs need {}", mLoca.Length, mGlyphCount, locaNeeded));
    }
    const uint16_t longMetrics = U16(mHhea.Offset + 34);
    if (longMetrics == 0 || longMetrics > mGlyphCount) {
        return Fail(fmt::format("{} horizontal metrics for {} glyphs", longMetrics, mGlyphCount));
    }
    const uint64_t hmtxNeeded = uint64_t{4} * longMetrics + uint64_t{2} * (mGlyphCount - longMetrics);
    if (mHmtx.Length < hmtxNeeded) {
        return Fail(fmt::format("hmtx holds {} bytes, {} glyphs need {}", mHmtx.Length, mGlyphCount, hmtxNeeded));
    }
    // The atlas scales the font by its line height.
    const auto ascent = static_cast<int16_t>(U16(mHhea.Offset + 4));
    const auto descent = static_cast<int16_t>(U16(mHhea.Offset + 6));
    if (ascent <= descent) {
        return Fail(fmt::format("line height of {} units", ascent - descent));
    }
    mLineHeight = int32_t{ascent} - descent;
    return CheckCharacterMap() && CheckGlyphs();
}

bool TrueTypeCheck::CheckDirectory(uint64_t fontStart) {
    if (!Inside(fontStart, 12)) {
        return Fail(fmt::format("table directory at {} is past the end of the {} bytes", fontStart, mSize));
    }
    const uint8_t* tag = mData + fontStart;
    const bool isFont = std::memcmp(tag, "\0\1\0\0", 4) == 0 || std::memcmp(tag, "true", 4) == 0 ||
                        std::memcmp(tag, "1\0\0\0", 4) == 0 || std::memcmp(tag, "typ1", 4) == 0 ||
                        std::memcmp(tag, "OTTO", 4) == 0;
    if (!isFont) {
        return Fail("not a TrueType font");
    }
    mTableCount = U16(fontStart + 4);
    if (!Inside(fontStart + 12, uint64_t{16} * mTableCount)) {
        return Fail(fmt::format("table directory of {} tables runs past the end of the {} bytes", mTableCount, mSize));
    }
    for (uint32_t i = 0; i < mTableCount; i++) {
        const uint64_t record = fontStart + 12 + uint64_t{16} * i;
        const uint32_t offset = U32(record + 8);
        const uint32_t length = U32(record + 12);
        if (!Inside(offset, length)) {
            return Fail(fmt::format("table '{}' at {} of {} bytes runs past the end of the {} bytes",
                                    std::string(reinterpret_cast<const char*>(mData + record), 4), offset, length,
                                    mSize));
        }
    }
    return true;
}

// The reader takes the first record with the tag, as this does.
bool TrueTypeCheck::FindTable(const char* tag, Table& table, uint64_t minimumLength) {
    for (uint32_t i = 0; i < mTableCount; i++) {
        const uint64_t record = mFontStart + 12 + uint64_t{16} * i;
        if (std::memcmp(mData + record, tag, 4) == 0) {
            table.Offset = U32(record + 8);
            table.Length = U32(record + 12);
            if (table.Length < minimumLength) {
                return Fail(fmt::format("table '{}' of {} bytes is shorter than {}", tag, table.Length, minimumLength));
            }
            return true;
        }
    }
    return Fail(fmt::format("no '{}' table", tag));
}

bool TrueTypeCheck::CheckMappedGlyph(uint64_t glyph) {
    if (glyph >= mGlyphCount) {
        return Fail(fmt::format("the character map names glyph {} of {}", glyph, mGlyphCount));
    }
    return true;
}

bool TrueTypeCheck::CheckCharacterMap() {
    const uint64_t cmap = mCmap.Offset;
    const uint64_t cmapEnd = cmap + mCmap.Length;
    const uint16_t encodings = U16(cmap + 2);
    if (mCmap.Length < 4 + uint64_t{8} * encodings) {
        return Fail(fmt::format("cmap of {} bytes cannot hold {} encodings", mCmap.Length, encodings));
    }
    // The reader keeps the last Unicode encoding it meets.
    uint64_t subtable = 0;
    bool unicode = false;
    for (uint32_t i = 0; i < encodings; i++) {
        const uint64_t record = cmap + 4 + uint64_t{8} * i;
        const uint16_t platform = U16(record);
        const uint16_t encoding = U16(record + 2);
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) {
            subtable = cmap + U32(record + 4);
            unicode = true;
        }
    }
    if (!unicode) {
        return Fail("no Unicode character map");
    }
    if (subtable + 4 > cmapEnd) {
        return Fail(fmt::format("character map at {} is past the end of cmap", subtable - cmap));
    }
    const uint16_t format = U16(subtable);
    switch (format) {
    case 0: {
        const uint16_t length = U16(subtable + 2);
        if (subtable + length > cmapEnd) {
            return Fail("character map of format 0 runs past the end of cmap");
        }
        for (uint64_t at = subtable + 6; at < subtable + length; at++) {
            if (!CheckMappedGlyph(mData[at])) {
                return false;
            }
        }
        return true;
    }
    case 4:
        return CheckCharacterMapFormat4(subtable);
    case 6: {
        if (subtable + 10 > cmapEnd) {
            return Fail("character map of format 6 runs past the end of cmap");
        }
        const uint16_t count = U16(subtable + 8);
        if (subtable + 10 + uint64_t{2} * count > cmapEnd) {
            return Fail(fmt::format("character map of {} entries runs past the end of cmap", count));
        }
        for (uint32_t i = 0; i < count; i++) {
            if (!CheckMappedGlyph(U16(subtable + 10 + uint64_t{2} * i))) {
                return false;
            }
        }
        return true;
    }
    case 12:
    case 13: {
        if (subtable + 16 > cmapEnd) {
            return Fail(fmt::format("character map of format {} runs past the end of cmap", format));
        }
        const uint32_t groups = U32(subtable + 12);
        if (subtable + 16 + uint64_t{12} * groups > cmapEnd) {
            return Fail(fmt::format("character map of {} groups runs past the end of cmap", groups));
        }
        constexpr uint64_t kLastCodepoint = 0x10FFFF;
        for (uint32_t i = 0; i < groups; i++) {
            const uint64_t group = subtable + 16 + uint64_t{12} * i;
            const uint64_t first = U32(group);
            const uint64_t last = std::min<uint64_t>(U32(group + 4), kLastCodepoint);
            const uint64_t glyph = U32(group + 8);
            if (first > last) {
                continue;
            }
            if (!CheckMappedGlyph(format == 12 ? glyph + (last - first) : glyph)) {
                return false;
            }
        }
        return true;
    }
    default:
        return Fail(fmt::format("character map of format {} is not taken", format));
    }
}

bool TrueTypeCheck::CheckCharacterMapFormat4(uint64_t subtable) {
    const uint64_t cmapEnd = mCmap.Offset + mCmap.Length;
    if (subtable + 14 > cmapEnd) {
        return Fail("character map of format 4 runs past the end of cmap");
    }
    const uint32_t segments = U16(subtable + 6) >> 1;
    if (segments == 0 || subtable + 16 + uint64_t{8} * segments > cmapEnd) {
        return Fail(fmt::format("character map of {} segments runs past the end of cmap", segments));
    }
    // The reader's binary search steps by the header's search fields; only
    // the values the segment count implies keep it inside the segments.
    uint32_t searchRange = 1;
    uint32_t entrySelector = 0;
    while (searchRange * 2 <= segments) {
        searchRange *= 2;
        entrySelector++;
    }
    if ((U16(subtable + 8) >> 1) != searchRange || U16(subtable + 10) != entrySelector ||
        (U16(subtable + 12) >> 1) != segments - searchRange) {
        return Fail("character map search fields do not match its segment count");
    }
    const uint64_t ends = subtable + 14;
    const uint64_t starts = ends + 2 * uint64_t{segments} + 2;
    const uint64_t deltas = starts + 2 * uint64_t{segments};
    const uint64_t rangeOffsets = deltas + 2 * uint64_t{segments};
    // A code point goes to the first segment whose end reaches it.
    uint32_t reached = 0;
    for (uint32_t i = 0; i < segments; i++) {
        const uint32_t last = U16(ends + 2 * i);
        const uint32_t first = std::max<uint32_t>(U16(starts + 2 * i), reached);
        if (i > 0 && last < U16(ends + 2 * (i - 1))) {
            return Fail("character map segments are out of order");
        }
        reached = std::max(reached, last + 1);
        if (first > last) {
            continue;
        }
        const uint16_t rangeOffset = U16(rangeOffsets + 2 * i);
        const uint32_t segmentStart = U16(starts + 2 * i);
        if (rangeOffset == 0) {
            // Glyphs follow the code points, modulo 65536: a range that wraps
            // reaches glyph 65535, past any font's count.
            const uint32_t firstGlyph = (first + U16(deltas + 2 * i)) & 0xFFFF;
            if (!CheckMappedGlyph(firstGlyph + (last - first))) {
                return false;
            }
            continue;
        }
        const uint64_t array = rangeOffsets + 2 * i + rangeOffset;
        const uint64_t from = array + 2 * uint64_t{first - segmentStart};
        const uint64_t to = array + 2 * uint64_t{last - segmentStart} + 2;
        if (to > cmapEnd) {
            return Fail(fmt::format("character map glyph array of segment {} runs past the end of cmap", i));
        }
        for (uint64_t at = from; at < to; at += 2) {
            if (!CheckMappedGlyph(U16(at))) {
                return false;
            }
        }
    }
    return true;
}

bool TrueTypeCheck::CheckGlyphs() {
    mGlyphState.assign(mGlyphCount, 0);
    for (uint32_t glyph = 0; glyph < mGlyphCount; glyph++) {
        uint32_t vertices = 0;
        if (!CheckGlyph(glyph, 0, vertices)) {
            return false;
        }
    }
    return true;
}

bool TrueTypeCheck::CheckGlyph(uint32_t glyph, int depth, uint32_t& vertices) {
    if (mGlyphState[glyph] == 1) {
        return Fail(fmt::format("glyph {} contains itself", glyph));
    }
    if (mGlyphState[glyph] != 0) {
        vertices = mGlyphState[glyph] - 2;
        return true;
    }
    const uint64_t entry = mLoca.Offset + uint64_t{glyph} * (mLongOffsets ? 4 : 2);
    const uint64_t from = mLongOffsets ? U32(entry) : uint64_t{U16(entry)} * 2;
    const uint64_t to = mLongOffsets ? U32(entry + 4) : uint64_t{U16(entry + 2)} * 2;
    if (from > to || to > mGlyf.Length) {
        return Fail(fmt::format("glyph {} at {} to {} is outside glyf's {} bytes", glyph, from, to, mGlyf.Length));
    }
    vertices = 0;
    if (from == to) {
        mGlyphState[glyph] = 2;
        return true;
    }
    const uint64_t start = mGlyf.Offset + from;
    const uint64_t end = mGlyf.Offset + to;
    if (end - start < 10) {
        return Fail(fmt::format("glyph {} of {} bytes is shorter than its header", glyph, end - start));
    }
    // The atlas makes room for each glyph by its box, scaled so that a line
    // is the font's pixel size: a box turned inside out, or many lines across,
    // sizes an atlas rectangle its packer cannot take.
    const Box box{static_cast<int16_t>(U16(start + 2)), static_cast<int16_t>(U16(start + 4)),
                  static_cast<int16_t>(U16(start + 6)), static_cast<int16_t>(U16(start + 8))};
    const int32_t width = box.XMax - box.XMin;
    const int32_t height = box.YMax - box.YMin;
    if (width < 0 || height < 0 || width > kMaxGlyphLines * mLineHeight || height > kMaxGlyphLines * mLineHeight) {
        return Fail(fmt::format("glyph {}'s box of {} x {} units does not fit {} lines of {}", glyph, width, height,
                                kMaxGlyphLines, mLineHeight));
    }
    const auto contours = static_cast<int16_t>(U16(start));
    if (contours > 0) {
        if (!CheckSimpleGlyph(glyph, start, end, contours, box, vertices)) {
            return Fail(fmt::format("glyph {}'s outline runs past its {} bytes", glyph, end - start));
        }
    } else if (contours == -1) {
        if (depth >= kMaxComponentDepth) {
            return Fail(fmt::format("glyph {} nests components more than {} deep", glyph, kMaxComponentDepth));
        }
        mGlyphState[glyph] = 1;
        uint64_t at = start + 10;
        bool more = true;
        while (more) {
            if (at + 4 > end) {
                return Fail(fmt::format("glyph {}'s components run past its {} bytes", glyph, end - start));
            }
            const uint16_t flags = U16(at);
            const uint16_t component = U16(at + 2);
            // Components placed by matching points are not read.
            if ((flags & 0x0002) == 0) {
                return Fail(fmt::format("glyph {} places a component by points", glyph));
            }
            at += 4 + ((flags & 0x0001) != 0 ? 4 : 2);
            at += (flags & 0x0008) != 0 ? 2 : (flags & 0x0040) != 0 ? 4 : (flags & 0x0080) != 0 ? 8 : 0;
            if (at > end) {
                return Fail(fmt::format("glyph {}'s components run past its {} bytes", glyph, end - start));
            }
            if (component >= mGlyphCount) {
                return Fail(fmt::format("glyph {} names component {} of {}", glyph, component, mGlyphCount));
            }
            uint32_t componentVertices = 0;
            if (!CheckGlyph(component, depth + 1, componentVertices)) {
                return false;
            }
            vertices += componentVertices;
            if (vertices > kMaxOutlineVertices) {
                return Fail(fmt::format("glyph {}'s components hold more than {} points", glyph, kMaxOutlineVertices));
            }
            more = (flags & 0x0020) != 0;
        }
    } else if (contours < -1) {
        return Fail(fmt::format("glyph {} has {} contours", glyph, contours));
    }
    mGlyphState[glyph] = vertices + 2;
    return true;
}

// Walks the outline as the reader does: contour ends, instructions, one flag
// byte per point (or a repeat count after a flag with bit 3), then each
// point's x and y, one byte or two or none as its flag says, each a step
// from the point before.
bool TrueTypeCheck::CheckSimpleGlyph(uint32_t glyph, uint64_t start, uint64_t end, int16_t contours, const Box& box,
                                     uint32_t& vertices) {
    uint64_t at = start + 10;
    if (at + 2 * uint64_t(contours) + 2 > end) {
        return false;
    }
    mContourEnds.clear();
    for (int i = 0; i < contours; i++) {
        const uint16_t last = U16(at + 2 * i);
        // The reader starts a contour when it reaches the previous end.
        if (i > 0 && last <= mContourEnds.back()) {
            return Fail("contour ends out of order");
        }
        mContourEnds.push_back(last);
    }
    const uint32_t points = uint32_t{mContourEnds.back()} + 1;
    at += 2 * uint64_t(contours);
    at += 2 + uint64_t{U16(at)};
    mFlags.clear();
    while (mFlags.size() < points) {
        if (at >= end) {
            return false;
        }
        const uint8_t flag = mData[at++];
        uint32_t repeat = 0;
        if ((flag & 0x08) != 0) {
            if (at >= end) {
                return false;
            }
            repeat = mData[at++];
        }
        mFlags.insert(mFlags.end(), std::min<uint64_t>(1 + repeat, points - mFlags.size()), flag);
    }
    // x steps: a byte with its sign in bit 4 (bit 1 set), or two bytes unless
    // bit 4 says the point repeats the last x; y likewise with bits 2 and 5.
    // The reader keeps the sum of the steps and stores each point's as 16 bits.
    const auto readCoordinates = [&](uint8_t shortBit, uint8_t sameOrPositiveBit) {
        mY.clear();
        int32_t value = 0;
        for (const uint8_t flag : mFlags) {
            if ((flag & shortBit) != 0) {
                if (at >= end) {
                    return false;
                }
                const int32_t step = mData[at++];
                value += (flag & sameOrPositiveBit) != 0 ? step : -step;
            } else if ((flag & sameOrPositiveBit) == 0) {
                if (at + 2 > end) {
                    return false;
                }
                value += static_cast<int16_t>(U16(at));
                at += 2;
            }
            mY.push_back(static_cast<int16_t>(value));
        }
        return true;
    };
    // The x values are read to reach the y values; only those are kept.
    if (!readCoordinates(0x02, 0x10) || !readCoordinates(0x04, 0x20)) {
        return false;
    }
    if (box.YMax <= 0 && OutlineRisesAbove(contours, box.YMax)) {
        return Fail(fmt::format("glyph {}'s outline rises above its box, which ends at or below the baseline", glyph));
    }
    vertices = points + 2 * uint32_t(contours);
    return true;
}

// The atlas gives each glyph a bitmap the size of its box and rasterizes the
// outline into it. Outlines may leave their box (the icon font's curves pass
// their boxes by a few units), and the rasterizer clamps what reaches above
// the bitmap's first row, except when that row is pixel row 0: for a box
// whose top is at or below the baseline. There, a part of the outline above
// the box is an edge list it takes for broken, and it stops the process; so
// such an outline must keep below its box's top: every on-curve point, every
// point implied between two control points in a row, and the top of each
// curve. Coordinates are doubled so that implied points are whole numbers.
bool TrueTypeCheck::OutlineRisesAbove(int16_t contours, int32_t top) {
    const int64_t limit = 2 * int64_t{top};
    // The top of the quadratic curve from a to b pulled by c: where it turns,
    // (ab - c^2)/(a - 2c + b), if it turns between its ends.
    const auto curveRises = [limit](int64_t a, int64_t c, int64_t b) {
        if (a > limit || b > limit) {
            return true;
        }
        if (c <= a || c <= b) {
            return false;
        }
        const int64_t denominator = a - 2 * c + b;
        return a * b - c * c < limit * denominator;
    };
    uint32_t first = 0;
    for (int contour = 0; contour < contours; contour++) {
        const uint32_t last = mContourEnds[contour];
        const uint32_t count = last - first + 1;
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t point = first + i;
            const int64_t y = 2 * int64_t{mY[point]};
            if ((mFlags[point] & 0x01) != 0) {
                if (y > limit) {
                    return true;
                }
                continue;
            }
            // The curve's ends: the on-curve neighbours, or the points
            // implied halfway to control neighbours.
            const auto curveEnd = [&](uint32_t neighbour) {
                return (mFlags[neighbour] & 0x01) != 0 ? 2 * int64_t{mY[neighbour]} : mY[neighbour] + y / 2;
            };
            if (curveRises(curveEnd(first + (i + count - 1) % count), y, curveEnd(first + (i + 1) % count))) {
                return true;
            }
        }
        first = last + 1;
    }
    return false;
}

} // namespace Vorn
