#include "vorn/fast/Interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fast/FixedPointMatrix.h"
#include "vorn/fast/GfxCommands.h"

namespace Fast {

namespace {

// The matrix parameter bits of each microcode.
struct MatrixFlags {
    uint8_t projection;
    uint8_t load;
    uint8_t push;
};
constexpr MatrixFlags kMatrixFlags[ucode_max] = {
    {0x01, 0x02, 0x04}, {0x01, 0x02, 0x04}, {0x01, 0x02, 0x04},
    {0x01, 0x02, 0x04}, {0x04, 0x02, 0x01}, {0x04, 0x02, 0x01},
};

// Extended matrix commands run under any microcode number a list selected;
// one without a table reads its bits as F3DEX2 does, the default microcode.
const MatrixFlags& FlagsFor(UcodeHandlers ucode) {
    return kMatrixFlags[ucode < ucode_max ? ucode : ucode_f3dex2];
}

constexpr uint8_t kMaxLightRecords = kMaxLights + 1;

// Light counts come from display-list data: at least the ambient light, at
// most the records there are.
uint8_t BoundedLightCount(uint32_t count) {
    return static_cast<uint8_t>(std::clamp<uint32_t>(count, 1, kMaxLightRecords));
}

// The F3D move-memory indexes.
constexpr uint8_t kF3dViewport = 0x80;
constexpr uint8_t kF3dLookAtFirst = 0x82;
constexpr uint8_t kF3dLookAtLast = 0x84;
constexpr uint8_t kF3dLightFirst = 0x86;
constexpr uint8_t kF3dLightLast = 0x94;
// The F3DEX2 ones: the viewport, and look-at then lights by 24-byte offset.
constexpr uint8_t kF3dex2Viewport = 8;
constexpr uint8_t kF3dex2Light = 10;

// Move-word indexes, the same under every microcode.
constexpr uint8_t kMwNumLight = 2;
constexpr uint8_t kMwSegment = 6;
constexpr uint8_t kMwSegmentInterpolated = 7;
constexpr uint8_t kMwFog = 8;
constexpr uint8_t kMwLightColor = 10;
// How far apart the lights' colour words lie for the light-colour move word.
constexpr uint16_t kF3dLightColorStride = 0x20;
constexpr uint16_t kF3dex2LightColorStride = 0x18;

} // namespace

const Interpreter::Matrix4x4& Interpreter::TopModelview() const {
    // A pop may empty the stack; the bottom entry keeps the last matrix.
    return mRsp->modelview_matrix_stack[std::max<int>(mRsp->modelview_matrix_stack_size, 1) - 1];
}

void Interpreter::MatrixMul(float res[4][4], const float a[4][4], const float b[4][4]) {
    float tmp[4][4];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            tmp[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
        }
    }
    std::memcpy(res, tmp, sizeof(tmp));
}

