/*
 * Sets a combine mode and a render mode on an interpreter, draws one triangle and compares what
 * reached the renderer: the two ids of its program, the number of inputs, and the depth and blend
 * state. Codes written by hand go through Id0() to give the expected first id, and the combiner
 * behind the latest draw is read from mPrevCombiner. The fixture keeps the combiner pool and the
 * renderer's log through a test, so the checks that count builds depend on the draws made before
 * them in the same test. The last two tests need no fixture and call static functions of the
 * interpreter directly.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TriangleFixture.h"
#include "vorn/fast/GfxRenderingAPI.h"

using namespace FastKit::Cc;
using FastKit::TriangleFixture;
namespace Rm = FastKit::Rm;

namespace {

using Codes = std::array<uint8_t, 4>;

// Shader id 0 from the expected codes of each cycle, channel and input.
uint64_t Id0(Codes color0, Codes alpha0, Codes color1 = {}, Codes alpha1 = {}) {
    // Each part takes 16 bits and each code 4, lowest first: colour then alpha of the first cycle,
    // then the same for the second. Id0({8, 0, 1, 0}, {0, 0, 0, 1}) puts 8 at bit 0, 1 at bit 8
    // and 1 at bit 28, which is 0x10000108.
    uint64_t id = 0;
    const Codes* parts[4] = {&color0, &alpha0, &color1, &alpha1};
    for (int p = 0; p < 4; p++) {
        for (int k = 0; k < 4; k++) {
            // The code is widened to 64 bits before the shift, which reaches 60 for the last code
            // of the second cycle's alpha.
            id |= uint64_t{(*parts[p])[k]} << (16 * p + 4 * k);
        }
    }
    return id;
}

// With no custom shader the id field of id1 is all ones, not zero, so an exact comparison of id1
// has to include these bits.
constexpr uint64_t kNoCustomShader = ~uint64_t{0} << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT;

// In a code, 0 reads zero, 1 to 7 are numbered inputs, 8 is texel 0, 9 its alpha, 10 texel 1, 12
// one, 13 the first cycle's result and 14 noise. Colour and alpha number their inputs separately,
// both from 1.
struct CombinerCase {
    const char* name;
    std::array<uint32_t, 16> lerp; // gsDPSetCombineLERP arguments, both cycles
    bool twoCycle;
    uint64_t id0;
    bool tex0, tex1;
    // The larger of the two lists' sizes, not their sum: SHADE in colour and A_SHADE in alpha are
    // both input 1 of their channel and count once.
    int inputs;
    // A value read twice keeps its first number, and numbering runs on into the second cycle.
    // G_CC_BLENDI reads ENVIRONMENT, SHADE, TEXEL0, SHADE: ENVIRONMENT becomes 1, SHADE becomes 2
    // both times, and the texel takes no number.
    std::vector<uint8_t> colorInputs, alphaInputs; // combiner input behind numbered inputs 1, 2, ...
};

// One-cycle settings repeat the mode for the second cycle, as gsDPSetCombineMode(mode, mode) does.
std::array<uint32_t, 16> Twice(std::array<uint32_t, 8> m) {
    return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]};
}
// Within a cycle the first four values are colour A, B, C and D and the last four are alpha A, B,
// C and D, for (A - B) * C + D.
std::array<uint32_t, 16> Both(std::array<uint32_t, 8> c0, std::array<uint32_t, 8> c1) {
    return {c0[0], c0[1], c0[2], c0[3], c0[4], c0[5], c0[6], c0[7],
            c1[0], c1[1], c1[2], c1[3], c1[4], c1[5], c1[6], c1[7]};
}

// The public presets (gbi.h G_CC_*) and the rewrite rules' edge cases.
constexpr std::array<uint32_t, 8> SHADE_ = {ZERO, ZERO, ZERO, SHADE, A_ZERO, A_ZERO, A_ZERO, A_SHADE};
constexpr std::array<uint32_t, 8> MODULATEI = {TEXEL0, ZERO, SHADE, ZERO, A_ZERO, A_ZERO, A_ZERO, A_SHADE};
constexpr std::array<uint32_t, 8> MODULATEIA = {TEXEL0, ZERO, SHADE, ZERO, A_TEXEL0, A_ZERO, A_SHADE, A_ZERO};
// The presets ending in 2 are for the second cycle: they read COMBINED, the first cycle's result,
// where the others read the texel.
constexpr std::array<uint32_t, 8> MODULATEIA2 = {COMBINED, ZERO, SHADE, ZERO, A_COMBINED, A_ZERO, A_SHADE, A_ZERO};
constexpr std::array<uint32_t, 8> MODULATEI2 = {COMBINED, ZERO, SHADE, ZERO, A_ZERO, A_ZERO, A_ZERO, A_SHADE};

// The preset test walks this list twice, first to draw and then to work out how many programs to
// expect. Two cases with the same mode and cycle type would share one combiner and break its count
// of the pool. Where the second cycle ignores the first cycle's colour or alpha, that half of the
// first cycle is expected as zeros, as with the alpha of G_CC_TRILERP, and what it alone read
// takes no number and no texture.
const std::vector<CombinerCase>& CombinerCases() {
    static const std::vector<CombinerCase> cases = {
        {"G_CC_SHADE", Twice(SHADE_), false, Id0({0, 0, 0, 1}, {0, 0, 0, 1}), false, false, 1, {SHADE}, {A_SHADE}},
        {"G_CC_MODULATERGB",
         Twice(MODULATEI),
         false,
         Id0({8, 0, 1, 0}, {0, 0, 0, 1}),
         true,
         false,
         1,
         {SHADE},
         {A_SHADE}},
        {"G_CC_MODULATERGBA",
         Twice(MODULATEIA),
         false,
         Id0({8, 0, 1, 0}, {8, 0, 1, 0}),
         true,
         false,
         1,
         {SHADE},
         {A_SHADE}},
        {"G_CC_DECALRGBA",
         Twice({ZERO, ZERO, ZERO, TEXEL0, A_ZERO, A_ZERO, A_ZERO, A_TEXEL0}),
         false,
         Id0({0, 0, 0, 8}, {0, 0, 0, 8}),
         true,
         false,
         0,
         {},
         {}},
        {"G_CC_BLENDRGBA",
         Twice({TEXEL0, SHADE, TEXEL0_ALPHA, SHADE, A_ZERO, A_ZERO, A_ZERO, A_SHADE}),
         false,
         Id0({8, 1, 9, 1}, {0, 0, 0, 1}),
         true,
         false,
         1,
         {SHADE},
         {A_SHADE}},
        {"G_CC_FADE",
         Twice({SHADE, ZERO, ENVIRONMENT, ZERO, A_SHADE, A_ZERO, A_ENVIRONMENT, A_ZERO}),
         false,
         Id0({1, 0, 2, 0}, {1, 0, 2, 0}),
         false,
         false,
         2,
         {SHADE, ENVIRONMENT},
         {A_SHADE, A_ENVIRONMENT}},
        {"G_CC_BLENDI",
         Twice({ENVIRONMENT, SHADE, TEXEL0, SHADE, A_ZERO, A_ZERO, A_ZERO, A_SHADE}),
         false,
         Id0({1, 2, 8, 2}, {0, 0, 0, 1}),
         true,
         false,
         2,
         {ENVIRONMENT, SHADE},
         {A_SHADE}},
        {"G_CC_MODULATEIA_PRIM",
         Twice({TEXEL0, ZERO, PRIMITIVE, ZERO, A_TEXEL0, A_ZERO, A_PRIMITIVE, A_ZERO}),
         false,
         Id0({8, 0, 1, 0}, {8, 0, 1, 0}),
         true,
         false,
         1,
         {PRIMITIVE},
         {A_PRIMITIVE}},
        // CENTER and SCALE share 6 with ONE: B and C read the keying values.
        {"G_CC_CHROMA_KEY2",
         Twice({TEXEL0, CENTER, SCALE, ZERO, A_ZERO, A_ZERO, A_ZERO, A_ZERO}),
         false,
         Id0({8, 1, 2, 0}, {0, 0, 0, 0}),
         true,
         false,
         2,
         {20, 21},
         {}},
        {"noise as A, K5 as C, the LOD fraction as alpha C",
         Twice({NOISE, ZERO, K5, ZERO, A_SHADE, A_ZERO, A_LOD_FRACTION, A_ZERO}),
         false,
         Id0({14, 0, 1, 0}, {1, 0, 2, 0}),
         false,
         false,
         2,
         {23},
         {A_SHADE, LOD_FRACTION}},
        {"K4 as B",
         Twice({TEXEL0, K4, PRIM_LOD_FRAC, ZERO, A_ZERO, A_ZERO, A_ZERO, A_ZERO}),
         false,
         Id0({8, 1, 2, 0}, {0, 0, 0, 0}),
         true,
         false,
         2,
         {22, PRIM_LOD_FRAC},
         {}},
        {"alpha values as colour inputs, ONE as D and as alpha A",
         Twice({PRIMITIVE, ENVIRONMENT, ENV_ALPHA, ONE, A_ONE, A_ZERO, A_PRIM_LOD_FRAC, A_ZERO}),
         false,
         Id0({1, 2, 3, 12}, {12, 0, 1, 0}),
         false,
         false,
         3,
         {PRIMITIVE, ENVIRONMENT, ENV_ALPHA},
         {A_PRIM_LOD_FRAC}},
        {"one cycle reads texel 0 where texel 1 is named",
         Twice({TEXEL1, ZERO, SHADE, ZERO, A_ZERO, A_ZERO, A_ZERO, A_TEXEL1}),
         false,
         Id0({8, 0, 1, 0}, {0, 0, 0, 8}),
         true,
         false,
         1,
         {SHADE},
         {}},
        {"A = B leaves D alone",
         Twice({TEXEL0, TEXEL0, SHADE, ENVIRONMENT, A_SHADE, A_SHADE, A_PRIMITIVE, A_ENVIRONMENT}),
         false,
         Id0({0, 0, 0, 1}, {0, 0, 0, 1}),
         false,
         false,
         1,
         {ENVIRONMENT},
         {A_ENVIRONMENT}},
        {"G_CC_TRILERP, G_CC_MODULATEI2",
         Both({TEXEL1, TEXEL0, LOD_FRACTION, TEXEL0, A_TEXEL1, A_TEXEL0, A_LOD_FRACTION, A_TEXEL0}, MODULATEI2),
         true,
         Id0({10, 8, 1, 8}, {0, 0, 0, 0}, {13, 0, 2, 0}, {0, 0, 0, 1}),
         true,
         true,
         2,
         {LOD_FRACTION, SHADE},
         {A_SHADE}},
        {"G_CC_MODULATEIA, G_CC_MODULATEIA2",
         Both(MODULATEIA, MODULATEIA2),
         true,
         Id0({8, 0, 1, 0}, {8, 0, 1, 0}, {13, 0, 1, 0}, {13, 0, 1, 0}),
         true,
         false,
         1,
         {SHADE},
         {A_SHADE}},
        {"a second cycle that never reads the first",
         Both(MODULATEIA, SHADE_),
         true,
         Id0({0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}),
         false,
         false,
         1,
         {SHADE},
         {A_SHADE}},
        {"texel 0 in the second cycle is texture 1",
         Both({SHADE, ZERO, PRIMITIVE, ZERO, A_ZERO, A_ZERO, A_ZERO, A_SHADE},
              {TEXEL0, ZERO, COMBINED, ZERO, A_ZERO, A_ZERO, A_ZERO, A_SHADE}),
         true,
         Id0({1, 0, 2, 0}, {0, 0, 0, 0}, {8, 0, 13, 0}, {0, 0, 0, 1}),
         false,
         true,
         2,
         {SHADE, PRIMITIVE},
         {A_SHADE}},
    };
    return cases;
}

// Keeps one placed triangle ready, so that a test changes state and calls DrawOne() to see the
// program and renderer state which that state leads to.
class ColorCombiner : public TriangleFixture {
protected:
    // The base SetUp() comes first because PlaceTriangle() works on the fixture it prepares.
    void SetUp() override {
        TriangleFixture::SetUp();
        PlaceTriangle();
    }
    // One triangle under the state set, drawn at once.
    const FastKit::DrawRecord& DrawOne() {
        // The triangle names vertices 0, 1 and 2. The record returned is the latest one, so
        // callers read it before they draw again.
        mGfx->GfxSpTri1(0, 1, 2, false);
        const auto& draws = Drawn();
        EXPECT_FALSE(draws.empty());
        return draws.back();
    }
};

} // namespace

// Each case is checked at both ends: the ids the renderer was given, and the combiner's own table
// from numbered inputs back to combiner inputs.
TEST_F(ColorCombiner, PublicPresetsGiveTheirCodesTexturesAndInputs) {
    for (const CombinerCase& c : CombinerCases()) {
        SCOPED_TRACE(c.name);
        const auto& m = c.lerp;
        SetCombine(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14],
                   m[15]);
        // The opaque surface mode adds no option bits of its own, so id1 can be compared whole:
        // the two-cycle bit, if set, and the empty custom shader field.
        SetOtherMode(c.twoCycle ? Rm::CYC_2CYCLE : 0, Rm::AA_ZB_OPA_SURF(1) | Rm::AA_ZB_OPA_SURF(2));
        const FastKit::DrawRecord& draw = DrawOne();
        EXPECT_EQ(draw.program.id0, c.id0) << std::hex << draw.program.id0;
        EXPECT_EQ(draw.program.id1, (c.twoCycle ? Fast::SHADER_OPT_2CYC : 0) | kNoCustomShader);
        EXPECT_EQ(draw.program.numInputs, c.inputs);

        // mPrevCombiner points at the pool entry the latest draw used, so it is read after
        // DrawOne().
        const Fast::ColorCombiner& comb = mGfx->mPrevCombiner->second;
        // These are texture slots, not texel names: in the second cycle TEXEL0 reads slot 1, which
        // is why a case can expect slot 1 without slot 0.
        EXPECT_EQ(comb.used_textures[0], c.tex0);
        EXPECT_EQ(comb.used_textures[1], c.tex1);
        for (int channel = 0; channel < 2; channel++) {
            const auto& expected = channel == 0 ? c.colorInputs : c.alphaInputs;
            // All seven entries are compared, not just the listed ones: an unused entry must be 0,
            // since a zero marks the end of a channel's inputs.
            for (size_t i = 0; i < 7; i++) {
                EXPECT_EQ(comb.shader_input_mapping[channel][i], i < expected.size() ? expected[i] : 0)
                    << "channel " << channel << " input " << i + 1;
            }
        }
    }
    // Built once each; a program serves every combiner with its ids.
    EXPECT_EQ(mGfx->mColorCombinerPool.size(), CombinerCases().size());
    // Different modes can come to the same codes. G_CC_MODULATERGBA and G_CC_MODULATEIA_PRIM
    // differ only in what feeds input 1, so they are two combiners with one program. With two more
    // such pairs, the 18 cases need 15 programs. The cycle type is in the key because it changes
    // id1.
    std::set<std::pair<uint64_t, bool>> programs;
    for (const CombinerCase& c : CombinerCases()) {
        programs.insert({c.id0, c.twoCycle});
    }
    EXPECT_EQ(mLog.Matching("CreateAndLoadNewShader").size(), programs.size());
}

TEST_F(ColorCombiner, CombinersAndTheirProgramsStayWithinOneBound) {
    // A list may name a new combiner with every command: past the bound
    // both pools are emptied together, and every draw still finds its
    // program (a pointer left to a dropped one reads freed memory).
    constexpr size_t kBound = Fast::Interpreter::kMaxCombinerPrograms;
    // Gives a different mode for each i below 8 * 8 * 15 * 8 = 7680, and the checks below need at
    // least kBound different ones. For i = 1000 the colour arguments are 0, 5, 1 and 1.
    const auto setMode = [this](size_t i) {
        // Colour a, b, c and d of the cycle through their ranges.
        SetCombine1(i % 8, i / 8 % 8, i / 64 % 15 + 1, i / 960 % 8, 1, 0, 4, 0);
    };
    size_t mostCombiners = 0;
    size_t mostPrograms = 0;
    // The first kBound modes fill the pool. The next one empties it and goes in as the first
    // entry, and the rest of the loop brings it to kBound / 2, which is why one clear and that
    // final size are expected.
    for (size_t i = 0; i < kBound * 3 / 2; i++) {
        setMode(i);
        DrawOne();
        mostCombiners = std::max(mostCombiners, mGfx->mColorCombinerPool.size());
        mostPrograms = std::max(mostPrograms, mApi.ProgramCount());
    }
    EXPECT_EQ(mostCombiners, kBound);
    // Programs have only an upper limit here, because several combiners may share one program.
    EXPECT_LE(mostPrograms, kBound);
    EXPECT_EQ(mLog.Matching("ClearShaderCache").size(), 1u);
    EXPECT_EQ(mGfx->mColorCombinerPool.size(), kBound / 2);

    // Programs past the bound under combiners the pool keeps: the programs
    // go, the combiners stay, and the one drawn with builds its own again.
    setMode(0);
    // Mode 0 was dropped when the pool was emptied, so this draw builds its combiner again. The
    // pool is now about half full, so nothing below fills it.
    DrawOne();
    const Fast::ColorCombiner* held = &mGfx->mPrevCombiner->second;
    ASSERT_NE(held->prg[0], nullptr);
    // These programs are asked for directly and add no combiners. Their id1 is 0, while a draw
    // without a custom shader has the high bits set, so none of them can be the held combiner's
    // program.
    for (uint64_t i = 0; mApi.ProgramCount() < kBound; i++) {
        mGfx->LookupOrCreateShaderProgram(i << 32, 0);
    }
    // An id the loop never reached, so it is one program too many. The cache is emptied and holds
    // this program alone afterwards.
    mGfx->LookupOrCreateShaderProgram(uint64_t{1} << 63, 0);
    EXPECT_EQ(mApi.ProgramCount(), 1u);
    EXPECT_EQ(&mGfx->mPrevCombiner->second, held);
    // The combiner stays at its address but its program pointer must be null. The next draw takes
    // that as the sign to build again, where an old pointer would lead to a dropped program.
    EXPECT_EQ(held->prg[0], nullptr);
    const size_t built = mLog.Matching("CreateAndLoadNewShader").size();
    DrawOne();
    EXPECT_EQ(mLog.Matching("CreateAndLoadNewShader").size(), built + 1);
}

// Runs one combine mode under many render modes, so that differences in the options and the
// renderer state come from the modes alone.
TEST_F(ColorCombiner, RenderModesGiveTheirOptionsAndRendererState) {
    struct ModeCase {
        const char* name;
        uint32_t h, l;
        bool zbuffer;
        bool grayscale;
        // The expected bits of id1 below the custom shader field.
        uint64_t options;
        // Test and write are separate: without G_ZBUFFER the test goes off while the render mode
        // still asks for writes, and G_ZS_PRIM turns the test on without that flag.
        bool depthTest, depthMask, decal;
    };
    const ModeCase cases[] = {
        {"G_RM_AA_ZB_OPA_SURF", 0, Rm::AA_ZB_OPA_SURF(1) | Rm::AA_ZB_OPA_SURF(2), true, false, 0, true, true, false},
        {"without G_ZBUFFER", 0, Rm::AA_ZB_OPA_SURF(1) | Rm::AA_ZB_OPA_SURF(2), false, false, 0, false, true, false},
        {"G_RM_AA_ZB_XLU_SURF", 0, Rm::AA_ZB_XLU_SURF(1) | Rm::AA_ZB_XLU_SURF(2), true, false, Fast::SHADER_OPT_ALPHA,
         true, false, false},
        {"G_RM_AA_ZB_OPA_DECAL", 0, Rm::AA_ZB_OPA_DECAL(1) | Rm::AA_ZB_OPA_DECAL(2), true, false, 0, true, false, true},
        {"G_RM_AA_ZB_TEX_EDGE", 0, Rm::AA_ZB_TEX_EDGE(1) | Rm::AA_ZB_TEX_EDGE(2), true, false,
         Fast::SHADER_OPT_ALPHA | Fast::SHADER_OPT_TEXTURE_EDGE, true, true, false},
        {"G_RM_AA_ZB_TEX_EDGE, G_AC_THRESHOLD", 0, Rm::AA_ZB_TEX_EDGE(1) | Rm::AA_ZB_TEX_EDGE(2) | Rm::AC_THRESHOLD,
         true, false, Fast::SHADER_OPT_ALPHA | Fast::SHADER_OPT_TEXTURE_EDGE | Fast::SHADER_OPT_ALPHA_THRESHOLD, true,
         true, false},
        {"G_RM_AA_ZB_TEX_TERR: coverage times alpha while blending", 0, Rm::AA_ZB_TEX_TERR(1) | Rm::AA_ZB_TEX_TERR(2),
         true, false, Fast::SHADER_OPT_ALPHA | Fast::SHADER_OPT_ALPHA_THRESHOLD, true, true, false},
        {"G_RM_XLU_SURF, G_AC_DITHER", 0, Rm::XLU_SURF(1) | Rm::XLU_SURF(2) | Rm::AC_DITHER, true, false,
         Fast::SHADER_OPT_ALPHA | Fast::SHADER_OPT_NOISE, false, false, false},
        {"G_RM_FOG_SHADE_A, G_RM_AA_ZB_OPA_SURF2", 0, Rm::FOG_SHADE_A | Rm::AA_ZB_OPA_SURF(2), true, false,
         Fast::SHADER_OPT_FOG, true, true, false},
        {"G_RM_FOG_PRIM_A, G_RM_AA_ZB_XLU_SURF2", 0, Rm::FOG_PRIM_A | Rm::AA_ZB_XLU_SURF(2), true, false,
         Fast::SHADER_OPT_FOG | Fast::SHADER_OPT_ALPHA, true, false, false},
        {"blender that keeps memory: invisible", 0,
         Rm::Cycle1(Rm::BL_CLR_IN, Rm::BL_0, Rm::BL_CLR_MEM, Rm::BL_1) |
             Rm::Cycle2(Rm::BL_CLR_IN, Rm::BL_0, Rm::BL_CLR_MEM, Rm::BL_1),
         true, false, Fast::SHADER_OPT_INVISIBLE, false, false, false},
        {"G_ZS_PRIM tests depth without G_ZBUFFER", 0, Rm::AA_ZB_OPA_SURF(1) | Rm::AA_ZB_OPA_SURF(2) | Rm::ZS_PRIM,
         false, false, Fast::SHADER_OPT_PRIM_DEPTH, true, true, false},
        {"G_CYC_2CYCLE", Rm::CYC_2CYCLE, Rm::AA_ZB_OPA_SURF(1) | Rm::AA_ZB_OPA_SURF(2), true, false,
         Fast::SHADER_OPT_2CYC, true, true, false},
        {"grayscale", 0, Rm::AA_ZB_OPA_SURF(1) | Rm::AA_ZB_OPA_SURF(2), true, true, Fast::SHADER_OPT_GRAYSCALE, true,
         true, false},
    };
    // Shade times primitive reads no texture, so no texture option can mix with the expected bits.
    SetCombine1(SHADE, ZERO, PRIMITIVE, ZERO, A_SHADE, A_ZERO, A_PRIMITIVE, A_ZERO);
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All geometry flags are cleared before G_ZBUFFER is set or left out, and grayscale is
        // written in every round, so no case inherits state from the one before.
        mGfx->GfxSpGeometryMode(~0u, c.zbuffer ? Fast::G_ZBUFFER_BIT : 0);
        mGfx->mRdp->grayscale = c.grayscale;
        SetOtherMode(c.h, c.l);
        const FastKit::DrawRecord& draw = DrawOne();
        // Cuts off the custom shader field, which is all ones here. The mask is 0x1FFFF with the
        // field at bit 17.
        EXPECT_EQ(draw.program.id1 & ((1u << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT) - 1), c.options);
        EXPECT_EQ(draw.useAlpha, (c.options & Fast::SHADER_OPT_ALPHA) != 0);
        EXPECT_EQ(draw.depthTest, c.depthTest);
        EXPECT_EQ(draw.depthMask, c.depthMask);
        EXPECT_EQ(draw.decal, c.decal);
    }
}

TEST_F(ColorCombiner, CustomShaderOnTheStackEntersTheKey) {
    SetCombine1(ZERO, ZERO, ZERO, SHADE, A_ZERO, A_ZERO, A_ZERO, A_SHADE);
    // Shifting id1 down by 17 leaves 47 bits, all ones while the shader stack is empty.
    EXPECT_EQ(DrawOne().program.id1 >> Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT, ~uint64_t{0} >> 17);

    // The number pushed on the stack is the key in mCustomShaders, and the same number ends up in
    // id1, from which gfx_get_shader() finds the path again.
    mGfx->mCustomShaders[5] = "__KVA__shaders/glow";
    mGfx->mShaderStack.push(5);
    EXPECT_EQ(DrawOne().program.id1 >> Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT, 5u);
    EXPECT_STREQ(Fast::gfx_get_shader(5), "__KVA__shaders/glow");
    EXPECT_EQ(Fast::gfx_get_shader(6), nullptr);
    // -1 is the id read back when there is no custom shader, so it must give null and not a path.
    EXPECT_EQ(Fast::gfx_get_shader(-1), nullptr);
    // The combine mode was the same for both draws. The custom shader alone made the second
    // combiner.
    EXPECT_EQ(mGfx->mColorCombinerPool.size(), 2u);
}

TEST_F(ColorCombiner, ShadeAlphaAsColourMultiplierIsReportedAndReadsZero) {
    SetCombine1(TEXEL0, ZERO, SHADE_ALPHA, ZERO, A_ZERO, A_ZERO, A_ZERO, A_SHADE);
    // The message is written while the combiner is being built, inside DrawOne(), so the capture
    // has to start before the draw.
    testing::internal::CaptureStderr();
    const uint64_t id0 = DrawOne().program.id0;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unsupported ccmux: 11\n");
    // The unsupported multiplier becomes code 0 and takes no input number. Texel 0 stays as A
    // although the product is now zero.
    EXPECT_EQ(id0, Id0({8, 0, 0, 0}, {0, 0, 0, 1}));

    // Built once: a later triangle finds it without a word.
    testing::internal::CaptureStderr();
    DrawOne();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Whatever a combine mode holds, numbered inputs stay inside the seven
// entries of each channel and no two inputs of a channel share a number.
TEST(ColorCombinerKeys, NumberedInputsStayInTheirTables) {
    // A fixed seed gives the same keys on every run, so a failing mode can be met again.
    std::mt19937_64 random(21);
    for (int n = 0; n < 100000; n++) {
        // A combine mode has 56 bits, 24 from the command's first word and 32 from its second. The
        // random two-cycle bit mixes both cycle types.
        const Fast::ColorCombinerKey key{random() & ((uint64_t{1} << 56) - 1),
                                         (random() & Fast::SHADER_OPT_2CYC) | kNoCustomShader};
        Fast::ColorCombiner comb{};
        Fast::Interpreter::GenerateCC(&comb, key);
        for (int channel = 0; channel < 2; channel++) {
            std::set<uint8_t> seen;
            int count = 0;
            // Counts the inputs up to the first zero entry, or all seven. The limit is tested
            // first so that a full table is not read past its end.
            while (count < 7 && comb.shader_input_mapping[channel][count] != 0) {
                ASSERT_TRUE(seen.insert(comb.shader_input_mapping[channel][count]).second)
                    << std::hex << key.combine_mode;
                count++;
            }
            for (int cycle = 0; cycle < 2; cycle++) {
                for (int k = 0; k < 4; k++) {
                    // The same layout as Id0(): the second cycle's alpha D is at 32 + 16 + 12 =
                    // 60, the top four bits.
                    const int code = (comb.shader_id0 >> (32 * cycle + 16 * channel + 4 * k)) & 0xF;
                    ASSERT_LE(code, 14);
                    // Codes 1 to 7 must have an entry in the channel's table. With two entries
                    // filled, a code 3 would name an input nobody supplies. Zero and the codes
                    // from 8 up need no entry.
                    if (code >= 1 && code <= 7) {
                        ASSERT_LE(code, count) << std::hex << key.combine_mode;
                    }
                }
            }
        }
    }
}

TEST(ColorCombinerNames, InputNames) {
    EXPECT_STREQ(Fast::Interpreter::CCMUXtoStr(0), "G_CCMUX_COMBINED");
    EXPECT_STREQ(Fast::Interpreter::CCMUXtoStr(7), "G_CCMUX_COMBINED_ALPHA");
    EXPECT_STREQ(Fast::Interpreter::CCMUXtoStr(15), "G_CCMUX_K5");
    EXPECT_STREQ(Fast::Interpreter::CCMUXtoStr(16), "G_CCMUX_0");
    // The multiplier's field in the colour half is five bits wide, so values up to 31 occur, and
    // those from 16 up are named as zero.
    EXPECT_STREQ(Fast::Interpreter::CCMUXtoStr(31), "G_CCMUX_0");
    // An alpha value means something else as multiplier C than as A, B or D. The function gets no
    // slot, so it gives both names.
    EXPECT_STREQ(Fast::Interpreter::ACMUXtoStr(0), "G_ACMUX_COMBINED or G_ACMUX_LOD_FRACTION");
    EXPECT_STREQ(Fast::Interpreter::ACMUXtoStr(6), "G_ACMUX_1 or G_ACMUX_PRIM_LOD_FRAC");
    EXPECT_STREQ(Fast::Interpreter::ACMUXtoStr(7), "G_ACMUX_0");
}
