#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stack>

#include <spdlog/spdlog.h>

#include "fast/TileArea.h"
#include "fast/TrianglePair.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxRenderingAPI.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/fast/FrameLimits.h"

namespace Fast {

namespace {

constexpr size_t kTrianglesPerDraw = 256;

// Fields of the low other-mode word (render mode, alpha compare, depth source).
constexpr uint32_t kAlphaCompareMask = 0x3, kAlphaCompareThreshold = 0x1, kAlphaCompareDither = 0x3;
constexpr uint32_t kDepthSourcePrimitive = 0x4;
constexpr uint32_t kDepthCompare = 0x10, kDepthUpdate = 0x20;
constexpr uint32_t kDepthModeMask = 0xC00, kDepthModeDecal = 0xC00;
constexpr uint32_t kCoverageTimesAlpha = 0x1000;
// Blender fields of the low word, two bits each: the colour P and M, the
// alpha A and the factor B of each cycle's (P x A + M x B) / (A + B).
constexpr int kBlendCycle1P = 30, kBlendCycle1M = 22, kBlendCycle1B = 18;
constexpr int kBlendCycle2A = 24, kBlendCycle2M = 20, kBlendCycle2B = 16;
constexpr uint32_t kBlendColorMemory = 1, kBlendColorBlend = 2; // P and M
constexpr uint32_t kBlendAlphaZero = 3;                         // A
constexpr uint32_t kBlendOneMinusAlpha = 0;                     // B
// Fields of the high word.
constexpr uint32_t kCycleTypeMask = 0x300000, kCycleTwo = 0x100000;
constexpr uint32_t kTextureFilterMask = 0x3000;
constexpr uint32_t kTextureLod = 0x10000;

// Tile wrap bits.
constexpr uint8_t kTileMirror = 1, kTileClamp = 2;

// Numbered-input sources (combiner input values kept in shader_input_mapping).
enum : uint8_t {
    kSrcPrimitive = 3,
    kSrcShade = 4,
    kSrcEnvironment = 5,
    kSrcPrimLodFractionAlpha = 6,
    kSrcPrimitiveAlpha = 10,
    kSrcEnvironmentAlpha = 12,
    kSrcLodFraction = 13,
    kSrcPrimLodFraction = 14,
    kSrcKeyCenter = 20,
    kSrcKeyScale = 21,
    kSrcK4 = 22,
    kSrcK5 = 23,
};

constexpr int kMaxInputs = 7;

// A colour byte as a fraction of 255, divided once for every value rather
// than on every vertex.
const std::array<float, 256> kByteFractions = [] {
    std::array<float, 256> table{};
    for (int i = 0; i < 256; i++) {
        table[i] = static_cast<float>(i) / 255.0f;
    }
    return table;
}();

float Fraction(uint8_t value) {
    return kByteFractions[value];
}

uint32_t TwoBits(uint32_t word, int shift) {
    return (word >> shift) & 3;
}

using Float4 = float __attribute__((vector_size(16)));
// Culling and the vertex records read a vertex's x, y, z and w as one Float4.
static_assert(offsetof(LoadedVertex, w) == offsetof(LoadedVertex, x) + 3 * sizeof(float));

// A triangle whose vertices lie on the outside of one clip plane.
bool TriangleRejected(const LoadedVertex* const v[3]) {
    return (v[0]->clip_rej & v[1]->clip_rej & v[2]->clip_rej) != 0;
}

bool TriangleCulled(const RspState& rsp, const LoadedVertex* const v[3]) {
    // Microcode numbers past the tables read their cull bits as F3DEX2 does.
    const bool f3dFamily = gfx_get_target_ucode() <= ucode_f3dex_alt;
    const uint32_t front = f3dFamily ? 0x1000 : 0x200;
    const uint32_t back = f3dFamily ? 0x2000 : 0x400;
    const uint32_t mode = rsp.geometry_mode & (front | back);
    if (mode == 0) {
        return false;
    }
    if (mode == (front | back)) {
        return true;
    }
    // The six divides in two vector divides: each lane rounds as the scalar
    // divide does. The corners are read whole (x, y, z, w) and shuffled
    // (__builtin_shufflevector: GCC from 12 and clang both take it; lanes of
    // the second vector count on from 4).
    Float4 a, b, c;
    std::memcpy(&a, &v[0]->x, sizeof(a));
    std::memcpy(&b, &v[1]->x, sizeof(b));
    std::memcpy(&c, &v[2]->x, sizeof(c));
    const Float4 near = __builtin_shufflevector(a, b, 0, 1, 4, 5) / __builtin_shufflevector(a, b, 3, 3, 7, 7);
    const Float4 far = c / __builtin_shufflevector(c, c, 3, 3, 3, 3);
    const float xa = near[0], ya = near[1], xb = near[2], yb = near[3], xc = far[0], yc = far[1];
    float cross = (yc - yb) * (xa - xb) - (ya - yb) * (xc - xb);
    // A vertex behind the eye mirrors the projected winding.
    if ((v[0]->w < 0) ^ (v[1]->w < 0) ^ (v[2]->w < 0)) {
        cross = -cross;
    }
    if ((rsp.extra_geometry_mode & EX_INVERT_CULLING) != 0) {
        cross = -cross;
    }
    return mode == front ? cross <= 0 : cross >= 0;
}

bool SameArea(const XYWidthHeight& a, const XYWidthHeight& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// One texture as the triangle's coordinates address it.
struct TriangleTexture {
    const RdpTile* tile = nullptr;
    TextureArea area;
};

bool SameBits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Whether the memo was computed from the same values TextureAreaOf reads.
bool MemoMatches(const TextureAreaMemo& memo, const RdpTile& tile, const LoadedTexture& slot, bool sampled) {
    const RdpTile& was = memo.tile;
    return memo.valid && memo.sampled == sampled && was.siz == tile.siz && was.cms == tile.cms && was.cmt == tile.cmt &&
           was.masks == tile.masks && was.maskt == tile.maskt && was.line_size_bytes == tile.line_size_bytes &&
           SameBits(was.uls, tile.uls) && SameBits(was.ult, tile.ult) && SameBits(was.lrs, tile.lrs) &&
           SameBits(was.lrt, tile.lrt) && memo.origSizeBytes == slot.orig_size_bytes &&
           memo.sizeBytes == slot.size_bytes && memo.fullImageLineSizeBytes == slot.full_image_line_size_bytes &&
           memo.lineSizeBytes == slot.line_size_bytes &&
           SameBits(memo.hByteScale, slot.raw_tex_metadata.h_byte_scale) &&
           SameBits(memo.vPixelScale, slot.raw_tex_metadata.v_pixel_scale);
}

// The size of texture memory the tile's coordinates address, and the clamp
// flags of a sampled texture: an axis clamped at the tile's edge inside the
// texture is clamped by the shader, not the sampler.
void TextureAreaComputed(const RdpTile& tile, const LoadedTexture& slot, bool sampled, TextureArea& out) {
    out.cms = tile.cms;
    out.cmt = tile.cmt;
    out.clampS = false;
    out.clampT = false;

    uint64_t line = slot.line_size_bytes;
    uint64_t total;
    if ((line == slot.size_bytes && slot.full_image_line_size_bytes == slot.size_bytes) || line == 0) {
        // A block load: the tile's line tells the row length.
        line = tile.line_size_bytes;
        if (tile.siz == 3) {
            line *= 2;
        }
        line = std::max<uint64_t>(line, 1);
        total = slot.orig_size_bytes;
    } else {
        total = slot.size_bytes;
    }
    uint64_t height = total / line;
    uint64_t width = tile.siz == 0 ? line * 2 : tile.siz == 1 ? line : tile.siz == 2 ? line / 2 : line / 4;

    const uint64_t tw = TileSideTexels(tile.uls, tile.lrs);
    const uint64_t th = TileSideTexels(tile.ult, tile.lrt);
    const bool oversized = TextureOversized(width, height, tw, th, slot.raw_tex_metadata.h_byte_scale,
                                            slot.raw_tex_metadata.v_pixel_scale);
    if (tile.masks != 0 && tile.masks < 64) {
        const uint64_t wrap = uint64_t{1} << tile.masks;
        if (wrap >= tw && wrap < width) {
            width = wrap;
        }
    }
    if (tile.maskt != 0 && tile.maskt < 64) {
        const uint64_t wrap = uint64_t{1} << tile.maskt;
        if (wrap >= th && wrap < height) {
            height = wrap;
        }
    }
    if ((oversized || (tile.cms & kTileClamp) != 0) && tw != 0 && tw < width) {
        width = tw;
    }
    if ((oversized || (tile.cmt & kTileClamp) != 0) && th != 0 && th < height) {
        height = th;
    }
    if (sampled) {
        if ((out.cms & kTileClamp) != 0 && ((out.cms & kTileMirror) != 0 || width != tw)) {
            out.clampS = true;
            out.cms &= ~kTileClamp;
        }
        if ((out.cmt & kTileClamp) != 0 && ((out.cmt & kTileMirror) != 0 || height != th)) {
            out.clampT = true;
            out.cmt &= ~kTileClamp;
        }
    }
    // A tile sampled before anything was loaded has no texels; the
    // coordinates are divided by these sides, and a side of 0 would make them NaN.
    out.width = static_cast<float>(std::max<uint64_t>(width, 1));
    out.height = static_cast<float>(std::max<uint64_t>(height, 1));
    out.tw = static_cast<float>(tw);
    out.th = static_cast<float>(th);
}

// As computed, or as the memo holds it when the tile and its load are the
// ones it was computed from: the sizing divides in 64 bits.
void TextureAreaOf(const RdpState& rdp, uint8_t tileIndex, bool sampled, TriangleTexture& out, TextureAreaMemo& memo) {
    const RdpTile& tile = rdp.tiles[tileIndex];
    const LoadedTexture& slot = rdp.loaded_textures[tile.tmem_index & 1];
    out.tile = &tile;
    if (MemoMatches(memo, tile, slot, sampled)) {
        out.area = memo.area;
        return;
    }
    TextureAreaComputed(tile, slot, sampled, out.area);
    memo.valid = true;
    memo.sampled = sampled;
    memo.tile = tile;
    memo.origSizeBytes = slot.orig_size_bytes;
    memo.sizeBytes = slot.size_bytes;
    memo.fullImageLineSizeBytes = slot.full_image_line_size_bytes;
    memo.lineSizeBytes = slot.line_size_bytes;
    memo.hByteScale = slot.raw_tex_metadata.h_byte_scale;
    memo.vPixelScale = slot.raw_tex_metadata.v_pixel_scale;
    memo.area = out.area;
}

// A texture side (a whole number of at least 1) that is a power of two: no
// mantissa bits.
bool PowerOfTwo(float side) {
    return (std::bit_cast<uint32_t>(side) & 0x7FFFFFu) == 0;
}

float ShiftFactor(uint8_t shift) {
    if (shift == 0) {
        return 1.0f;
    }
    // Up to 10 shifts right; 11 to 15 are shifts left by 16 minus the value.
    return std::ldexp(1.0f, shift <= 10 ? -static_cast<int>(shift) : 16 - static_cast<int>(shift));
}

RGBA Replicated(uint8_t value) {
    return {value, value, value, value};
}

// The colour behind a numbered input that is the same for every vertex.
RGBA InputColor(const RdpState& rdp, uint8_t source, RGBA lodFraction) {
    switch (source) {
    case kSrcPrimitive:
        return rdp.prim_color;
    case kSrcEnvironment:
        return rdp.env_color;
    case kSrcPrimLodFractionAlpha:
    case kSrcPrimLodFraction:
        return Replicated(rdp.prim_lod_fraction);
    case kSrcPrimitiveAlpha:
        return Replicated(rdp.prim_color.a);
    case kSrcEnvironmentAlpha:
        return Replicated(rdp.env_color.a);
    case kSrcLodFraction:
        return lodFraction;
    case kSrcKeyCenter:
        return {rdp.key_center.r, rdp.key_center.g, rdp.key_center.b, 0};
    case kSrcKeyScale:
        return {rdp.key_scale.r, rdp.key_scale.g, rdp.key_scale.b, 0};
    case kSrcK4:
        return Replicated(static_cast<uint8_t>(rdp.convert_k[4]));
    case kSrcK5:
        return Replicated(static_cast<uint8_t>(rdp.convert_k[5]));
    default:
        return {0, 0, 0, 0};
    }
}

// Depth test and mask, decal mode, viewport and scissor, each handed to the
// renderer (after drawing the buffered triangles) only when it changed.
void ApplyRasterState(Interpreter& gfx) {
    const RspState& rsp = *gfx.mRsp;
    RdpState& rdp = *gfx.mRdp;
    RenderingState& state = gfx.mRenderingState;
    const uint32_t l = rdp.other_mode_l;
    const bool depthTest =
        ((rsp.geometry_mode & G_ZBUFFER_BIT) != 0 || (l & kDepthSourcePrimitive) != 0) && (l & kDepthCompare) != 0;
    const bool depthWrite = (l & kDepthUpdate) != 0;
    const uint8_t depth = static_cast<uint8_t>(depthTest + 2 * depthWrite);
    if (depth != state.depth_test_and_mask) {
        gfx.Flush();
        gfx.mRenderingApi->SetDepthTestAndMask(depthTest, depthWrite);
        state.depth_test_and_mask = depth;
    }
    const bool decal = (l & kDepthModeMask) == kDepthModeDecal;
    if (decal != state.decal_mode) {
        gfx.Flush();
        gfx.mRenderingApi->SetZmodeDecal(decal);
        state.decal_mode = decal;
    }
    if (!rdp.viewport_or_scissor_changed) {
        return;
    }
    if (!SameArea(rdp.viewport, state.viewport)) {
        gfx.Flush();
        gfx.mRenderingApi->SetViewport(rdp.viewport.x, rdp.viewport.y, static_cast<int32_t>(rdp.viewport.width),
                                       static_cast<int32_t>(rdp.viewport.height));
        state.viewport = rdp.viewport;
    }
    if (!SameArea(rdp.scissor, state.scissor)) {
        gfx.Flush();
        gfx.mRenderingApi->SetScissor(rdp.scissor.x, rdp.scissor.y, static_cast<int32_t>(rdp.scissor.width),
                                      static_cast<int32_t>(rdp.scissor.height));
        state.scissor = rdp.scissor;
    }
    rdp.viewport_or_scissor_changed = false;
}

// What the other mode makes of one triangle's program and vertex record.
struct TriangleModes {
    uint64_t options = 0; // the combiner key's shader options
    bool useAlpha = false;
    bool useFog = false;
    bool fogFromBlend = false; // the fog colour is the blend colour
    bool grayscale = false;
    bool linearFilter = false;
};

void ReadModes(const RdpState& rdp, const std::stack<uint64_t>& shaderStack, TriangleModes& modes) {
    const uint32_t l = rdp.other_mode_l;
    const uint32_t h = rdp.other_mode_h;
    // The blender reads the pixel's alpha when it mixes with memory by it.
    bool useAlpha =
        (TwoBits(l, kBlendCycle2M) == kBlendColorMemory && TwoBits(l, kBlendCycle2B) == kBlendOneMinusAlpha) ||
        (TwoBits(l, kBlendCycle1M) == kBlendColorMemory && TwoBits(l, kBlendCycle1B) == kBlendOneMinusAlpha);
    const bool useFog = TwoBits(l, kBlendCycle1P) >= kBlendColorBlend;
    bool textureEdge = (l & kCoverageTimesAlpha) != 0;
    bool alphaThreshold = (l & kAlphaCompareMask) == kAlphaCompareThreshold;
    const bool noise = (l & kAlphaCompareMask) == kAlphaCompareDither;
    const bool twoCycle = (h & kCycleTypeMask) == kCycleTwo;
    const bool invisible =
        TwoBits(l, kBlendCycle2A) == kBlendAlphaZero && TwoBits(l, kBlendCycle2M) == kBlendColorMemory;
    const bool grayscale = rdp.grayscale;
    const bool primDepth = (l & kDepthSourcePrimitive) != 0;
    if (textureEdge) {
        if (useAlpha) {
            alphaThreshold = true;
            textureEdge = false;
        }
        useAlpha = true;
    }
    uint64_t options = (useAlpha ? SHADER_OPT_ALPHA : 0) | (useFog ? SHADER_OPT_FOG : 0) |
                       (textureEdge ? SHADER_OPT_TEXTURE_EDGE : 0) | (noise ? SHADER_OPT_NOISE : 0) |
                       (twoCycle ? SHADER_OPT_2CYC : 0) | (alphaThreshold ? SHADER_OPT_ALPHA_THRESHOLD : 0) |
                       (invisible ? SHADER_OPT_INVISIBLE : 0) | (grayscale ? SHADER_OPT_GRAYSCALE : 0) |
                       (primDepth ? SHADER_OPT_PRIM_DEPTH : 0);
    options |= rdp.loaded_textures[0].masked ? SHADER_OPT_TEXEL0_MASK : 0;
    options |= rdp.loaded_textures[1].masked ? SHADER_OPT_TEXEL1_MASK : 0;
    options |= rdp.loaded_textures[0].blended ? SHADER_OPT_TEXEL0_BLEND : 0;
    options |= rdp.loaded_textures[1].blended ? SHADER_OPT_TEXEL1_BLEND : 0;
    const uint64_t customShader = shaderStack.empty() ? ~uint64_t{0} : shaderStack.top();
    modes.options = options | customShader << SHADER_OPT_CUSTOM_SHADER_SHIFT;
    modes.useAlpha = useAlpha;
    modes.useFog = useFog;
    modes.fogFromBlend = TwoBits(l, kBlendCycle1P) == kBlendColorBlend;
    modes.grayscale = grayscale;
    modes.linearFilter = (h & kTextureFilterMask) != 0;
}

// Imports the textures that changed, sizes both for the coordinates and sets
// the samplers of the sampled ones; returns the tile numbers read.
void BindTextures(Interpreter& gfx, const ColorCombiner& comb, bool linearFilter, TriangleTexture textures[2],
                  uint8_t tiles[2]) {
    RdpState& rdp = *gfx.mRdp;
    for (int t = 0; t < 2; t++) {
        // Tile numbers are three bits wide.
        const uint8_t first = rdp.first_tile_index & (kTileCount - 1);
        const uint8_t tile = t == 1 && first >= 2 ? first : static_cast<uint8_t>(first + t);
        tiles[t] = tile;
        if (comb.used_textures[t] && rdp.textures_changed[t]) {
            gfx.Flush();
            gfx.ImportTexture(t, tile, false);
            if (rdp.loaded_textures[t].masked) {
                gfx.ImportTextureMask(t + 2, tile);
            }
            if (rdp.loaded_textures[t].blended) {
                gfx.ImportTexture(t + 4, tile, true);
            }
            rdp.textures_changed[t] = false;
        }
        // Sized even when not sampled: a two-cycle program may read both.
        TextureAreaOf(rdp, tile, comb.used_textures[t], textures[t], gfx.mTextureAreaMemo[t]);
        TextureCacheNode* bound = gfx.mRenderingState.textures[t];
        if (!comb.used_textures[t] || bound == nullptr) {
            continue;
        }
        TextureCacheValue& sampler = bound->second;
        const TextureArea& area = textures[t].area;
        if (linearFilter != sampler.linear_filter || area.cms != sampler.cms || area.cmt != sampler.cmt) {
            gfx.Flush();
            if (rdp.loaded_textures[t].blended) {
                gfx.mRenderingApi->SetSamplerParameters(t + 4, linearFilter, area.cms, area.cmt);
            }
            gfx.mRenderingApi->SetSamplerParameters(t, linearFilter, area.cms, area.cmt);
            sampler.linear_filter = linearFilter;
            sampler.cms = area.cms;
            sampler.cmt = area.cmt;
        }
    }
}

// The combiner's program for the clamped axes, made current with the alpha
// blend; null when the renderer could not build it (it has reported why).
ShaderProgram* BindProgram(Interpreter& gfx, ColorCombiner& comb, const TriangleTexture textures[2], bool useAlpha) {
    const uint32_t clampFlags = (textures[0].area.clampS ? 1 : 0) | (textures[0].area.clampT ? 2 : 0) |
                                (textures[1].area.clampS ? 4 : 0) | (textures[1].area.clampT ? 8 : 0);
    ShaderProgram*& program = comb.prg[clampFlags];
    if (program == nullptr) {
        program = gfx.LookupOrCreateShaderProgram(comb.shader_id0, comb.shader_id1 | (uint64_t{clampFlags} << 8));
    }
    if (program == nullptr) {
        return nullptr;
    }
    RenderingState& state = gfx.mRenderingState;
    if (program != state.shader_program) {
        gfx.Flush();
        gfx.mRenderingApi->UnloadShader(state.shader_program);
        gfx.mRenderingApi->LoadShader(program);
        state.shader_program = program;
    }
    if (useAlpha != state.alpha_blend) {
        gfx.Flush();
        gfx.mRenderingApi->SetUseAlpha(useAlpha);
        state.alpha_blend = useAlpha;
    }
    return program;
}

// The values of one triangle that do not come from its vertices: the fog
// colour and each combiner input, with which inputs the vertices supply.
struct TriangleInputs {
    int count = 0;
    float fog[4];
    float values[kMaxInputs][4];
    bool colorFromVertex[kMaxInputs];
    bool alphaFromVertex[kMaxInputs];
};

void ReadInputs(const RdpState& rdp, const ColorCombiner& comb, const TriangleModes& modes, float firstW,
                TriangleInputs& in) {
    if (modes.useFog) {
        const RGBA& rgb = modes.fogFromBlend ? rdp.blend_color : rdp.fog_color;
        in.fog[0] = Fraction(rgb.r);
        in.fog[1] = Fraction(rgb.g);
        in.fog[2] = Fraction(rgb.b);
        in.fog[3] = Fraction(rdp.fog_color.a);
    }
    RGBA lodFraction = Replicated(255);
    if ((rdp.other_mode_h & kTextureLod) != 0) {
        float fraction = (firstW - 3000.0f) / 3000.0f;
        // NaN (a w from a broken matrix) counts as 0.
        fraction = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
        lodFraction = Replicated(static_cast<uint8_t>(fraction * 255.0f));
    }
    for (int i = 0; i < in.count; i++) {
        const uint8_t colorSource = comb.shader_input_mapping[0][i];
        const uint8_t alphaSource = comb.shader_input_mapping[1][i];
        const RGBA color = InputColor(rdp, colorSource, lodFraction);
        in.values[i][0] = Fraction(color.r);
        in.values[i][1] = Fraction(color.g);
        in.values[i][2] = Fraction(color.b);
        in.values[i][3] = Fraction(InputColor(rdp, alphaSource, lodFraction).a);
        in.colorFromVertex[i] = colorSource == kSrcShade;
        in.alphaFromVertex[i] = false;
        // With fog the vertex alpha holds the fog factor: the shade's alpha is opaque.
        if (alphaSource == kSrcShade) {
            if (modes.useFog && !modes.fogFromBlend) {
                in.values[i][3] = 1.0f;
            } else {
                in.alphaFromVertex[i] = true;
            }
        }
    }
}

// The vertex record of the state, in the order the programs read it: the
// position, per sampled texture its coordinates (and the last texel of each
// axis the shader clamps), the fog colour, the grayscale colour, each input
// with its alpha when the blender reads alpha. Every float that does not
// come from the vertex is put in place.
void LayRecord(const RdpState& rdp, const TriangleModes& modes, const TriangleTexture textures[2],
               const bool sampled[2], bool isRect, const TriangleInputs& inputs, TriangleSetup& setup) {
    float* record = setup.record;
    uint32_t at = 4;
    setup.coordCount = 0;
    setup.colorCount = 0;
    setup.alphaCount = 0;
    for (int t = 0; t < 2; t++) {
        if (!sampled[t]) {
            continue;
        }
        const TriangleTexture& tex = textures[t];
        CoordinateRule& rule = setup.coords[setup.coordCount++];
        rule.offset = at;
        rule.shiftS = ShiftFactor(tex.tile->shifts);
        rule.shiftT = ShiftFactor(tex.tile->shiftt);
        rule.uls = tex.tile->uls * 0.25f;
        rule.ult = tex.tile->ult * 0.25f;
        rule.halfTexel = modes.linearFilter && !isRect ? 0.5f : 0.0f;
        rule.width = tex.area.width;
        rule.height = tex.area.height;
        rule.exactReciprocal = PowerOfTwo(tex.area.width) && PowerOfTwo(tex.area.height);
        if (rule.exactReciprocal) {
            rule.invWidth = 1.0f / tex.area.width;
            rule.invHeight = 1.0f / tex.area.height;
        }
        at += 2;
        if (tex.area.clampS) {
            record[at++] = (tex.area.tw - 0.5f) / tex.area.width;
        }
        if (tex.area.clampT) {
            record[at++] = (tex.area.th - 0.5f) / tex.area.height;
        }
    }
    if (modes.useFog) {
        record[at] = inputs.fog[0];
        record[at + 1] = inputs.fog[1];
        record[at + 2] = inputs.fog[2];
        if (modes.fogFromBlend) {
            record[at + 3] = inputs.fog[3];
        } else {
            setup.alphaOffsets[setup.alphaCount++] = at + 3;
        }
        at += 4;
    }
    if (modes.grayscale) {
        record[at++] = Fraction(rdp.grayscale_color.r);
        record[at++] = Fraction(rdp.grayscale_color.g);
        record[at++] = Fraction(rdp.grayscale_color.b);
        record[at++] = Fraction(rdp.grayscale_color.a);
    }
    for (int i = 0; i < inputs.count; i++) {
        if (inputs.colorFromVertex[i]) {
            setup.colorOffsets[setup.colorCount++] = at;
        } else {
            record[at] = inputs.values[i][0];
            record[at + 1] = inputs.values[i][1];
            record[at + 2] = inputs.values[i][2];
        }
        at += 3;
        if (modes.useAlpha) {
            if (inputs.alphaFromVertex[i]) {
                setup.alphaOffsets[setup.alphaCount++] = at;
            } else {
                record[at] = inputs.values[i][3];
            }
            at++;
        }
    }
    setup.floatsPerVertex = at;
}

// Whether N bytes are equal, compared in words without a library call.
template <size_t N> bool SameBytes(const void* a, const void* b) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    uint64_t diff = 0;
    size_t i = 0;
    for (; i + 8 <= N; i += 8) {
        uint64_t p, q;
        std::memcpy(&p, x + i, 8);
        std::memcpy(&q, y + i, 8);
        diff |= p ^ q;
    }
    for (; i < N; i++) {
        diff |= x[i] ^ y[i];
    }
    return diff == 0;
}

const std::byte* ModeBytes(const RdpState& rdp) {
    return reinterpret_cast<const std::byte*>(&rdp) + kTriangleModesBegin;
}

uint64_t CustomShader(const std::stack<uint64_t>& shaderStack) {
    return shaderStack.empty() ? ~uint64_t{0} : shaderStack.top();
}

void CopySlot(const LoadedTexture& slot, TriangleSetup::Slot& to) {
    to.sizes[0] = slot.orig_size_bytes;
    to.sizes[1] = slot.size_bytes;
    to.sizes[2] = slot.full_image_line_size_bytes;
    to.sizes[3] = slot.line_size_bytes;
    to.hByteScale = slot.raw_tex_metadata.h_byte_scale;
    to.vPixelScale = slot.raw_tex_metadata.v_pixel_scale;
    to.masked = slot.masked;
    to.blended = slot.blended;
}

bool SameSlot(const LoadedTexture& slot, const TriangleSetup::Slot& was) {
    return was.sizes[0] == slot.orig_size_bytes && was.sizes[1] == slot.size_bytes &&
           was.sizes[2] == slot.full_image_line_size_bytes && was.sizes[3] == slot.line_size_bytes &&
           SameBits(was.hByteScale, slot.raw_tex_metadata.h_byte_scale) &&
           SameBits(was.vPixelScale, slot.raw_tex_metadata.v_pixel_scale) && was.masked == slot.masked &&
           was.blended == slot.blended;
}

// Records the state the setup was made from, the renderer already set.
void RememberState(const Interpreter& gfx, bool isRect, const uint8_t tiles[2], TriangleSetup& setup) {
    const RdpState& rdp = *gfx.mRdp;
    const RenderingState& state = gfx.mRenderingState;
    std::memcpy(setup.modes, ModeBytes(rdp), kTriangleModesBytes);
    for (int t = 0; t < 2; t++) {
        setup.tileIndex[t] = tiles[t];
        std::memcpy(&setup.tiles[t], &rdp.tiles[tiles[t]], sizeof(RdpTile));
        CopySlot(rdp.loaded_textures[t], setup.slots[t]);
        setup.bound[t] = state.textures[t];
        if (state.textures[t] != nullptr) {
            const TextureCacheValue& sampler = state.textures[t]->second;
            setup.samplerLinear[t] = sampler.linear_filter;
            setup.samplerCms[t] = sampler.cms;
            setup.samplerCmt[t] = sampler.cmt;
        }
    }
    setup.customShader = CustomShader(gfx.mShaderStack);
    setup.isRect = isRect;
    setup.program = state.shader_program;
    setup.alphaBlend = state.alpha_blend;
    setup.valid = true;
}

// Whether the state (the rasteriser's, the shader stack, what the renderer
// was last told) is the one the setup was made from: a triangle then finds
// nothing to import or bind, and lays out its vertices as the setup does.
bool SetupCurrent(const Interpreter& gfx, bool isRect) {
    const TriangleSetup& setup = gfx.mTriangleSetup;
    const RdpState& rdp = *gfx.mRdp;
    const RenderingState& state = gfx.mRenderingState;
    if (!setup.valid || setup.isRect != isRect || setup.program != state.shader_program ||
        setup.alphaBlend != state.alpha_blend || !SameBytes<kTriangleModesBytes>(setup.modes, ModeBytes(rdp))) {
        return false;
    }
    // The tile numbers follow from first_tile_index, one of the modes.
    for (int t = 0; t < 2; t++) {
        if (!SameBytes<sizeof(RdpTile)>(&setup.tiles[t], &rdp.tiles[setup.tileIndex[t]]) ||
            !SameSlot(rdp.loaded_textures[t], setup.slots[t]) || setup.bound[t] != state.textures[t]) {
            return false;
        }
        if (const TextureCacheNode* bound = state.textures[t]; bound != nullptr) {
            const TextureCacheValue& sampler = bound->second;
            if (sampler.linear_filter != setup.samplerLinear[t] || sampler.cms != setup.samplerCms[t] ||
                sampler.cmt != setup.samplerCmt[t]) {
                return false;
            }
        }
    }
    return setup.customShader == CustomShader(gfx.mShaderStack);
}

// Sets the renderer up for a triangle from the state and lays out its vertex
// record; false when there is no program to draw it with.
// Out of line: the triangles that find the setup current need none of its registers.
[[gnu::noinline]] bool PrepareTriangle(Interpreter& gfx, bool isRect, float firstW) {
    RdpState& rdp = *gfx.mRdp;
    TriangleSetup& setup = gfx.mTriangleSetup;
    setup.valid = false;

    TriangleModes modes;
    ReadModes(rdp, gfx.mShaderStack, modes);
    ColorCombiner* comb = gfx.LookupOrCreateColorCombiner({rdp.combine_mode, modes.options});

    TriangleTexture textures[2];
    uint8_t tiles[2] = {};
    BindTextures(gfx, *comb, modes.linearFilter, textures, tiles);
    ShaderProgram* program = BindProgram(gfx, *comb, textures, modes.useAlpha);
    if (program == nullptr) {
        return false;
    }

    uint8_t numInputs = 0;
    bool sampled[2] = {};
    gfx.mRenderingApi->ShaderGetInfo(program, &numInputs, sampled);
    TriangleInputs inputs;
    // The combiner has no more inputs to name.
    inputs.count = std::min<int>(numInputs, kMaxInputs);
    ReadInputs(rdp, *comb, modes, firstW, inputs);
    LayRecord(rdp, modes, textures, sampled, isRect, inputs, setup);
    // The level-of-detail fraction comes from each triangle's first vertex.
    if ((rdp.other_mode_h & kTextureLod) == 0) {
        RememberState(gfx, isRect, tiles, setup);
    }
    return true;
}

// A vertex's position as the renderer's clip conventions want it.
inline Float4 ClipPosition(const LoadedVertex& vertex, bool invertY, bool zFrom0To1) {
    Float4 position;
    std::memcpy(&position, &vertex.x, sizeof(position));
    if (invertY) {
        position[1] = -vertex.y;
    }
    if (zFrom0To1) {
        position[2] = (vertex.z + vertex.w) / 2.0f;
    }
    return position;
}

// The three vertex records from the setup's, for a layout of `Coords`
// coordinate pairs, `Colors` colours and `Alphas` alphas (-1: as many as the
// setup has). `out` is the triangle buffer, which nothing else here reads or
// writes.
template <int Coords, int Colors, int Alphas>
float* WriteVerticesOf(const TriangleSetup& setup, const LoadedVertex* const v[3], const GfxClipParameters& clip,
                       float* __restrict out) {
    const uint32_t floats = setup.floatsPerVertex;
    const uint32_t coordCount = Coords >= 0 ? Coords : setup.coordCount;
    const uint32_t colorCount = Colors >= 0 ? Colors : setup.colorCount;
    const uint32_t alphaCount = Alphas >= 0 ? Alphas : setup.alphaCount;
    const bool invertY = clip.invertY, zFrom0To1 = clip.z_is_from_0_to_1;
    for (int k = 0; k < 3; k++) {
        const LoadedVertex& vertex = *v[k];
        // Most records fit in the first twelve floats, copied without a call
        // (the buffer has room past its end).
        std::memcpy(out, setup.record, 12 * sizeof(float));
        if (floats > 12) {
            std::memcpy(out + 12, setup.record + 12, (floats - 12) * sizeof(float));
        }
        const Float4 position = ClipPosition(vertex, invertY, zFrom0To1);
        std::memcpy(out, &position, sizeof(position));
        for (uint32_t c = 0; c < coordCount; c++) {
            const CoordinateRule& rule = setup.coords[c];
            const float u = (vertex.u / 32.0f) * rule.shiftS - rule.uls + rule.halfTexel;
            const float vv = (vertex.v / 32.0f) * rule.shiftT - rule.ult + rule.halfTexel;
            float st[2];
            if (rule.exactReciprocal) {
                st[0] = u * rule.invWidth;
                st[1] = vv * rule.invHeight;
            } else {
                st[0] = u / rule.width;
                st[1] = vv / rule.height;
            }
            std::memcpy(out + rule.offset, st, sizeof(st));
        }
        if (colorCount > 0) {
            const float rgb[3] = {Fraction(vertex.color.r), Fraction(vertex.color.g), Fraction(vertex.color.b)};
            for (uint32_t c = 0; c < colorCount; c++) {
                std::memcpy(out + setup.colorOffsets[c], rgb, sizeof(rgb));
            }
        }
        if (alphaCount > 0) {
            const float a = Fraction(vertex.color.a);
            for (uint32_t c = 0; c < alphaCount; c++) {
                out[setup.alphaOffsets[c]] = a;
            }
        }
        out += floats;
    }
    return out;
}

// The most common layout, a texture's coordinates at 4 and the vertex colour
// at `ColorAt` (6 or 9), written as three whole 16-byte stores per vertex
// where WriteVerticesOf<1, 1, 0> makes seven: the same floats. A record of
// nine floats is written as twelve, as the setup's record is copied (the
// buffer has room past its end, and the next record overwrites the rest).
template <uint32_t ColorAt>
float* WriteTexturedShaded(const TriangleSetup& setup, const LoadedVertex* const v[3], const GfxClipParameters& clip,
                           float* __restrict out) {
    static_assert(ColorAt == 6 || ColorAt == 9);
    const uint32_t floats = setup.floatsPerVertex;
    const bool invertY = clip.invertY, zFrom0To1 = clip.z_is_from_0_to_1;
    const CoordinateRule& rule = setup.coords[0];
    const Float4 shift = {rule.shiftS, rule.shiftT, 1.0f, 1.0f};
    const Float4 origin = {rule.uls, rule.ult, 0.0f, 0.0f};
    const Float4 half = {rule.halfTexel, rule.halfTexel, 0.0f, 0.0f};
    const Float4 reciprocal = {rule.invWidth, rule.invHeight, 1.0f, 1.0f};
    Float4 middle, last;
    std::memcpy(&middle, setup.record + 4, sizeof(middle));
    std::memcpy(&last, setup.record + 8, sizeof(last));
    for (int k = 0; k < 3; k++) {
        const LoadedVertex& vertex = *v[k];
        const Float4 position = ClipPosition(vertex, invertY, zFrom0To1);
        const Float4 uv = {vertex.u, vertex.v, 0.0f, 0.0f};
        const Float4 st = ((uv / 32.0f) * shift - origin + half) * reciprocal;
        const float r = Fraction(vertex.color.r), g = Fraction(vertex.color.g), b = Fraction(vertex.color.b);
        Float4 second = middle, third = last;
        second[0] = st[0];
        second[1] = st[1];
        if constexpr (ColorAt == 6) {
            second[2] = r;
            second[3] = g;
            third[0] = b;
        } else {
            third[1] = r;
            third[2] = g;
            third[3] = b;
        }
        std::memcpy(out, &position, sizeof(position));
        std::memcpy(out + 4, &second, sizeof(second));
        std::memcpy(out + 8, &third, sizeof(third));
        if (floats > 12) {
            std::memcpy(out + 12, setup.record + 12, (floats - 12) * sizeof(float));
        }
        out += floats;
    }
    return out;
}

// The common layouts with their counts fixed: no loops to run.
float* WriteVertices(const TriangleSetup& setup, const LoadedVertex* const v[3], const GfxClipParameters& clip,
                     float* out) {
    if (setup.colorCount > 1 || setup.alphaCount > 1) {
        return WriteVerticesOf<-1, -1, -1>(setup, v, clip, out);
    }
    if (setup.coordCount == 1 && setup.colorCount == 1 && setup.alphaCount == 0 && setup.coords[0].offset == 4 &&
        setup.coords[0].exactReciprocal && setup.floatsPerVertex >= 9) {
        if (setup.colorOffsets[0] == 6) {
            return WriteTexturedShaded<6>(setup, v, clip, out);
        }
        if (setup.colorOffsets[0] == 9) {
            return WriteTexturedShaded<9>(setup, v, clip, out);
        }
    }
    switch (setup.coordCount * 4 + setup.colorCount * 2 + setup.alphaCount) {
    case 0:
        return WriteVerticesOf<0, 0, 0>(setup, v, clip, out);
    case 1:
        return WriteVerticesOf<0, 0, 1>(setup, v, clip, out);
    case 2:
        return WriteVerticesOf<0, 1, 0>(setup, v, clip, out);
    case 3:
        return WriteVerticesOf<0, 1, 1>(setup, v, clip, out);
    case 4:
        return WriteVerticesOf<1, 0, 0>(setup, v, clip, out);
    case 5:
        return WriteVerticesOf<1, 0, 1>(setup, v, clip, out);
    case 6:
        return WriteVerticesOf<1, 1, 0>(setup, v, clip, out);
    case 7:
        return WriteVerticesOf<1, 1, 1>(setup, v, clip, out);
    default:
        return WriteVerticesOf<-1, -1, -1>(setup, v, clip, out);
    }
}

// Draws one triangle. `ready` says the raster state is applied, the setup
// current and `clip` read, as an earlier triangle of the same command left
// them; returns whether they are after this one.
bool DrawTriangle(Interpreter& gfx, const uint8_t index[3], bool isRect, bool ready, GfxClipParameters& clip) {
    if (index[0] >= kLoadedVertexCount || index[1] >= kLoadedVertexCount || index[2] >= kLoadedVertexCount) {
        if (Fast::FirstListFault(kListFaultTriangle)) {
            SPDLOG_ERROR("GfxSpTri1: vertex {}, {} or {} past the {} loaded vertices", index[0], index[1], index[2],
                         kLoadedVertexCount);
        }
        return ready;
    }
    RspState& rsp = *gfx.mRsp;
    const LoadedVertex* const v[3] = {&rsp.loaded_vertices[index[0]], &rsp.loaded_vertices[index[1]],
                                      &rsp.loaded_vertices[index[2]]};
    if (TriangleRejected(v) || TriangleCulled(rsp, v)) {
        return ready;
    }
    TriangleSetup& setup = gfx.mTriangleSetup;
    if (!ready) {
        ApplyRasterState(gfx);
        if (!SetupCurrent(gfx, isRect) && !PrepareTriangle(gfx, isRect, v[0]->w)) {
            return false;
        }
        clip = gfx.mRenderingApi->GetClipParameters();
    }
    // Drawn before the buffer would overflow; the state has not changed since
    // the waiting triangles were buffered.
    if (gfx.mBufVboLen + 3 * size_t{setup.floatsPerVertex} > kMaxBufferedFloats) {
        gfx.Flush();
    }
    float* const end = WriteVertices(setup, v, clip, gfx.mBufVbo + gfx.mBufVboLen);
    gfx.mBufVboLen = static_cast<size_t>(end - gfx.mBufVbo);
    if (++gfx.mBufVboNumTris == kTrianglesPerDraw) {
        gfx.Flush();
    }
    // A setup read from the level-of-detail fraction holds for its triangle only.
    return setup.valid;
}

} // namespace

void Interpreter::Flush() {
    if (mBufVboLen == 0) {
        return;
    }
    mRenderingApi->SetCurrentPrimDepth(static_cast<float>(mRdp->prim_depth_z) / 32767.0f);
    mRenderingApi->DrawTriangles(mBufVbo, mBufVboLen, mBufVboNumTris);
    mBufVboLen = 0;
    mBufVboNumTris = 0;
}

void Interpreter::GfxSpTri1(uint8_t vtx1Idx, uint8_t vtx2Idx, uint8_t vtx3Idx, bool isRect) {
    const uint8_t triangle[3] = {vtx1Idx, vtx2Idx, vtx3Idx};
    GfxClipParameters clip{};
    DrawTriangle(*this, triangle, isRect, false, clip);
}

void DrawTrianglePair(Interpreter& gfx, const uint8_t first[3], const uint8_t second[3], bool isRect) {
    // Nothing writes the state between the two: what the first set up, the
    // second finds current.
    GfxClipParameters clip{};
    DrawTriangle(gfx, second, isRect, DrawTriangle(gfx, first, isRect, false, clip), clip);
}

} // namespace Fast
