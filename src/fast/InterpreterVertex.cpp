#include "vorn/fast/Interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fast/FloatConvert.h"
#include "vorn/fast/MeteredRenderingAPI.h"

namespace Fast {

namespace {

float Clamp(float value, float low, float high) {
    return value < low ? low : (value > high ? high : value);
}

// The 1/2pi that turns an angle into a texture-coordinate fraction.
constexpr float kInvTwoPi = 0.159155f;

// Clip-rejection bits: outside left, right, bottom, top and far.
constexpr uint8_t kClipLeft = 1, kClipRight = 2, kClipBottom = 4, kClipTop = 8, kClipFar = 0x20;

using Matrix = float[4][4];
using Float4 = float __attribute__((vector_size(16)));

// The position in clip space (x corrected for the aspect ratio) and the
// planes it lies outside of.
void TransformVertex(const Matrix& mp, float aspectScale, const float p[3], LoadedVertex& d) {
    // The four sums side by side: each lane adds in the same order as the
    // scalar sums would, so the results are the same to the bit.
    Float4 rows[4];
    std::memcpy(rows, mp, sizeof(rows));
    const Float4 sum = p[0] * rows[0] + p[1] * rows[1] + p[2] * rows[2] + rows[3];
    const float X = sum[0] * aspectScale;
    const float Y = sum[1];
    const float Z = sum[2];
    const float W = sum[3];
    uint8_t clip = 0;
    if (X < -W) {
        clip |= kClipLeft;
    }
    if (X > W) {
        clip |= kClipRight;
    }
    if (Y < -W) {
        clip |= kClipBottom;
    }
    if (Y > W) {
        clip |= kClipTop;
    }
    if (Z > W) {
        clip |= kClipFar;
    }
    d.clip_rej = clip;
    d.x = X;
    d.y = Y;
    d.z = Z;
    d.w = W;
}

// How much a positional light at the model-view position lights the normal.
float PointLightIntensity(const F3DLight& light, const Matrix& mv, const float modelView[3], const float n[3]) {
    const float dist[3] = {light.p.pos[0] - modelView[0], light.p.pos[1] - modelView[1], light.p.pos[2] - modelView[2]};
    const float q = dist[0] * dist[0] + dist[1] * dist[1] + 2.0f * dist[2] * dist[2];
    float dot = 0.0f;
    // A light exactly at the vertex has no direction: it adds nothing.
    if (q > 0.0f) {
        float c[3];
        Interpreter::TransposedMatrixMul(c, dist, mv);
        for (int k = 0; k < 3; k++) {
            dot += Clamp(c[k] * 4.0f / q, -1.0f, 1.0f) * n[k];
        }
        dot = Clamp(dot, -1.0f, 1.0f);
    }
    const float distance = std::floor(std::sqrt(q));
    const float attenuation = (light.p.kq * distance * distance * 0.125f + 2.0f * light.p.kl * distance) / 65535.0f;
    return dot / (1.0f + attenuation);
}

// The ambient light (the last one) plus every light that faces the normal.
void LightVertex(const RspState& rsp, int numLights, bool positional, const Matrix& mv, const float p[3],
                 const float n[3], LoadedVertex& d) {
    float modelView[3] = {};
    if (positional) {
        for (int k = 0; k < 3; k++) {
            modelView[k] = p[0] * mv[0][k] + p[1] * mv[1][k] + p[2] * mv[2][k] + mv[3][k];
        }
    }
    const F3DLight_t& ambient = rsp.current_lights[numLights - 1].l;
    int32_t r = ambient.col[0];
    int32_t g = ambient.col[1];
    int32_t b = ambient.col[2];
    for (int l = 0; l < numLights - 1; l++) {
        const F3DLight& light = rsp.current_lights[l];
        float intensity;
        if (positional && light.p.kc != 0) {
            intensity = PointLightIntensity(light, mv, modelView, n);
        } else {
            const float* coeffs = rsp.current_lights_coeffs[l];
            intensity = (n[0] * coeffs[0] + n[1] * coeffs[1] + n[2] * coeffs[2]) / 127.0f;
        }
        if (intensity > 0.0f) {
            r = TruncateToInt(r + light.l.col[0] * intensity);
            g = TruncateToInt(g + light.l.col[1] * intensity);
            b = TruncateToInt(b + light.l.col[2] * intensity);
        }
    }
    d.color.r = static_cast<uint8_t>(std::min(r, 255));
    d.color.g = static_cast<uint8_t>(std::min(g, 255));
    d.color.b = static_cast<uint8_t>(std::min(b, 255));
}

// Texture coordinates from the normal seen along the two look-at directions
// (a sphere map, or its linear form).
void GenerateTextureCoords(const RspState& rsp, bool linear, const float n[3], int32_t& s, int32_t& t) {
    const float* lookX = rsp.current_lookat_coeffs[0];
    const float* lookY = rsp.current_lookat_coeffs[1];
    const float a0 = Clamp((n[0] * lookX[0] + n[1] * lookX[1] + n[2] * lookX[2]) / 127.0f, -1.0f, 1.0f);
    const float a1 = Clamp((n[0] * lookY[0] + n[1] * lookY[1] + n[2] * lookY[2]) / 127.0f, -1.0f, 1.0f);
    float fs;
    float ft;
    if (linear) {
        fs = std::acos(-a0) * kInvTwoPi;
        ft = std::acos(-a1) * kInvTwoPi;
    } else {
        fs = (a0 + 1.0f) * 0.25f;
        ft = (a1 + 1.0f) * 0.25f;
    }
    s = TruncateToInt(rsp.texture_scaling_factor.s * fs);
    t = TruncateToInt(rsp.texture_scaling_factor.t * ft);
}

// The fog factor from the clip-space depth.
uint8_t FogFactor(const RspState& rsp, float Z, float W) {
    const float w = std::fabs(W) < 0.001f ? 0.001f : W;
    float reciprocal = 1.0f / w;
    if (reciprocal < 0.0f) {
        reciprocal = 32767.0f;
    }
    const float factor = reciprocal * Z * rsp.fog_mul + rsp.fog_offset;
    return static_cast<uint8_t>(TruncateToInt(Clamp(factor, 0.0f, 255.0f)));
}

} // namespace

float Interpreter::AdjXForAspectRatio(float x) const {
    if (mDrawingToFramebuffer && mActiveFramebuffer != mFramebuffers.end() &&
        (!mActiveFramebuffer->second.resize || mActiveFramebuffer->second.skip_aspect_adjust)) {
        return x;
    }
    // A height of 0 counts as 1, as when the frame starts.
    const float aspect =
        static_cast<float>(mCurDimensions.width) / static_cast<float>(std::max<uint32_t>(mCurDimensions.height, 1));
    return x * (4.0f / 3.0f) / aspect;
}

void Interpreter::GfxSpVertex(uint64_t count, uint64_t destIndex, const F3DVtx* vertices) {
    RspState& rsp = *mRsp;
    // Counts and destinations come from display-list data: only the display
    // lists' part of the table is written.
    if (vertices == nullptr || destIndex >= static_cast<uint64_t>(kMaxVertices)) {
        return;
    }
    count = std::min<uint64_t>(count, kMaxVertices - destIndex);

    const uint32_t mode = rsp.geometry_mode;
    const bool lighting = (mode & G_LIGHTING_BIT) != 0;
    const bool positional = (mode & G_LIGHTING_POSITIONAL_BIT) != 0;
    const bool fog = (mode & G_FOG_BIT) != 0;
    const bool textureGen = (mode & G_TEXTURE_GEN_BIT) != 0;
    const bool textureGenLinear = (mode & G_TEXTURE_GEN_LINEAR_BIT) != 0;
    const int32_t scaleS = rsp.texture_scaling_factor.s;
    const int32_t scaleT = rsp.texture_scaling_factor.t;
    const Matrix& mp = rsp.MP_matrix;
    const Matrix& mv = TopModelview();
    const float aspectScale = AdjXForAspectRatio(1.0f);

    // The record starts zero-filled; every frame's reset makes the count 2.
    const int numLights = std::max<int>(rsp.current_num_lights, 1);
    if (lighting && rsp.lights_changed) {
        for (int i = 0; i < numLights - 1; i++) {
            CalculateNormalDir(&rsp.current_lights[i].l, rsp.current_lights_coeffs[i]);
        }
        CalculateNormalDir(&rsp.lookat[0], rsp.current_lookat_coeffs[0]);
        CalculateNormalDir(&rsp.lookat[1], rsp.current_lookat_coeffs[1]);
        rsp.lights_changed = false;
    }

    // The load's own work, weighed against the frame's budget of list
    // resources as the renderer's work is: a vertex, and each light on it.
    uint64_t lightWork = 0;
    if (lighting) {
        for (int l = 0; l < numLights - 1; l++) {
            lightWork += positional && rsp.current_lights[l].p.kc != 0 ? kWorkPerVertexPositionalLight
                                                                       : kWorkPerVertexDirectionalLight;
        }
    }
    mMeteredApi.ChargeWork(count * (kWorkPerVertex + lightWork));

    for (uint64_t i = 0; i < count; i++) {
        const F3DVtx* vertex = vertices + i;
        const F3DVtx_t& v = vertex->v;
        LoadedVertex& d = rsp.loaded_vertices[destIndex + i];
        const float p[3] = {static_cast<float>(v.ob[0]), static_cast<float>(v.ob[1]), static_cast<float>(v.ob[2])};
        TransformVertex(mp, aspectScale, p, d);

        int32_t s = (v.tc[0] * scaleS) >> 16;
        int32_t t = (v.tc[1] * scaleT) >> 16;
        if (!lighting) {
            d.color.r = v.cn[0];
            d.color.g = v.cn[1];
            d.color.b = v.cn[2];
        } else {
            const int8_t* normal = vertex->n.n;
            const float n[3] = {static_cast<float>(normal[0]), static_cast<float>(normal[1]),
                                static_cast<float>(normal[2])};
            LightVertex(rsp, numLights, positional, mv, p, n, d);
            if (textureGen) {
                GenerateTextureCoords(rsp, textureGenLinear, n, s, t);
            }
        }
        d.u = static_cast<int16_t>(s);
        d.v = static_cast<int16_t>(t);
        d.color.a = fog ? FogFactor(rsp, d.z, d.w) : v.cn[3];
    }
}

void Interpreter::GfxSpModifyVertex(uint16_t vtxIdx, uint8_t /*where*/, uint32_t val) {
    // The index comes from the command: only loaded vertices are changed.
    if (vtxIdx >= kLoadedVertexCount) {
        return;
    }
    LoadedVertex& d = mRsp->loaded_vertices[vtxIdx];
    d.u = static_cast<int16_t>(val >> 16);
    d.v = static_cast<int16_t>(val & 0xFFFF);
}

} // namespace Fast