void Interpreter::TransposedMatrixMul(float res[3], const float v[3], const float m[4][4]) {
    for (int i = 0; i < 3; i++) {
        res[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    }
}

void Interpreter::NormalizeVector(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

void Interpreter::CalculateNormalDir(const F3DLight_t* light, float coeffs[3]) const {
    const float direction[3] = {light->dir[0] / 127.0f, light->dir[1] / 127.0f, light->dir[2] / 127.0f};
    TransposedMatrixMul(coeffs, direction, TopModelview());
    NormalizeVector(coeffs);
}

void Interpreter::SpReset() {
    while (!mShaderStack.empty()) {
        mShaderStack.pop();
    }
    mShaderPushesDropped = 0;
    mRsp->modelview_matrix_stack_size = 1;
    mRsp->current_num_lights = 2;
    mRsp->lights_changed = true;
    mRsp->lookat[0].dir[0] = 0;
    mRsp->lookat[0].dir[1] = 127;
    mRsp->lookat[0].dir[2] = 0;
    mRsp->lookat[1].dir[0] = 127;
    mRsp->lookat[1].dir[1] = 0;
    mRsp->lookat[1].dir[2] = 0;
    CalculateNormalDir(&mRsp->lookat[0], mRsp->current_lookat_coeffs[0]);
    CalculateNormalDir(&mRsp->lookat[1], mRsp->current_lookat_coeffs[1]);
}

void Interpreter::GfxSpMatrix(uint8_t parameters, const MtxS* addr) {
    float matrix[4][4];
    const MtxF* replacement = nullptr;
    if (mCurMtxReplacements != nullptr) {
        const auto found = mCurMtxReplacements->find(const_cast<MtxS*>(addr));
        replacement = found != mCurMtxReplacements->end() ? &found->second : nullptr;
    }
    if (replacement != nullptr) {
        QuantiseMatrix(*replacement, matrix);
    } else {
        DecodeFixedPointMatrix(addr, matrix);
    }

    RspState& rsp = *mRsp;
    const MatrixFlags& flags = FlagsFor(gfx_get_target_ucode());
    if ((parameters & flags.projection) != 0) {
        if ((parameters & flags.load) != 0) {
            std::memcpy(rsp.P_matrix, matrix, sizeof(matrix));
        } else {
            MatrixMul(rsp.P_matrix, matrix, rsp.P_matrix);
        }
    } else {
        if ((parameters & flags.push) != 0 && rsp.modelview_matrix_stack_size < kMaxMatrixStackSize) {
            rsp.modelview_matrix_stack_size++;
            if (rsp.modelview_matrix_stack_size > 1) {
                std::memcpy(rsp.modelview_matrix_stack[rsp.modelview_matrix_stack_size - 1],
                            rsp.modelview_matrix_stack[rsp.modelview_matrix_stack_size - 2], sizeof(matrix));
            }
        }
        // After a pop that emptied the stack the bottom entry becomes the top again.
        if (rsp.modelview_matrix_stack_size == 0) {
            rsp.modelview_matrix_stack_size = 1;
        }
        float(&top)[4][4] = rsp.modelview_matrix_stack[rsp.modelview_matrix_stack_size - 1];
        if ((parameters & flags.load) != 0) {
            std::memcpy(top, matrix, sizeof(matrix));
        } else {
            MatrixMul(top, matrix, top);
        }
        rsp.lights_changed = true;
    }
    MatrixMul(rsp.MP_matrix, TopModelview(), rsp.P_matrix);
}

void Interpreter::GfxSpPopMatrix(uint32_t count) {
    RspState& rsp = *mRsp;
    // More pops than matrices leave the same empty stack: no need to loop for them.
    count = std::min<uint32_t>(count, rsp.modelview_matrix_stack_size);
    for (uint32_t i = 0; i < count; i++) {
        rsp.modelview_matrix_stack_size--;
        if (rsp.modelview_matrix_stack_size > 0) {
            MatrixMul(rsp.MP_matrix, rsp.modelview_matrix_stack[rsp.modelview_matrix_stack_size - 1], rsp.P_matrix);
        }
    }
    rsp.lights_changed = true;
}

void Interpreter::GfxSpGeometryMode(uint32_t clear, uint32_t set) {
    mRsp->geometry_mode = (mRsp->geometry_mode & ~clear) | set;
}

void Interpreter::GfxSpExtraGeometryMode(uint32_t clear, uint32_t set) {
    mRsp->extra_geometry_mode = (mRsp->extra_geometry_mode & ~clear) | set;
}

void Interpreter::GfxSpTexture(uint16_t sc, uint16_t tc, uint8_t /*level*/, uint8_t tile, uint8_t /*on*/) {
    mRsp->texture_scaling_factor.s = sc;
    mRsp->texture_scaling_factor.t = tc;
    if (mRdp->first_tile_index != tile) {
        mRdp->textures_changed[0] = true;
        mRdp->textures_changed[1] = true;
    }
    mRdp->first_tile_index = tile;
}

void Interpreter::GfxSpSetOtherMode(uint32_t shift, uint32_t numBits, uint64_t mode) {
    // Shifts of 64 or more are undefined in C++; such a field lies outside the 64 bits.
    const uint64_t width = numBits >= 64 ? ~uint64_t{0} : (uint64_t{1} << numBits) - 1;
    const uint64_t mask = shift >= 64 ? 0 : width << shift;
    const uint64_t om = ((static_cast<uint64_t>(mRdp->other_mode_h) << 32) | mRdp->other_mode_l) & ~mask;
    const uint64_t combined = om | mode;
    mRdp->other_mode_l = static_cast<uint32_t>(combined);
    mRdp->other_mode_h = static_cast<uint32_t>(combined >> 32);
}

namespace {

// The move-word indexes both microcodes share once the light count is known.
void MoveWordCommon(Interpreter& gfx, uint8_t index, uint16_t offset, uint64_t data) {
    switch (index) {
    case kMwSegment:
        // The offset comes from the command: a segment past the table is not written.
        gfx.SetSegmentBase(offset / 4u, data, "G_MOVEWORD");
        break;
    case kMwSegmentInterpolated:
        if ((offset >> 4) == gfx.mInterpolationIndex) {
            gfx.SetSegmentBase(offset & 15, data, "G_MOVEWORD");
        }
        break;
    case kMwFog:
        gfx.mRsp->fog_mul = static_cast<int16_t>(data >> 16);
        gfx.mRsp->fog_offset = static_cast<int16_t>(data);
        break;
    default:
        break;
    }
}

// G_MW_LIGHTCOL: the offset names light 1 onwards, `stride` bytes a light;
// the word at +0 is the light's colour and the one at +4 its copy, each
// 0xRRGGBB and the byte after the colour, as the light record holds them.
void MoveWordLightColor(RspState& rsp, uint16_t offset, uint16_t stride, uint64_t data) {
    const uint32_t light = offset / stride;
    const uint32_t word = offset % stride;
    if (light >= kMaxLightRecords || (word != 0 && word != 4)) {
        return;
    }
    uint8_t* bytes = rsp.current_lights[light].raw + word;
    for (int i = 0; i < 4; i++) {
        bytes[i] = static_cast<uint8_t>(data >> (24 - 8 * i));
    }
}

} // namespace

void Interpreter::GfxSpMovewordF3d(uint8_t index, uint16_t offset, uint64_t data) {
    if (index == kMwNumLight) {
        const uint32_t count = static_cast<uint8_t>((static_cast<uint32_t>(data) - 0x80000000u) >> 5);
        mRsp->current_num_lights = BoundedLightCount(count);
        mRsp->lights_changed = true;
        return;
    }
    if (index == kMwLightColor) {
        MoveWordLightColor(*mRsp, offset, kF3dLightColorStride, data);
        return;
    }
    MoveWordCommon(*this, index, offset, data);
}

void Interpreter::GfxSpMovewordF3dex2(uint8_t index, uint16_t offset, uint64_t data) {
    if (index == kMwNumLight) {
        const uint64_t count = data / 24 + 1;
        mRsp->current_num_lights = BoundedLightCount(static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFFFFFFu)));
        mRsp->lights_changed = true;
        return;
    }
    if (index == kMwLightColor) {
        MoveWordLightColor(*mRsp, offset, kF3dex2LightColorStride, data);
        return;
    }
    MoveWordCommon(*this, index, offset, data);
}

