#include <algorithm>
#include <cstdio>
#include <iterator>

#include <spdlog/spdlog.h>

#include "platform/win32/StandardError.h"
#include "vorn/fast/GfxRenderingAPI.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/fast/FrameLimits.h"

namespace Fast {

namespace {

// The zero input of each channel after the rewrite rules.
constexpr uint8_t kColorZero = 31;
constexpr uint8_t kAlphaZero = 7;

// Combiner input values as the combine mode holds them (colour and alpha share the low ones).
constexpr uint8_t kInCombined = 0, kInTexel0 = 1, kInTexel1 = 2, kInOne = 6, kInCombinedAlpha = 7, kInTexel0Alpha = 8,
                  kInTexel1Alpha = 9;
// Colour B and C read other sources than A and D under the same numbers;
// they are renumbered before the codes are given.
constexpr uint8_t kInCenter = 20, kInScale = 21, kInK4 = 22, kInK5 = 23;
constexpr uint8_t kInLodFraction = 13;
constexpr uint8_t kAlphaInPrimLodFraction = 6;

// Codes of shader id 0; 1-7 are the numbered inputs.
constexpr uint8_t kCodeZero = 0, kCodeTexel0 = 8, kCodeTexel0Alpha = 9, kCodeTexel1 = 10, kCodeTexel1Alpha = 11,
                  kCodeOne = 12, kCodeCombined = 13, kCodeCombinedAlphaOrNoise = 14;

constexpr int kMaxNumberedInputs = 7;

// Gives the numbered inputs of one channel in order of first use. Inputs
// past the seventh have no number and no code to tell them from the
// texels: they read as zero.
class InputNumbering {
public:
    explicit InputNumbering(uint8_t (&mapping)[kMaxNumberedInputs]) : mMapping(mapping) {}

