/*
 * Turns the symbolic N64 graphics names found in display list XML into the numbers behind them.
 * Single names go through one linear search over small constant tables, each caller supplying the
 * number to give back when nothing matches. Matrix parameters are split at bars and combined, and
 * render modes come from a hash map. Geometry and other mode flags are not looked up here: their
 * whole tables are handed out for the caller to walk. An unknown name is never reported, it just
 * yields the fallback.
 */
#include "fast/resource/DisplayListXMLNames.h"

#include <cstring>
#include <string_view>

#include "vorn/fast/resource/DisplayListXML.h"

namespace Fast {

// The build lists "G_RM_ZB_OPA_SURF" and "G_RM_ZB_OPA_SURF2" twice with the
// same values; a map keeps one of each.
std::unordered_map<std::string, uint32_t> renderModes = {
    {"G_RM_NOOP", 0x00000000},
    {"G_RM_ZB_OPA_SURF", 0x00442230},
    {"G_RM_AA_ZB_OPA_SURF", 0x00442078},
    {"G_RM_AA_ZB_OPA_DECAL", 0x00442D58},
    {"G_RM_AA_ZB_OPA_INTER", 0x00442478},
    {"G_RM_AA_ZB_TEX_EDGE", 0x00443078},
    {"G_RM_AA_ZB_XLU_SURF", 0x004049D8},
    {"G_RM_AA_ZB_XLU_DECAL", 0x00404DD8},
    {"G_RM_AA_ZB_XLU_INTER", 0x004045D8},
    {"G_RM_FOG_SHADE_A", 0xC8000000},
    {"G_RM_FOG_PRIM_A", 0xC4000000},
    {"G_RM_PASS", 0x0C080000},
    {"G_RM_ADD", 0x04484340},
    {"G_RM_ZB_OPA_DECAL", 0x00442E10},
    {"G_RM_ZB_XLU_SURF", 0x00404A50},
    {"G_RM_ZB_XLU_DECAL", 0x00404E50},
    {"G_RM_OPA_SURF", 0x0C084000},
    {"G_RM_ZB_CLD_SURF", 0x00404B50},
    {"G_RM_ZB_OPA_SURF2", 0x00112230},
    {"G_RM_AA_ZB_OPA_SURF2", 0x00112078},
    {"G_RM_AA_ZB_OPA_DECAL2", 0x00112D58},
    {"G_RM_AA_ZB_OPA_INTER2", 0x00112478},
    {"G_RM_AA_ZB_TEX_EDGE2", 0x00113078},
    {"G_RM_AA_ZB_XLU_SURF2", 0x001049D8},
    {"G_RM_AA_ZB_XLU_DECAL2", 0x00104DD8},
    {"G_RM_AA_ZB_XLU_INTER2", 0x001045D8},
    {"G_RM_ADD2", 0x01124340},
    {"G_RM_ZB_OPA_DECAL2", 0x00112E10},
    {"G_RM_ZB_XLU_SURF2", 0x00104A50},
    {"G_RM_ZB_XLU_DECAL2", 0x00104E50},
    {"G_RM_ZB_CLD_SURF2", 0x00104B50},
};

namespace {

// Views over string literals keep the tables constexpr, so they are usable before any dynamic
// initialisation has run, which renderModes is not.
struct XmlNamedValue {
    std::string_view name;
    uint32_t value;
};

// Matching is exact and case-sensitive, with no trimming, and the first matching entry wins. The
// array reference lets N be deduced, so a table can gain rows without a count to update.
template <size_t N> uint32_t XmlLookUp(const XmlNamedValue (&table)[N], const char* name, uint32_t otherwise) {
    // Building a string_view from a null pointer is undefined, so a null name must leave before
    // the key is made.
    if (name == nullptr) {
        return otherwise;
    }
    const std::string_view key(name);
    for (const XmlNamedValue& entry : table) {
        if (entry.name == key) {
            return entry.value;
        }
    }
    return otherwise;
}

// Numbers repeat because the meaning depends on the combiner slot: G_CCMUX_1, G_CCMUX_CENTER and
// G_CCMUX_SCALE are all 6. G_CCMUX_0 is 31, all ones, so it stays all ones when cut to a narrower
// field: 15 in four bits, 7 in three.
constexpr XmlNamedValue kXmlCombineInputs[] = {
    {"G_CCMUX_COMBINED", 0},
    {"G_CCMUX_TEXEL0", 1},
    {"G_CCMUX_TEXEL1", 2},
    {"G_CCMUX_PRIMITIVE", 3},
    {"G_CCMUX_SHADE", 4},
    {"G_CCMUX_ENVIRONMENT", 5},
    {"G_CCMUX_1", 6},
    {"G_CCMUX_NOISE", 7},
    {"G_CCMUX_0", 31},
    {"G_CCMUX_CENTER", 6},
    {"G_CCMUX_K4", 7},
    {"G_CCMUX_SCALE", 6},
    {"G_CCMUX_COMBINED_ALPHA", 7},
    {"G_CCMUX_TEXEL0_ALPHA", 8},
    {"G_CCMUX_TEXEL1_ALPHA", 9},
    {"G_CCMUX_PRIMITIVE_ALPHA", 10},
    {"G_CCMUX_SHADE_ALPHA", 11},
    {"G_CCMUX_ENV_ALPHA", 12},
    {"G_CCMUX_LOD_FRACTION", 13},
    {"G_CCMUX_PRIM_LOD_FRAC", 14},
    {"G_CCMUX_K5", 15},
    {"G_ACMUX_COMBINED", 0},
    {"G_ACMUX_TEXEL0", 1},
    {"G_ACMUX_TEXEL1", 2},
    {"G_ACMUX_PRIMITIVE", 3},
    {"G_ACMUX_SHADE", 4},
    {"G_ACMUX_ENVIRONMENT", 5},
    {"G_ACMUX_1", 6},
    {"G_ACMUX_0", 7},
    {"G_ACMUX_LOD_FRACTION", 0},
    {"G_ACMUX_PRIM_LOD_FRAC", 6},
};

// G_IM_FMT_RGBA has no row because its value, 0, is what ImageFormat falls back to.
constexpr XmlNamedValue kXmlImageFormats[] = {
    {"G_IM_FMT_I", 4},
    {"G_IM_FMT_IA", 3},
    {"G_IM_FMT_CI", 2},
    {"G_IM_FMT_YUV", 1},
};

// The load block names give the texel size used for the load, not that of the image, so the 8b one
// is 2, like 16b.
constexpr XmlNamedValue kXmlImageSizes[] = {
    {"G_IM_SIZ_4b", 0},
    {"G_IM_SIZ_8b", 1},
    {"G_IM_SIZ_DD", 1},
    {"G_IM_SIZ_16b", 2},
    {"G_IM_SIZ_16b_LOAD_BLOCK", 2},
    {"G_IM_SIZ_8b_LOAD_BLOCK", 2},
};

constexpr XmlNamedValue kXmlWraps[] = {{"G_TX_MIRROR", 1}, {"G_TX_CLAMP", 2}};

constexpr XmlNamedValue kXmlMatrixParams[] = {
    {"G_MTX_PUSH", 1}, {"G_MTX_NOPUSH", 0},    {"G_MTX_LOAD", 2},
    {"G_MTX_MUL", 0},  {"G_MTX_MODELVIEW", 0}, {"G_MTX_PROJECTION", 4},
};

// These values already sit in bits 14 and 15 (0x8000 is 2 << 14), so they need no further shift.
constexpr XmlNamedValue kXmlTextureLuts[] = {{"G_TT_NONE", 0}, {"G_TT_RGBA16", 0x8000}, {"G_TT_IA16", 0xC000}};

// G_CULL_BOTH is the union of the two cull bits, 0x200 | 0x400 = 0x600, so the entries are not all
// independent bits.
constexpr DisplayListXMLNames::Flag kXmlGeometryModeFlags[] = {
    {"G_ZBUFFER", 0x1},
    {"G_SHADE", 0x4},
    {"G_CULL_FRONT", 0x200},
    {"G_CULL_BACK", 0x400},
    {"G_CULL_BOTH", 0x600},
    {"G_FOG", 0x10000},
    {"G_LIGHTING", 0x20000},
    {"G_TEXTURE_GEN", 0x40000},
    {"G_TEXTURE_GEN_LINEAR", 0x80000},
    {"G_SHADING_SMOOTH", 0x200000},
    {"G_CLIPPING", 0x800000},
};

// The names that select a field's zero value ("G_AD_PATTERN", "G_CYC_1CYCLE"
// and the like) add nothing and need no entry.
constexpr DisplayListXMLNames::Flag kXmlOtherModeFlags[] = {
    {"G_AD_NOTPATTERN", 0x10},
    {"G_AD_DISABLE", 0x30},
    {"G_AD_NOISE", 0x20},
    {"G_CD_BAYER", 0x40},
    {"G_CD_NOISE", 0x80},
    {"G_CK_KEY", 0x100},
    {"G_TC_FILTCONV", 0xA00},
    {"G_TC_FILT", 0xC00},
    {"G_TF_AVERAGE", 0x3000},
    {"G_TF_BILERP", 0x2000},
    {"G_TL_LOD", 0x10000},
    {"G_TD_SHARPEN", 0x20000},
    {"G_TD_DETAIL", 0x40000},
    {"G_TP_PERSP", 0x80000},
    {"G_CYC_2CYCLE", 0x100000},
    {"G_CYC_COPY", 0x200000},
    {"G_CYC_FILL", 0x300000},
    {"G_PM_1PRIMITIVE", 0x800000},
    {"G_RM_FOG_SHADE_A", 0xC8000000},
    {"G_RM_FOG_PRIM_A", 0xC4000000},
    {"G_RM_PASS", 0x0C080000},
    {"G_ZS_PRIM", 0x4},
    {"G_RM_AA_ZB_OPA_SURF", 0x442078},
    {"G_RM_AA_ZB_OPA_SURF2", 0x112078},
    {"G_RM_AA_ZB_XLU_SURF", 0x4049D8},
    {"G_RM_AA_ZB_XLU_SURF2", 0x1049D8},
    {"G_RM_AA_ZB_OPA_DECAL", 0x442D58},
    {"G_RM_AA_ZB_OPA_DECAL2", 0x112D58},
    {"G_RM_AA_ZB_XLU_DECAL", 0x404DD8},
    {"G_RM_AA_ZB_XLU_DECAL2", 0x104DD8},
    {"G_RM_AA_ZB_OPA_INTER", 0x442478},
    {"G_RM_AA_ZB_OPA_INTER2", 0x112478},
    {"G_RM_AA_ZB_XLU_INTER", 0x4045D8},
    {"G_RM_AA_ZB_XLU_INTER2", 0x1045D8},
    {"G_RM_AA_ZB_XLU_LINE", 0x407858},
    {"G_RM_AA_ZB_XLU_LINE2", 0x107858},
    {"G_RM_AA_ZB_DEC_LINE", 0x407F58},
    {"G_RM_AA_ZB_DEC_LINE2", 0x107F58},
    {"G_RM_AA_ZB_TEX_EDGE", 0x443078},
    {"G_RM_AA_ZB_TEX_EDGE2", 0x113078},
    {"G_RM_AA_ZB_TEX_INTER", 0x443478},
    {"G_RM_AA_ZB_TEX_INTER2", 0x113478},
    {"G_RM_AA_ZB_SUB_SURF", 0x442278},
    {"G_RM_AA_ZB_SUB_SURF2", 0x112278},
    {"G_RM_AA_ZB_PCL_SURF", 0x40007B},
    {"G_RM_AA_ZB_PCL_SURF2", 0x10007B},
    {"G_RM_AA_ZB_OPA_TERR", 0x402078},
    {"G_RM_AA_ZB_OPA_TERR2", 0x102078},
    {"G_RM_AA_ZB_TEX_TERR", 0x403078},
    {"G_RM_AA_ZB_TEX_TERR2", 0x103078},
    {"G_RM_AA_ZB_SUB_TERR", 0x402278},
    {"G_RM_AA_ZB_SUB_TERR2", 0x102278},
};

} // namespace

// An unmatched or null name gives 6, the same number as G_CCMUX_1 and G_ACMUX_1, so the result
// cannot tell a caller that the lookup missed.
uint32_t ResourceFactoryDisplayList::GetCombineLERPValue(const char* name) {
    return XmlLookUp(kXmlCombineInputs, name, 6);
}

namespace DisplayListXMLNames {

uint32_t ImageFormat(const char* name) {
    return XmlLookUp(kXmlImageFormats, name, 0);
}

// The fallback is 3, the value of G_IM_SIZ_32b, which therefore needs no row. A null name gives 3
// as well.
uint32_t ImageSize(const char* name) {
    return XmlLookUp(kXmlImageSizes, name, 3);
}

// The whole string is compared as one name, without the splitting MatrixParam does. Anything other
// than mirror or clamp gives 0, plain wrapping.
uint32_t Wrap(const char* name) {
    return XmlLookUp(kXmlWraps, name, 0);
}

// ORs together the values of all names between bars: "G_MTX_PROJECTION | G_MTX_LOAD" gives 4 | 2 =
// 6. Names worth 0, such as G_MTX_MUL, and unknown names leave the result unchanged.
uint32_t MatrixParam(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    // A projection matrix is loaded only with two names at once
    // ("G_MTX_PROJECTION | G_MTX_LOAD"), as the SDK macro's argument is written.
    uint32_t value = 0;
    std::string_view rest(name);
    while (!rest.empty()) {
        const size_t bar = rest.find('|');
        std::string_view part = rest.substr(0, bar);
        // Without a bar, find returns npos: part is then the whole remainder and rest must be
        // emptied to end the loop. A bar at the very end is fine, since substr at the string's
        // length returns an empty view.
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        // Blanks around a bar would otherwise defeat the exact comparison below. Only the view
        // shrinks, the caller's text is untouched.
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) {
            part.remove_prefix(1);
        }
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) {
            part.remove_suffix(1);
        }
        for (const XmlNamedValue& entry : kXmlMatrixParams) {
            if (entry.name == part) {
                value |= entry.value;
            }
        }
    }
    return value;
}

uint32_t TextureLut(const char* name) {
    return XmlLookUp(kXmlTextureLuts, name, 0);
}

// A miss and G_RM_NOOP both give 0. The null check matters because find builds a std::string key
// from the pointer.
uint32_t RenderMode(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    // find, not operator[]: the table is shared by reader threads and never grows.
    const auto found = renderModes.find(name);
    return found != renderModes.end() ? found->second : 0;
}

std::span<const Flag> GeometryModeFlags() {
    return kXmlGeometryModeFlags;
}

// The flags cover both halves of the other mode setting, and their bits overlap: G_AD_NOTPATTERN
// is 0x10, a bit also set in G_RM_AA_ZB_OPA_SURF. A value alone does not show its half. The span
// refers to a static table, so it stays valid for the whole run.
std::span<const Flag> OtherModeFlags() {
    return kXmlOtherModeFlags;
}

} // namespace DisplayListXMLNames

} // namespace Fast
