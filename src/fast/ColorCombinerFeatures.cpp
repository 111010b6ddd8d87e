/*
 * Unpacks the two words of a shader id into a CCFeatures. The first word gives the input codes,
 * from which the input count, the texture use and the formula shortcuts are worked out; the second
 * gives the option bits and the custom shader id. Texture use must be settled before the mask and
 * blend flags, which depend on it.
 */
#include "vorn/fast/ColorCombiner.h"
#include "platform/crash/ExceptionFilter.h"

#include <algorithm>

namespace {

// Codes of shader_id0 that name the two textures.
constexpr int32_t kTexel0 = 8;
constexpr int32_t kTexel0Alpha = 9;
constexpr int32_t kTexel1 = 10;
constexpr int32_t kTexel1Alpha = 11;
// Numbered combiner inputs run from 1 to this.
constexpr int32_t kLastInput = 7;

} // namespace

void gfx_cc_get_features(uint64_t shader_id0, uint64_t shader_id1, Fast::CCFeatures* cc_features) {
    Platform::PrepareThreadForCrashes();
    Fast::CCFeatures& f = *cc_features;
    f = {};

    for (int cycle = 0; cycle < 2; cycle++) {
        for (int channel = 0; channel < 2; channel++) {
            for (int input = 0; input < 4; input++) {
                // Four bits a code, as GenerateCC packs them: cycle 1, alpha (channel 1), input 2
                // starts at bit 32 + 16 + 8 = 56.
                const int shift = 32 * cycle + 16 * channel + 4 * input;
                f.c[cycle][channel][input] = static_cast<int32_t>((shader_id0 >> shift) & 0xF);
            }
        }
    }

    const auto bit = [shader_id1](int n) { return ((shader_id1 >> n) & 1) != 0; };
    f.opt_alpha = bit(0);
    f.opt_fog = bit(1);
    f.opt_texture_edge = bit(2);
    f.opt_noise = bit(3);
    f.opt_2cyc = bit(4);
    f.opt_alpha_threshold = bit(5);
    f.opt_invisible = bit(6);
    f.opt_grayscale = bit(7);
    f.opt_prim_depth = bit(16);
    f.clamp[0][0] = bit(8);
    f.clamp[0][1] = bit(9);
    f.clamp[1][0] = bit(10);
    f.clamp[1][1] = bit(11);

    bool readsTexel0 = false;
    bool readsTexel1 = false;
    for (const auto& cycle : f.c) {
        for (const auto& channel : cycle) {
            for (const int32_t code : channel) {
                if (code >= 1 && code <= kLastInput) {
                    // Colour and alpha are numbered apart but share the vertex inputs, so the
                    // highest code counts, not the sum: colour codes up to 3 with alpha code 1
                    // give 3.
                    f.num_inputs = std::max(f.num_inputs, code);
                }
                readsTexel0 |= code == kTexel0 || code == kTexel0Alpha;
                readsTexel1 |= code == kTexel1 || code == kTexel1Alpha;
            }
        }
    }
    // In two-cycle mode either texture read makes both textures live.
    f.used_textures[0] = readsTexel0 || (f.opt_2cyc && readsTexel1);
    f.used_textures[1] = readsTexel1 || (f.opt_2cyc && readsTexel0);

    for (int cycle = 0; cycle < 2; cycle++) {
        for (int channel = 0; channel < 2; channel++) {
            const int32_t* in = f.c[cycle][channel];
            // For (A - B) x C + D: C zero leaves D; B and D zero leave A x C; B equal to D blends
            // from B to A by C. The flags can overlap: four zero codes set all three.
            f.do_single[cycle][channel] = in[2] == 0;
            f.do_multiply[cycle][channel] = in[1] == 0 && in[3] == 0;
            f.do_mix[cycle][channel] = in[1] == in[3];
        }
        const uint32_t half = static_cast<uint32_t>(shader_id0 >> (32 * cycle));
        f.color_alpha_same[cycle] = (half & 0xFFFF) == (half >> 16);
    }

    for (int t = 0; t < 2; t++) {
        // The mask and blend bits of a texture that is not live are dropped.
        f.used_masks[t] = f.used_textures[t] && bit(12 + t);
        f.used_blend[t] = f.used_textures[t] && bit(14 + t);
    }

    // Bits 17 and up hold the custom shader id, all ones when there is none.
    f.shader_id = static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(shader_id1)) >> 17);
}
