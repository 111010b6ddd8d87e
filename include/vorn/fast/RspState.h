#pragma once

#include <cstdint>

// The geometry side of the graphics chip as the interpreter keeps it, and the
// records the geometry commands read from the engine's memory (native byte order).

// A fixed-point 4x4 matrix of 64 bytes: 8 words of integer parts, then 8 words
// of fractions; element k (row-major) takes its halves from word k / 2 of each
// block, the high 16 bits for even k, the low for odd k.
struct MtxS {
    int32_t m[4][4];
};
static_assert(sizeof(MtxS) == 64);

// A float 4x4 matrix; the frame's matrix replacements map MtxS addresses to these.
struct MtxF {
    float mf[4][4];
};

namespace Fast {

// A vertex in the engine's memory.
struct F3DVtx_t {
    int16_t ob[3]; // position
    uint16_t flag; // not read
    int16_t tc[2]; // texture coordinates
    uint8_t cn[4]; // colour r, g, b, a
};
struct F3DVtxN_t {
    int16_t ob[3];
    uint16_t flag;
    int16_t tc[2];
    int8_t n[3]; // normal, with lighting on
    uint8_t a;
};
union F3DVtx {
    F3DVtx_t v;
    F3DVtxN_t n;
};
static_assert(sizeof(F3DVtx) == 16);

// A directional light (12 bytes; also a look-at direction).
struct F3DLight_t {
    uint8_t col[3];
    uint8_t pad1;
    uint8_t colc[3]; // copy of the colour
    uint8_t pad2;
    int8_t dir[3];
    uint8_t pad3;
};
static_assert(sizeof(F3DLight_t) == 12);

// A positional light in the same 16 bytes: `kc` non-zero marks it positional.
struct F3DPointLight_t {
    uint8_t col[3];
    uint8_t kc; // constant attenuation
    uint8_t colc[3];
    uint8_t kl; // linear attenuation
    int16_t pos[3];
    uint8_t kq; // quadratic attenuation
    uint8_t pad;
};
static_assert(sizeof(F3DPointLight_t) == 16);

union F3DLight {
    F3DLight_t l;
    F3DPointLight_t p;
    uint8_t raw[16];
};
static_assert(sizeof(F3DLight) == 16);

// A viewport: scale then translation, in quarter pixels.
struct F3DVp_t {
    int16_t vscale[4];
    int16_t vtrans[4];
};
static_assert(sizeof(F3DVp_t) == 16);

// A vertex after transformation.
struct LoadedVertex {
    float x, y, z, w; // clip coordinates
    float u, v;       // texture coordinates, 32 units per texel
    struct {
        uint8_t r, g, b, a; // a holds the fog factor when fog is on
    } color;
    uint8_t clip_rej; // clip flags
};

constexpr int kMaxMatrixStackSize = 11;
constexpr int kMaxLights = 32;
// 64 for the display lists, 4 more that rectangles use.
constexpr int kMaxVertices = 64;
constexpr int kLoadedVertexCount = kMaxVertices + 4;

// Geometry state; value-initialised (all zero) by the interpreter.
struct RspState {
    float modelview_matrix_stack[kMaxMatrixStackSize][4][4];
    uint8_t modelview_matrix_stack_size;
    float MP_matrix[4][4]; // top modelview x projection
    float P_matrix[4][4];
    F3DLight_t lookat[2];
    F3DLight current_lights[kMaxLights + 1]; // the last one in use is the ambient colour
    float current_lights_coeffs[kMaxLights][3];
    float current_lookat_coeffs[2][3];
    uint8_t current_num_lights; // including the ambient one
    bool lights_changed;
    uint32_t geometry_mode;
    int16_t fog_mul;
    int16_t fog_offset;
    uint32_t extra_geometry_mode;
    struct {
        uint16_t s, t; // 0x10000 would be 1.0
    } texture_scaling_factor;
    LoadedVertex loaded_vertices[kLoadedVertexCount];
};

// Geometry mode bits, the same positions under every microcode.
constexpr uint32_t G_ZBUFFER_BIT = 0x1;
constexpr uint32_t G_FOG_BIT = 0x10000;
constexpr uint32_t G_LIGHTING_BIT = 0x20000;
constexpr uint32_t G_TEXTURE_GEN_BIT = 0x40000;
constexpr uint32_t G_TEXTURE_GEN_LINEAR_BIT = 0x80000;
constexpr uint32_t G_LIGHTING_POSITIONAL_BIT = 0x400000;
// Extra geometry mode bits.
constexpr uint32_t EX_INVERT_CULLING = 0x1;
constexpr uint32_t EX_ALWAYS_EXECUTE_BRANCH = 0x2;

} // namespace Fast
