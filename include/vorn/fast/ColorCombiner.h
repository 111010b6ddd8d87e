#pragma once

#include <cstdint>

#include "vorn/Export.h"
#include "vorn/fast/GfxTypes.h"

// Colour-combiner settings, the programs built for them and the features
// the renderers read to write a program.
namespace Fast {

struct ColorCombinerKey {
    uint64_t combine_mode;
    uint64_t options;

    bool operator<(const ColorCombinerKey& other) const {
        return combine_mode != other.combine_mode ? combine_mode < other.combine_mode : options < other.options;
    }
};

// Option bits of a key and of shader id 1.
constexpr uint64_t SHADER_OPT_ALPHA = 1 << 0;
constexpr uint64_t SHADER_OPT_FOG = 1 << 1;
constexpr uint64_t SHADER_OPT_TEXTURE_EDGE = 1 << 2;
constexpr uint64_t SHADER_OPT_NOISE = 1 << 3;
constexpr uint64_t SHADER_OPT_2CYC = 1 << 4;
constexpr uint64_t SHADER_OPT_ALPHA_THRESHOLD = 1 << 5;
constexpr uint64_t SHADER_OPT_INVISIBLE = 1 << 6;
constexpr uint64_t SHADER_OPT_GRAYSCALE = 1 << 7;
constexpr uint64_t SHADER_OPT_TEXEL0_CLAMP_S = 1 << 8;
constexpr uint64_t SHADER_OPT_TEXEL0_CLAMP_T = 1 << 9;
constexpr uint64_t SHADER_OPT_TEXEL1_CLAMP_S = 1 << 10;
constexpr uint64_t SHADER_OPT_TEXEL1_CLAMP_T = 1 << 11;
constexpr uint64_t SHADER_OPT_TEXEL0_MASK = 1 << 12;
constexpr uint64_t SHADER_OPT_TEXEL1_MASK = 1 << 13;
constexpr uint64_t SHADER_OPT_TEXEL0_BLEND = 1 << 14;
constexpr uint64_t SHADER_OPT_TEXEL1_BLEND = 1 << 15;
constexpr uint64_t SHADER_OPT_PRIM_DEPTH = 1 << 16;
constexpr int SHADER_OPT_CUSTOM_SHADER_SHIFT = 17;

struct ColorCombiner {
    uint64_t shader_id0;
    uint64_t shader_id1;
    bool used_textures[2];
    // One program per combination of the four clamp flags, null until needed.
    ShaderProgram* prg[16];
    // Per channel (colour, alpha): the combiner input behind numbered inputs 1-7.
    uint8_t shader_input_mapping[2][7];
};

// The features of one combiner setting (gfx_cc_get_features).
struct CCFeatures {
    int32_t c[2][2][4]; // cycle, channel (0 colour, 1 alpha), input a-d: shader_id0 codes
    bool opt_alpha;
    bool opt_fog;
    bool opt_texture_edge;
    bool opt_noise;
    bool opt_2cyc;
    bool opt_alpha_threshold;
    bool opt_invisible;
    bool opt_grayscale;
    bool opt_prim_depth;
    bool used_textures[2];
    bool used_masks[2];
    bool used_blend[2];
    bool clamp[2][2]; // texture, axis s/t
    int32_t num_inputs;
    bool do_single[2][2];
    bool do_multiply[2][2];
    bool do_mix[2][2];
    bool color_alpha_same[2];
    int16_t shader_id; // custom shader id, -1 when none
};

} // namespace Fast

// Decodes a combiner's shader id pair (shader_id0, shader_id1 with the clamp
// flags of the draw) into the features a renderer writes its program from.
QNZ_C_API void gfx_cc_get_features(uint64_t shader_id0, uint64_t shader_id1, Fast::CCFeatures* cc_features);
