/*
 * Builds a list of broken fonts out of one intact TrueType font. Make hands a fresh copy of the
 * font to each edit, wrapped in FontBytes, which finds tables through their directory records and
 * reads and writes big-endian fields. The result is kept when its bytes differ from the input.
 * Truncated variants skip this and are cut straight from the input string. The accessors do no
 * bounds checks, so the input has to be a well-formed font that holds the tables the edits look
 * up. Edits overwrite bytes in place and never change the length.
 */
#pragma once

// Damaged variants of a real TrueType font, each a way the atlas's reader
// would be led past the file: cut lengths, tables moved or grown past the
// end or missing, character maps, glyph locations, outlines and metrics
// pointing outside their tables, and counts that disagree.

#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace DamagedFonts {

struct Variant {
    std::string Name;
    // The whole font file, not just the damaged part; empty for the cut to 0 bytes.
    std::string Bytes;
};

// A font's bytes with its table directory read, for editing in place.
class FontBytes {
public:
    // The directory starts after a 12-byte header whose table count is at byte 4, and each record
    // takes 16 bytes: tag, checksum, offset, length. Record 2 is therefore at 12 + 16 * 2 = 44.
    // Tags are read here once, so a tag overwritten later is still found under its old name.
    explicit FontBytes(std::string bytes) : mBytes(std::move(bytes)) {
        const uint16_t tables = U16(4);
        for (uint16_t i = 0; i < tables; i++) {
            const uint32_t record = 12 + 16 * i;
            mRecords[mBytes.substr(record, 4)] = record;
        }
    }

    uint16_t U16(uint64_t at) const {
        // The cast to uint8_t keeps bytes of 0x80 and above from being sign-extended. The bytes
        // 0x01 0xF4 give 0x01F4 = 500.
        return static_cast<uint16_t>((static_cast<uint8_t>(mBytes[at]) << 8) | static_cast<uint8_t>(mBytes[at + 1]));
    }
    // The high half is widened to unsigned before the shift, since a uint16_t would be promoted to
    // int and its top bit shifted into the sign.
    uint32_t U32(uint64_t at) const { return (uint32_t{U16(at)} << 16) | U16(at + 2); }
    void SetU16(uint64_t at, uint16_t value) {
        mBytes[at] = static_cast<char>(value >> 8);
        mBytes[at + 1] = static_cast<char>(value);
    }
    void SetU32(uint64_t at, uint32_t value) {
        SetU16(at, static_cast<uint16_t>(value >> 16));
        SetU16(at + 2, static_cast<uint16_t>(value));
    }

