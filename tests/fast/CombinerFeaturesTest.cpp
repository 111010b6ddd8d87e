/*
 * Decodes pairs of shader ids with gfx_cc_get_features() and checks the features a shader would be
 * written from: codes by cycle and channel, textures read, option flags and the shorter forms a
 * formula can take. Half() packs the first id a cycle at a time, and Features() wraps the call. No
 * interpreter or renderer is involved, and the tests share no state.
 */
#include <gtest/gtest.h>

#include "vorn/fast/ColorCombiner.h"

namespace {

// One cycle's half of shader_id0 from the colour and alpha codes a, b, c, d.
constexpr uint64_t Half(uint64_t ca, uint64_t cb, uint64_t cc, uint64_t cd, uint64_t aa, uint64_t ab, uint64_t ac,
                        uint64_t ad) {
    // Colour takes the low 16 bits and alpha the high 16. Half(8, 0, 1, 0, 8, 0, 1, 0) is
    // 0x01080108. For the second cycle the result is shifted up by 32.
    return ca | cb << 4 | cc << 8 | cd << 12 | aa << 16 | ab << 20 | ac << 24 | ad << 28;
}

constexpr uint64_t kNoCustomShaderBits = ~uint64_t{0} << 17;

Fast::CCFeatures Features(uint64_t id0, uint64_t id1) {
    Fast::CCFeatures f;
    gfx_cc_get_features(id0, id1, &f);
    return f;
}

TEST(CombinerFeatures, TexelTimesShadeInOneCycle) {
    // (texel0 - 0) * input1 + 0 on both channels.
    const uint64_t id0 = Half(8, 0, 1, 0, 8, 0, 1, 0);
    const Fast::CCFeatures f = Features(id0, kNoCustomShaderBits | Fast::SHADER_OPT_ALPHA);

    // The indices of c are cycle, channel and position, so c[0][1][2] is the multiplier of the
    // first cycle's alpha.
    EXPECT_EQ(f.c[0][0][0], 8);
    EXPECT_EQ(f.c[0][1][2], 1);
    EXPECT_EQ(f.num_inputs, 1);
    EXPECT_TRUE(f.used_textures[0]);
    EXPECT_FALSE(f.used_textures[1]);
    EXPECT_TRUE(f.opt_alpha);
    EXPECT_FALSE(f.opt_fog);
    EXPECT_FALSE(f.do_single[0][0]);
    EXPECT_TRUE(f.do_multiply[0][0]);
    // Multiply and mix are not exclusive: B and D are both 0, which suits a plain product and also
    // B = D, the condition for a mix.
    EXPECT_TRUE(f.do_mix[0][0]);
    EXPECT_TRUE(f.color_alpha_same[0]);
    // The unused second cycle reads zero everywhere.
    EXPECT_TRUE(f.do_single[1][0]);
    EXPECT_TRUE(f.color_alpha_same[1]);
    EXPECT_EQ(f.shader_id, -1);
}

TEST(CombinerFeatures, OptionBitsAndClampFlags) {
    const struct {
        uint64_t id1;
        bool Fast::CCFeatures::*option;
    } options[] = {
        {1 << 0, &Fast::CCFeatures::opt_alpha},        {1 << 1, &Fast::CCFeatures::opt_fog},
        {1 << 2, &Fast::CCFeatures::opt_texture_edge}, {1 << 3, &Fast::CCFeatures::opt_noise},
        {1 << 4, &Fast::CCFeatures::opt_2cyc},         {1 << 5, &Fast::CCFeatures::opt_alpha_threshold},
        {1 << 6, &Fast::CCFeatures::opt_invisible},    {1 << 7, &Fast::CCFeatures::opt_grayscale},
        {1 << 16, &Fast::CCFeatures::opt_prim_depth},
    };
    for (const auto& option : options) {
        const Fast::CCFeatures f = Features(0, option.id1);
        // Counting the flags that are on shows that a bit sets its own option and no other in the
        // table.
        int set = 0;
        for (const auto& other : options) {
            set += f.*(other.option) ? 1 : 0;
        }
        EXPECT_TRUE(f.*(option.option)) << option.id1;
        EXPECT_EQ(set, 1) << option.id1;
    }

    const struct {
        int bit;
        int texture;
        int axis;
    } clamps[] = {{8, 0, 0}, {9, 0, 1}, {10, 1, 0}, {11, 1, 1}};
    // The bit is 8 + 2 * texture + axis, so bit 10 is texture 1, axis 0. The other three flags
    // must stay off.
    for (const auto& clamp : clamps) {
        const Fast::CCFeatures f = Features(0, uint64_t{1} << clamp.bit);
        for (int t = 0; t < 2; t++) {
            for (int axis = 0; axis < 2; axis++) {
                EXPECT_EQ(f.clamp[t][axis], t == clamp.texture && axis == clamp.axis) << clamp.bit;
            }
        }
    }
}

TEST(CombinerFeatures, TexturesMasksAndBlendsFollowWhatIsRead) {
    const uint64_t texel1Only = Half(10, 0, 12, 0, 7, 0, 0, 0);
    // Bits 12 to 15 together, the masks and blends of both textures, so what comes out depends on
    // the textures read.
    const uint64_t masksAndBlends = 0xF << 12;

    Fast::CCFeatures f = Features(texel1Only, masksAndBlends);
    EXPECT_FALSE(f.used_textures[0]);
    EXPECT_TRUE(f.used_textures[1]);
    // Masks and blends count only for a texture the combiner reads.
    EXPECT_FALSE(f.used_masks[0]);
    EXPECT_TRUE(f.used_masks[1]);
    EXPECT_FALSE(f.used_blend[0]);
    EXPECT_TRUE(f.used_blend[1]);
    // num_inputs is the highest input number, not how many are read: the one numbered code here is
    // 7.
    EXPECT_EQ(f.num_inputs, 7);

    // Two-cycle mode makes either texture read bring both textures in.
    f = Features(texel1Only, masksAndBlends | Fast::SHADER_OPT_2CYC);
    EXPECT_TRUE(f.used_textures[0]);
    EXPECT_TRUE(f.used_masks[0]);

    // Code 9, the alpha of texel 0, counts as a texture read, and here it stands in the second
    // cycle. It is not a numbered input, so the input count stays 0.
    f = Features(Half(9, 0, 0, 0, 0, 0, 0, 0) << 32, Fast::SHADER_OPT_2CYC);
    EXPECT_TRUE(f.used_textures[0]);
    EXPECT_TRUE(f.used_textures[1]);
    EXPECT_EQ(f.num_inputs, 0);
}

TEST(CombinerFeatures, CustomShaderIdSitsAboveBit17) {
    EXPECT_EQ(Features(0, uint64_t{5} << 17 | Fast::SHADER_OPT_FOG).shader_id, 5);
    // The largest id tested leaves bit 31 clear. With bits 17 to 31 all set the id is read as -1.
    EXPECT_EQ(Features(0, uint64_t{0x3FFF} << 17).shader_id, 0x3FFF);
    EXPECT_EQ(Features(0, kNoCustomShaderBits).shader_id, -1);
    // Only the low 32 bits of the options carry it.
    EXPECT_EQ(Features(0, uint64_t{1} << 40 | uint64_t{3} << 17).shader_id, 3);
}

TEST(CombinerFeatures, SingleMultiplyAndMixPerChannel) {
    // Colour: (input1 - input2) * 0 + input3 gives the single-input form;
    // alpha: (input4 - input5) * input6 + input5 gives a mix.
    const Fast::CCFeatures f = Features(Half(1, 2, 0, 3, 4, 5, 6, 5), kNoCustomShaderBits);
    EXPECT_TRUE(f.do_single[0][0]);
    // A plain product needs B and D to be zero, and here they are inputs 2 and 3.
    EXPECT_FALSE(f.do_multiply[0][0]);
    EXPECT_FALSE(f.do_mix[0][0]);
    EXPECT_FALSE(f.do_single[0][1]);
    EXPECT_TRUE(f.do_mix[0][1]);
    EXPECT_FALSE(f.color_alpha_same[0]);
    // The highest number is taken over both channels: colour stops at 3, alpha reaches 6.
    EXPECT_EQ(f.num_inputs, 6);
}

} // namespace
