#include "vorn/window/gui/TrueTypeCheck.h"

#include <algorithm>
#include <cmath>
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

// p / q rounded up, for q > 0.
int64_t CeilDiv(int64_t p, int64_t q) {
    return p >= 0 ? (p + q - 1) / q : -(-p / q);
}

} // namespace

void TrueTypeCheck::Extent::Add(const Extent& other) {
    if (other.Empty) {
        return;
    }
    if (Empty) {
        *this = other;
        return;
    }
    XMin = std::min(XMin, other.XMin);
    YMin = std::min(YMin, other.YMin);
    XMax = std::max(XMax, other.XMax);
    YMax = std::max(YMax, other.YMax);
    Top = std::max(Top, other.Top);
}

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
    mExtents.assign(mGlyphCount, Extent{});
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
    Extent extent;
    if (contours > 0) {
        if (!CheckSimpleGlyph(start, end, contours, vertices, extent)) {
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
            const uint64_t arguments = at + 4;
            at += 4 + ((flags & 0x0001) != 0 ? 4 : 2);
            at += (flags & 0x0008) != 0 ? 2 : (flags & 0x0040) != 0 ? 4 : (flags & 0x0080) != 0 ? 8 : 0;
            if (at > end) {
                return Fail(fmt::format("glyph {}'s components run past its {} bytes", glyph, end - start));
            }
            if (component >= mGlyphCount) {
                return Fail(fmt::format("glyph {} names component {} of {}", glyph, component, mGlyphCount));
            }
            uint32_t componentVertices = 0;
            if (!CheckGlyph(component, depth + 1, componentVertices) ||
                !PlaceComponent(glyph, component, flags, arguments, extent)) {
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
    // The atlas gives each glyph a bitmap the size of its box and rasterizes
    // the outline into it. Outlines may leave their box (the icon font's
    // curves pass theirs by a few units), and the rasterizer clamps what
    // reaches above the bitmap's first row, except when that row is pixel row
    // 0: for a box whose top is at or below the baseline. There, a part of the
    // outline above the box is an edge list it takes for broken, and it stops
    // the process.
    if (box.YMax <= 0 && !extent.Empty && extent.Top > box.YMax) {
        return Fail(fmt::format("glyph {}'s outline rises above its box, which ends at or below the baseline", glyph));
    }
    mExtents[glyph] = extent;
    mGlyphState[glyph] = vertices + 2;
    return true;
}

// Places a component as the reader does: its points moved by the offsets,
// or, with a scale or a 2 x 2 matrix, transformed in floating point and
// truncated to 16 bits. A moved outline moves its height exactly; a
// transformed one is bounded by its transformed points' box, a unit wider
// a side for the rounding. Points must stay in 16 bits, which the reader
// keeps them in.
bool TrueTypeCheck::PlaceComponent(uint32_t glyph, uint32_t component, uint16_t flags, uint64_t arguments,
                                   Extent& extent) {
    const Extent& placed = mExtents[component];
    if (placed.Empty) {
        return true;
    }
    const bool wordArguments = (flags & 0x0001) != 0;
    const int32_t dx = wordArguments ? static_cast<int16_t>(U16(arguments)) : static_cast<int8_t>(mData[arguments]);
    const int32_t dy =
        wordArguments ? static_cast<int16_t>(U16(arguments + 2)) : static_cast<int8_t>(mData[arguments + 1]);
    const uint64_t transform = arguments + (wordArguments ? 4 : 2);
    const auto f2dot14 = [this](uint64_t at) { return static_cast<int16_t>(U16(at)) / 16384.0; };
    double xx = 1, yx = 0, xy = 0, yy = 1;
    if ((flags & 0x0008) != 0) {
        xx = yy = f2dot14(transform);
    } else if ((flags & 0x0040) != 0) {
        xx = f2dot14(transform);
        yy = f2dot14(transform + 2);
    } else if ((flags & 0x0080) != 0) {
        xx = f2dot14(transform);
        yx = f2dot14(transform + 2);
        xy = f2dot14(transform + 4);
        yy = f2dot14(transform + 6);
    }
    Extent moved;
    moved.Empty = false;
    if ((flags & (0x0008 | 0x0040 | 0x0080)) == 0) {
        moved.XMin = placed.XMin + dx;
        moved.YMin = placed.YMin + dy;
        moved.XMax = placed.XMax + dx;
        moved.YMax = placed.YMax + dy;
        moved.Top = placed.Top + dy;
    } else {
        // The reader scales each transformed point by the length of the
        // matrix's rows as well.
        const double xScale = std::sqrt(xx * xx + yx * yx);
        const double yScale = std::sqrt(xy * xy + yy * yy);
        double xLow = INFINITY, yLow = INFINITY, xHigh = -INFINITY, yHigh = -INFINITY;
        for (const int32_t x : {placed.XMin, placed.XMax}) {
            for (const int32_t y : {placed.YMin, placed.YMax}) {
                const double newX = xScale * (xx * x + xy * y + dx);
                const double newY = yScale * (yx * x + yy * y + dy);
                xLow = std::min(xLow, newX);
                xHigh = std::max(xHigh, newX);
                yLow = std::min(yLow, newY);
                yHigh = std::max(yHigh, newY);
            }
        }
        moved.XMin = static_cast<int32_t>(std::floor(xLow)) - 1;
        moved.YMin = static_cast<int32_t>(std::floor(yLow)) - 1;
        moved.XMax = static_cast<int32_t>(std::ceil(xHigh)) + 1;
        moved.YMax = static_cast<int32_t>(std::ceil(yHigh)) + 1;
        moved.Top = moved.YMax;
    }
    if (moved.XMin < INT16_MIN || moved.YMin < INT16_MIN || moved.XMax > INT16_MAX || moved.YMax > INT16_MAX) {
        return Fail(fmt::format("glyph {} places component {} past 16-bit coordinates", glyph, component));
    }
    extent.Add(moved);
    return true;
}

// Walks the outline as the reader does: contour ends, instructions, one flag
// byte per point (or a repeat count after a flag with bit 3), then each
// point's x and y, one byte or two or none as its flag says, each a step
// from the point before.
bool TrueTypeCheck::CheckSimpleGlyph(uint64_t start, uint64_t end, int16_t contours, uint32_t& vertices,
                                     Extent& extent) {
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
    const auto readCoordinates = [&](std::vector<int16_t>& out, uint8_t shortBit, uint8_t sameOrPositiveBit) {
        out.clear();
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
            out.push_back(static_cast<int16_t>(value));
        }
        return true;
    };
    if (!readCoordinates(mX, 0x02, 0x10) || !readCoordinates(mY, 0x04, 0x20)) {
        return false;
    }
    const auto [xMin, xMax] = std::minmax_element(mX.begin(), mX.end());
    const auto [yMin, yMax] = std::minmax_element(mY.begin(), mY.end());
    extent = {false, *xMin, *yMin, *xMax, *yMax, OutlineTop(contours)};
    vertices = points + 2 * uint32_t(contours);
    return true;
}

// How high the outline reaches, rounded up: its on-curve points, the points
// implied halfway between two control points in a row, and the top of each
// curve. (The reader rounds implied points down to whole units, which only
// lowers its curves.) Coordinates are doubled so that implied points are
// whole numbers.
int32_t TrueTypeCheck::OutlineTop(int16_t contours) const {
    int64_t top = INT64_MIN;
    uint32_t first = 0;
    for (int contour = 0; contour < contours; contour++) {
        const uint32_t last = mContourEnds[contour];
        const uint32_t count = last - first + 1;
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t point = first + i;
            const int64_t y = 2 * int64_t{mY[point]};
            if ((mFlags[point] & 0x01) != 0) {
                top = std::max(top, y);
                continue;
            }
            // The curve from a to b pulled by this control point c: its ends
            // are the on-curve neighbours or the points implied halfway to
            // control neighbours. Where it turns, above both ends, its top is
            // (c^2 - ab)/(2c - a - b).
            const auto curveEnd = [&](uint32_t neighbour) {
                return (mFlags[neighbour] & 0x01) != 0 ? 2 * int64_t{mY[neighbour]} : mY[neighbour] + y / 2;
            };
            const int64_t a = curveEnd(first + (i + count - 1) % count);
            const int64_t b = curveEnd(first + (i + 1) % count);
            top = std::max({top, a, b});
            if (y > a && y > b) {
                top = std::max(top, CeilDiv(y * y - a * b, 2 * y - a - b));
            }
        }
        first = last + 1;
    }
    return static_cast<int32_t>(CeilDiv(top, 2));
}

} // namespace Vorn