    bool Has(const std::string& tag) const { return mRecords.count(tag) != 0; }
    // Throws std::out_of_range for a tag the font lacks; Has asks without throwing.
    uint32_t Record(const std::string& tag) const { return mRecords.at(tag); }
    // Read from the directory on each call, so once an edit has moved a table, the accessors built
    // on this follow the new offset.
    uint32_t Offset(const std::string& tag) const { return U32(Record(tag) + 8); }
    uint32_t Length(const std::string& tag) const { return U32(Record(tag) + 12); }
    uint16_t Glyphs() const { return U16(Offset("maxp") + 4); }
    // Byte 50 of head gives the width of loca's entries: 1 means 4 bytes, and other values are
    // taken here as 2 bytes.
    bool LongLocations() const { return U16(Offset("head") + 50) == 1; }
    // Where glyph `glyph`'s entry of loca is.
    uint64_t Location(uint32_t glyph) const { return Offset("loca") + glyph * (LongLocations() ? 4 : 2); }
    uint64_t GlyphStart(uint32_t glyph) const {
        // Short entries store half the offset, so an entry of 150 means byte 300 of glyf.
        return Offset("glyf") + (LongLocations() ? U32(Location(glyph)) : uint64_t{U16(Location(glyph))} * 2);
    }
    // The first glyph with an outline, simple or made of components; the
    // glyph count when there is none.
    uint32_t FirstGlyph(bool composite) const {
        for (uint32_t glyph = 0; glyph < Glyphs(); glyph++) {
            const uint64_t start = GlyphStart(glyph);
            // Equal neighbouring starts mean a glyph without outline data, whose contour count
            // must not be read because it would belong to the next glyph. Looking at glyph + 1 is
            // fine for the last glyph too, as loca has one entry more than there are glyphs. A
            // negative contour count marks a glyph made of components.
            if (start != GlyphStart(glyph + 1) && (static_cast<int16_t>(U16(start)) < 0) == composite) {
                return glyph;
            }
        }
        return Glyphs();
    }
    // Points every Unicode encoding at the first format-4 character map.
    void UseFormat4() {
        // The encoding count is at byte 2 of cmap. Encoding records start at byte 4 and take 8
        // bytes, with the subtable's offset in their last four, hence 8 + 8 * i. Those offsets
        // count from the start of cmap.
        const uint32_t cmap = Offset("cmap");
        uint32_t format4 = 0;
        for (uint32_t i = 0; i < U16(cmap + 2); i++) {
            if (U16(cmap + U32(cmap + 8 + 8 * i)) == 4) {
                format4 = U32(cmap + 8 + 8 * i);
            }
        }
        for (uint32_t i = 0; i < U16(cmap + 2); i++) {
            SetU32(cmap + 8 + 8 * i, format4);
        }
    }
    // Follows the first encoding, so call UseFormat4 before it; until then that encoding may lead
    // to a map of another format.
    uint64_t Format4() const { return Offset("cmap") + U32(Offset("cmap") + 8); }
    // Sets a glyph's box: x and y from, x and y to.
    void SetBox(uint32_t glyph, int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax) {
        // Skips the 2-byte contour count that comes before the box.
        uint64_t at = GlyphStart(glyph) + 2;
        for (const int16_t value : {xMin, yMin, xMax, yMax}) {
            SetU16(at, static_cast<uint16_t>(value));
            at += 2;
        }
    }
    // Turns the first simple glyph into one arch, 100 units across, from feet
    // at y = -300 up to y = `peak`: on-curve points at its feet and a control
    // point at twice the peak's height above them, above the arch. False
    // when the glyph has too few bytes.
    bool MakeArch(int16_t peak, int16_t boxTop) {
        const uint32_t glyph = FirstGlyph(false);
        const uint64_t start = GlyphStart(glyph);
        // The glyph's first 14 bytes: one contour, four zeros where the box goes, 2 as the index
        // of the last point, and no instructions.
        constexpr uint16_t kArch[] = {1, 0, 0, 0, 0, 2, 0};
        // On the curve, off it, on it. With no other flag bits set, coordinates are stored as
        // 2-byte steps from the previous point, which is what kSteps supplies.
        constexpr uint8_t kFlags[] = {0x01, 0x00, 0x01};
        // A quadratic curve with level feet reaches half the height of its control point. For a
        // peak of -5 the rise is 2 * 295 = 590, so the control point is at y = 290 and the curve
        // tops out at -300 + 295 = -5.
        const int16_t rise = static_cast<int16_t>(2 * (peak + 300));
        const int16_t kSteps[] = {0, 50, 50, -300, rise, static_cast<int16_t>(-rise)};
        // 14 bytes of header, 3 flags and 6 steps of 2 bytes make 29. Giving up before the first
        // write leaves the font unchanged, so Make drops the variant.
        if (GlyphStart(glyph + 1) - start < 29) {
            return false;
        }
        for (size_t i = 0; i < std::size(kArch); i++) {
            SetU16(start + 2 * i, kArch[i]);
        }
        for (size_t i = 0; i < std::size(kFlags); i++) {
            mBytes[start + 14 + i] = static_cast<char>(kFlags[i]);
        }
        for (size_t i = 0; i < std::size(kSteps); i++) {
            SetU16(start + 17 + 2 * i, static_cast<uint16_t>(kSteps[i]));
        }
        // Comes after the header is written, which puts zeros over the box.
        SetBox(glyph, 0, -300, 100, boxTop);
        return true;
    }

    std::string mBytes;

private:
    // Tag to the byte position of its directory record, not of the table itself.
    std::map<std::string, uint32_t> mRecords;
};