    uint8_t Number(uint8_t value) {
        for (int i = 0; i < mCount; i++) {
            if (mMapping[i] == value) {
                return static_cast<uint8_t>(i + 1);
            }
        }
        if (mCount == kMaxNumberedInputs) {
            mOverflowed = true;
            return kCodeZero;
        }
        mMapping[mCount++] = value;
        return static_cast<uint8_t>(mCount);
    }
    bool Overflowed() const { return mOverflowed; }

private:
    uint8_t (&mMapping)[kMaxNumberedInputs];
    int mCount = 0;
    bool mOverflowed = false;
};

// Texel 0 named in the second cycle is the next texel's texture 1, and the other way round.
void MarkTexture(bool used[2], int cycle, uint8_t value) {
    if (value == kInTexel0 || value == kInTexel0Alpha) {
        used[cycle] = true;
    } else if (value == kInTexel1 || value == kInTexel1Alpha) {
        used[cycle ^ 1] = true;
    }
}

uint8_t ColorCode(uint8_t value, InputNumbering& numbering) {
    switch (value) {
    case kInCombined:
        return kCodeCombined;
    case kInTexel0:
        return kCodeTexel0;
    case kInTexel1:
        return kCodeTexel1;
    case kInTexel0Alpha:
        return kCodeTexel0Alpha;
    case kInTexel1Alpha:
        return kCodeTexel1Alpha;
    case kInOne:
        return kCodeOne;
    case kInCombinedAlpha:
        return kCodeCombinedAlphaOrNoise;
    case kColorZero:
        return kCodeZero;
    case 3:
    case 4:
    case 5:
    case 10:
    case 12:
    case 13:
    case 14:
    case kInCenter:
    case kInScale:
    case kInK4:
    case kInK5:
        return numbering.Number(value);
    default:
        char line[48];
        std::snprintf(line, sizeof line, "Unsupported ccmux: %d\n", value);
        Platform::WriteStderr(line);
        return kCodeZero;
    }
}

uint8_t AlphaCode(uint8_t value, bool isInputC, InputNumbering& numbering) {
    switch (value) {
    case kInCombined:
        // As the multiplier the same number names the LOD fraction.
        return isInputC ? numbering.Number(kInLodFraction) : kCodeCombined;
    case kInTexel0:
        return kCodeTexel0;
    case kInTexel1:
        return kCodeTexel1;
    case kAlphaInPrimLodFraction:
        return isInputC ? numbering.Number(kAlphaInPrimLodFraction) : kCodeOne;
    case kAlphaZero:
        return kCodeZero;
    default: // primitive, shade, environment
        return numbering.Number(value);
    }
}

} // namespace

ColorCombiner* Interpreter::LookupOrCreateColorCombiner(const ColorCombinerKey& key) {
    if (mPrevCombiner != mColorCombinerPool.end() && mPrevCombiner->first.combine_mode == key.combine_mode &&
        mPrevCombiner->first.options == key.options) {
        return &mPrevCombiner->second;
    }
    if (auto found = mColorCombinerPool.find(key); found != mColorCombinerPool.end()) {
        mPrevCombiner = found;
        return &found->second;
    }
    Flush();
    if (mColorCombinerPool.size() >= kMaxCombinerPrograms) {
        // No caller holds a combiner across this lookup.
        ShaderCacheClear();
    }
    mPrevCombiner = mColorCombinerPool.emplace(key, ColorCombiner{}).first;
    GenerateCC(&mPrevCombiner->second, key);
    return &mPrevCombiner->second;
}

void Interpreter::GenerateCC(ColorCombiner* comb, const ColorCombinerKey& key) {
    const bool twoCycle = (key.options & SHADER_OPT_2CYC) != 0;
    uint8_t color[2][4];
    uint8_t alpha[2][4];
    for (int cycle = 0; cycle < 2; cycle++) {
        const uint64_t mode = key.combine_mode >> (28 * cycle);
        uint8_t* c = color[cycle];
        uint8_t* a = alpha[cycle];
        c[0] = mode & 0xF;
        c[1] = (mode >> 4) & 0xF;
        c[2] = (mode >> 8) & 0x1F;
        c[3] = (mode >> 13) & 0x7;
        for (int k = 0; k < 4; k++) {
            a[k] = (mode >> (16 + 3 * k)) & 0x7;
        }
        // Values past each input's list read zero.
        c[0] = c[0] >= 8 ? kColorZero : c[0];
        c[1] = c[1] >= 8 ? kColorZero : c[1];
        c[2] = c[2] >= 16 ? kColorZero : c[2];
        c[3] = c[3] == 7 ? kColorZero : c[3];
        // (A - B) x C + D with A = B or C = 0 is D alone.
        if (c[0] == c[1] || c[2] == kColorZero) {
            c[0] = c[1] = c[2] = kColorZero;
        }
        if (a[0] == a[1] || a[2] == kAlphaZero) {
            a[0] = a[1] = a[2] = kAlphaZero;
        }
    }
    if (twoCycle) {
        // A first cycle whose result the second never reads is left out.
        const uint8_t* c1 = color[1];
        const uint8_t* a1 = alpha[1];
        if (c1[0] != kInCombined && c1[1] != kInCombined && c1[2] != kInCombined && c1[3] != kInCombined) {
            std::fill(std::begin(color[0]), std::end(color[0]), kColorZero);
        }
        if (c1[2] != kInCombinedAlpha && a1[0] != kInCombined && a1[1] != kInCombined && a1[3] != kInCombined) {
            std::fill(std::begin(alpha[0]), std::end(alpha[0]), kAlphaZero);
        }
    } else {
        std::fill(std::begin(color[1]), std::end(color[1]), kColorZero);
        std::fill(std::begin(alpha[1]), std::end(alpha[1]), kAlphaZero);
        // One cycle reads texel 0 where texel 1 is named.
        for (int k = 0; k < 4; k++) {
            color[0][k] = color[0][k] == kInTexel1 ? kInTexel0 : color[0][k];
            color[0][k] = color[0][k] == kInTexel1Alpha ? kInTexel0Alpha : color[0][k];
            alpha[0][k] = alpha[0][k] == kInTexel1 ? kInTexel0 : alpha[0][k];
        }
    }

    // Colour and alpha inputs are numbered apart: numbered input i of a
    // vertex carries colour input i in its r, g, b and alpha input i in its a.
    InputNumbering colorInputs(comb->shader_input_mapping[0]);
    InputNumbering alphaInputs(comb->shader_input_mapping[1]);
    uint64_t id0 = 0;
    for (int cycle = 0; cycle < 2; cycle++) {
        for (int k = 0; k < 4; k++) {
            uint8_t value = color[cycle][k];
            if (k == 1) {
                value = value == 6 ? kInCenter : value == 7 ? kInK4 : value;
            } else if (k == 2) {
                value = value == 6 ? kInScale : value == 15 ? kInK5 : value;
            }
            MarkTexture(comb->used_textures, cycle, value);
            id0 |= uint64_t{ColorCode(value, colorInputs)} << (32 * cycle + 4 * k);
        }
    }
    for (int cycle = 0; cycle < 2; cycle++) {
        for (int k = 0; k < 4; k++) {
            const uint8_t value = alpha[cycle][k];
            MarkTexture(comb->used_textures, cycle, value);
            id0 |= uint64_t{AlphaCode(value, k == 2, alphaInputs)} << (32 * cycle + 16 + 4 * k);
        }
    }
    if (colorInputs.Overflowed()) {
        if (Fast::FirstListFault(kListFaultCombiner, key.combine_mode)) {
            SPDLOG_ERROR("Colour combiner {:#x} needs more than {} colour inputs; the others read as zero",
                         key.combine_mode, kMaxNumberedInputs);
        }
    }
    comb->shader_id0 = id0;
    comb->shader_id1 = key.options;
}

ShaderProgram* Interpreter::LookupOrCreateShaderProgram(uint64_t shaderId0, uint64_t shaderId1) {
    ShaderProgram* program = mRenderingApi->LookupShader(shaderId0, shaderId1);
    if (program == nullptr) {
        // The new program is loaded at once: the waiting triangles were laid
        // out for the old one.
        Flush();
        if (mProgramCount >= kMaxCombinerPrograms) {
            ForgetPrograms();
        }
        mRenderingApi->UnloadShader(mRenderingState.shader_program);
        program = mRenderingApi->CreateAndLoadNewShader(shaderId0, shaderId1);
        mRenderingState.shader_program = program;
        mProgramCount++;
    }
    return program;
}

void Interpreter::ForgetPrograms() {
    for (auto& [key, combiner] : mColorCombinerPool) {
        std::fill(std::begin(combiner.prg), std::end(combiner.prg), nullptr);
    }
    mRenderingState.shader_program = nullptr;
    mTriangleSetup.valid = false;
    mProgramCount = 0;
    mRenderingApi->ClearShaderCache();
}

const char* Interpreter::CCMUXtoStr(uint32_t ccmux) {
    static constexpr const char* kNames[16] = {
        "G_CCMUX_COMBINED",
        "G_CCMUX_TEXEL0",
        "G_CCMUX_TEXEL1",
        "G_CCMUX_PRIMITIVE",
        "G_CCMUX_SHADE",
        "G_CCMUX_ENVIRONMENT",
        "G_CCMUX_1",
        "G_CCMUX_COMBINED_ALPHA",
        "G_CCMUX_TEXEL0_ALPHA",
        "G_CCMUX_TEXEL1_ALPHA",
        "G_CCMUX_PRIMITIVE_ALPHA",
        "G_CCMUX_SHADE_ALPHA",
        "G_CCMUX_ENV_ALPHA",
        "G_CCMUX_LOD_FRACTION",
        "G_CCMUX_PRIM_LOD_FRAC",
        "G_CCMUX_K5",
    };
    return ccmux < 16 ? kNames[ccmux] : "G_CCMUX_0";
}

const char* Interpreter::ACMUXtoStr(uint32_t acmux) {
    static constexpr const char* kNames[8] = {
        "G_ACMUX_COMBINED or G_ACMUX_LOD_FRACTION",
        "G_ACMUX_TEXEL0",
        "G_ACMUX_TEXEL1",
        "G_ACMUX_PRIMITIVE",
        "G_ACMUX_SHADE",
        "G_ACMUX_ENVIRONMENT",
        "G_ACMUX_1 or G_ACMUX_PRIM_LOD_FRAC",
        "G_ACMUX_0",
    };
    // Alpha inputs are three bits wide; anything else names no input.
    return acmux < 8 ? kNames[acmux] : kNames[7];
}

const char* gfx_get_shader(int16_t id) {
    auto gfx = GfxGetInstance();
    if (gfx == nullptr || id < 0) {
        return nullptr;
    }
    const auto found = gfx->mCustomShaders.find(static_cast<uint64_t>(id));
    return found == gfx->mCustomShaders.end() ? nullptr : found->second.c_str();
}

} // namespace Fast