void Interpreter::GfxSpMovememF3d(uint8_t index, uint8_t /*offset*/, const void* data) {
    if (index == kF3dViewport) {
        CalcAndSetViewport(static_cast<const F3DVp_t*>(data));
    } else if (index >= kF3dLookAtFirst && index <= kF3dLookAtLast && (index & 1) == 0) {
        std::memcpy(&mRsp->lookat[(index - kF3dLookAtFirst) / 2], data, sizeof(F3DLight_t));
        // The model-space directions follow the records they come from.
        mRsp->lights_changed = true;
    } else if (index >= kF3dLightFirst && index <= kF3dLightLast && (index & 1) == 0) {
        std::memcpy(&mRsp->current_lights[(index - kF3dLightFirst) / 2], data, sizeof(F3DLight_t));
        mRsp->lights_changed = true;
    }
}

void Interpreter::GfxSpMovememF3dex2(uint8_t index, uint8_t offset, const void* data) {
    if (index == kF3dex2Viewport) {
        CalcAndSetViewport(static_cast<const F3DVp_t*>(data));
    } else if (index == kF3dex2Light) {
        const int record = offset / 24;
        if (record < 2) {
            std::memcpy(&mRsp->lookat[record], data, sizeof(F3DLight_t));
            mRsp->lights_changed = true;
        } else if (record - 2 < kMaxLightRecords) {
            std::memcpy(&mRsp->current_lights[record - 2], data, sizeof(F3DLight));
            mRsp->lights_changed = true;
        }
    }
}

} // namespace Fast