inline std::vector<Variant> Make(const std::string& font) {
    std::vector<Variant> variants;
    const auto add = [&](std::string name, const auto& edit) {
        FontBytes bytes(font);
        edit(bytes);
        // An edit the font has nothing for (no composite glyphs, no format-12 map) is left out.
        if (bytes.mBytes != font) {
            variants.push_back({std::move(name), std::move(bytes.mBytes)});
        }
    };
    for (const size_t length :
         {size_t{0}, size_t{11}, size_t{12}, size_t{100}, size_t{4096}, font.size() / 2, font.size() - 1}) {
        variants.push_back({"cut to " + std::to_string(length) + " bytes", font.substr(0, length)});
    }
    // The records alone would take 12 + 16 * 4000 = 64012 bytes.
    add("directory of 4000 tables", [](FontBytes& f) { f.SetU16(4, 4000); });
    for (const char* tag : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp"}) {
        const std::string name = tag;
        // Two bytes of the table are left inside the file, so a check of the offset alone lets it
        // through.
        add(name + " moved past the end", [&](FontBytes& f) { f.SetU32(f.Record(name) + 8, f.mBytes.size() - 2); });
        // In 32-bit arithmetic, adding 16 or more to this offset wraps round to a small number
        // that looks valid.
        add(name + " at 0xFFFFFFF0", [&](FontBytes& f) { f.SetU32(f.Record(name) + 8, 0xFFFFFFF0); });
        add(name + " grown past the end", [&](FontBytes& f) { f.SetU32(f.Record(name) + 12, f.mBytes.size()); });
        // Only the tag changes, "glyf" to "gly_"; the table's data stays where it was.
        add(name + " missing", [&](FontBytes& f) { f.mBytes[f.Record(name) + 3] = '_'; });
        add(name + " shrunk to 4 bytes", [&](FontBytes& f) { f.SetU32(f.Record(name) + 12, 4); });
    }
    add("cmap encodings past cmap", [](FontBytes& f) {
        const uint32_t cmap = f.Offset("cmap");
        for (uint32_t i = 0; i < f.U16(cmap + 2); i++) {
            f.SetU32(cmap + 8 + 8 * i, f.Length("cmap") + 64);
        }
    });
    add("cmap of 30000 encodings", [](FontBytes& f) { f.SetU16(f.Offset("cmap") + 2, 30000); });
    add("cmap format 4 of 30000 segments", [](FontBytes& f) {
        f.UseFormat4();
        // The field holds twice the segment count.
        f.SetU16(f.Format4() + 6, 60000);
    });
    add("cmap format 4 search range doubled", [](FontBytes& f) {
        f.UseFormat4();
        // The search range is twice the largest power of two that fits the segment count. With 20
        // segments it is 32, and doubled to 64 it reaches past the 40 bytes of the end codes.
        f.SetU16(f.Format4() + 8, f.U16(f.Format4() + 8) * 2);
    });
    add("cmap format 4 glyph array past cmap", [](FontBytes& f) {
        f.UseFormat4();
        const uint64_t segments = f.U16(f.Format4() + 6) / 2;
        // The format's arrays hold 2 bytes per segment: end codes from byte 14, 2 bytes of
        // padding, start codes, deltas, then range offsets at 16 + 6 * segments. A range offset
        // counts from its own position, so this one points 65520 bytes further on.
        f.SetU16(f.Format4() + 16 + 6 * segments, 0xFFF0);
    });
    add("cmap format 4 glyph past the glyph count", [](FontBytes& f) {
        f.UseFormat4();
        const uint64_t segments = f.U16(f.Format4() + 6) / 2;
        // The first segment maps by delta: move it to the top of the glyph range.
        f.SetU16(f.Format4() + 16 + 6 * segments, 0);
        // The delta is added to the character code modulo 65536, so code 0x20 becomes glyph 0xF020
        // = 61472.
        f.SetU16(f.Format4() + 16 + 4 * segments, 0xF000);
    });
    add("cmap format 12 of a million groups", [](FontBytes& f) {
        const uint32_t cmap = f.Offset("cmap");
        for (uint32_t i = 0; i < f.U16(cmap + 2); i++) {
            const uint64_t subtable = cmap + f.U32(cmap + 8 + 8 * i);
            if (f.U16(subtable) == 12) {
                f.SetU32(subtable + 12, 1000000);
            }
        }
    });
    add("cmap format 2", [](FontBytes& f) {
        f.UseFormat4();
        f.SetU16(f.Format4(), 2);
    });
    add("loca entry past glyf", [](FontBytes& f) {
        const uint32_t glyph = f.Glyphs() / 2;
        if (f.LongLocations()) {
            f.SetU32(f.Location(glyph), f.Length("glyf") + 64);
        } else {
            f.SetU16(f.Location(glyph), static_cast<uint16_t>((f.Length("glyf") + 64) / 2));
        }
    });
    add("loca entries in reverse", [](FontBytes& f) {
        const uint32_t glyph = f.FirstGlyph(false);
        if (f.LongLocations()) {
            // The glyph now ends 2 bytes before it starts, so an unsigned length wraps to a huge
            // value. The short format below subtracts 1 for the same 2 bytes.
            f.SetU32(f.Location(glyph + 1), f.U32(f.Location(glyph)) - 2);
        } else {
            f.SetU16(f.Location(glyph + 1), f.U16(f.Location(glyph)) - 1);
        }
    });
    add("loca format 2", [](FontBytes& f) { f.SetU16(f.Offset("head") + 50, 2); });
    add("loca format switched", [](FontBytes& f) { f.SetU16(f.Offset("head") + 50, f.LongLocations() ? 0 : 1); });
    add("maxp counting 65535 glyphs", [](FontBytes& f) { f.SetU16(f.Offset("maxp") + 4, 65535); });
    add("maxp counting no glyphs", [](FontBytes& f) { f.SetU16(f.Offset("maxp") + 4, 0); });
    add("no horizontal metrics", [](FontBytes& f) { f.SetU16(f.Offset("hhea") + 34, 0); });
    add("more horizontal metrics than glyphs", [](FontBytes& f) { f.SetU16(f.Offset("hhea") + 34, f.Glyphs() + 1); });
    // A metric takes 4 bytes, so the last one loses its second half, the side bearing.
    add("hmtx shorter than its metrics",
        [](FontBytes& f) { f.SetU32(f.Record("hmtx") + 12, 4 * f.U16(f.Offset("hhea") + 34) - 2); });
    // Makes the descender equal to the ascender, so their difference, a divisor when scaling to a
    // pixel height, is 0.
    add("line height of 0", [](FontBytes& f) { f.SetU16(f.Offset("hhea") + 6, f.U16(f.Offset("hhea") + 4)); });
    add("outline of 32767 contours", [](FontBytes& f) { f.SetU16(f.GlyphStart(f.FirstGlyph(false)), 0x7FFF); });
    add("outline with 65535 instruction bytes", [](FontBytes& f) {
        const uint64_t start = f.GlyphStart(f.FirstGlyph(false));
        const int16_t contours = static_cast<int16_t>(f.U16(start));
        // The instruction length follows the contours' end points, which start at byte 10 and take
        // 2 bytes each.
        f.SetU16(start + 10 + 2 * contours, 0xFFFF);
    });
    add("outline of 65536 points", [](FontBytes& f) {
        const uint64_t start = f.GlyphStart(f.FirstGlyph(false));
        const int16_t contours = static_cast<int16_t>(f.U16(start));
        // The last end point is the index of the last point, so the count is one more: 65536,
        // which is 0 in 16 bits.
        f.SetU16(start + 10 + 2 * (contours - 1), 0xFFFF);
    });
    add("outline contours out of order", [](FontBytes& f) {
        for (uint32_t glyph = 0; glyph < f.Glyphs(); glyph++) {
            const uint64_t start = f.GlyphStart(glyph);
            if (start != f.GlyphStart(glyph + 1) && static_cast<int16_t>(f.U16(start)) >= 2) {
                // End points have to rise from contour to contour. This needs two contours, so it
                // searches for its own glyph instead of using FirstGlyph.
                f.SetU16(start + 10, f.U16(start + 12) + 1);
                return;
            }
        }
    });
    add("glyph box inside out", [](FontBytes& f) {
        const uint64_t start = f.GlyphStart(f.FirstGlyph(false));
        f.SetU16(start + 6, f.U16(start + 2) - 100);
    });
    add("glyph box 100 lines wide", [](FontBytes& f) {
        const uint64_t start = f.GlyphStart(f.FirstGlyph(false));
        f.SetU16(start + 2, 0x8000);
        f.SetU16(start + 6, 0x7FFF);
        f.SetU16(f.Offset("hhea") + 4, 300);
        f.SetU16(f.Offset("hhea") + 6, 0);
    });
    // The atlas rasterizes each glyph into a bitmap the size of its box; an
    // outline that rises above a box ending at or below the baseline stops
    // the rasterizer.
    add("outline above its box, which ends on the baseline",
        [](FontBytes& f) { f.SetBox(f.FirstGlyph(false), -4000, -4000, 4000, 0); });
    add("outline above its box, which ends below the baseline",
        [](FontBytes& f) { f.SetBox(f.FirstGlyph(false), -4000, -4000, 4000, -1); });
    // The curve peaks at -5, above the box's top of -10, while its end points at -300 lie inside
    // the box.
    add("curve over the top of its box, which ends below the baseline", [](FontBytes& f) { f.MakeArch(-5, -10); });
    add("component above its glyph's box, which ends on the baseline", [](FontBytes& f) {
        if (f.FirstGlyph(true) != f.Glyphs()) {
            f.SetBox(f.FirstGlyph(true), -4000, -4000, 4000, 0);
        }
    });
    add("outline of -2 contours", [](FontBytes& f) { f.SetU16(f.GlyphStart(f.FirstGlyph(false)), 0xFFFE); });
    add("component that contains itself", [](FontBytes& f) {
        if (f.FirstGlyph(true) == f.Glyphs()) {
            return;
        }
        const uint32_t glyph = f.FirstGlyph(true);
        // A component starts at byte 10 with its flags, followed by its glyph index at byte 12. A
        // reader that follows components without a depth limit would recurse without end.
        f.SetU16(f.GlyphStart(glyph) + 12, static_cast<uint16_t>(glyph));
    });
    add("component past the glyph count", [](FontBytes& f) {
        if (f.FirstGlyph(true) == f.Glyphs()) {
            return;
        }
        // The count itself is the lowest index that is out of range.
        f.SetU16(f.GlyphStart(f.FirstGlyph(true)) + 12, f.Glyphs());
    });
    add("component placed by points", [](FontBytes& f) {
        if (f.FirstGlyph(true) == f.Glyphs()) {
            return;
        }
        const uint64_t start = f.GlyphStart(f.FirstGlyph(true));
        // Clearing this bit turns the component's two arguments from x and y offsets into point
        // numbers to be matched.
        f.SetU16(start + 10, f.U16(start + 10) & ~0x0002);
    });
    add("components running on", [](FontBytes& f) {
        if (f.FirstGlyph(true) == f.Glyphs()) {
            return;
        }
        const uint64_t start = f.GlyphStart(f.FirstGlyph(true));
        uint64_t at = start + 10;
        // Every component says another follows, to the end of the glyph and past it.
        for (int i = 0; i < 64 && at + 4 < f.mBytes.size(); i++) {
            const uint16_t flags = f.U16(at) | 0x0020;
            f.SetU16(at, flags);
            // Steps over one component: flags and index, arguments as words or bytes, then a
            // scale, two scales or a 2x2 matrix. Flags of 0x0023 give 4 + 4 + 0 = 8 bytes.
            at += 4 + ((flags & 1) != 0 ? 4 : 2) +
                  ((flags & 8) != 0      ? 2
                   : (flags & 0x40) != 0 ? 4
                   : (flags & 0x80) != 0 ? 8
                                         : 0);
        }
    });
    return variants;
}

} // namespace DamagedFonts
