/*
 * Measures what Fast::Interpreter::GfxSpVertex costs on lit vertices. LitVertices supplies a fixed
 * batch, and SetUpLitScene writes matrices, lights and modes straight into the interpreter's
 * RspState, so no display list has to run first. One benchmark times the interpreter on that
 * scene, and a plain loop repeats the arithmetic on the same MP matrix and light coefficients. A
 * further one varies the number and kind of lights through SetUpLights, which starts from the same
 * scene and replaces its lights. Set-up has to finish before the first vertex load, since the load
 * works from that state.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "vorn/fast/Interpreter.h"

// Loading 32 lit vertices with two directional lights and the ambient one
// (ns per vertex through the counters' rate), beside the floor it competes
// with: the same transform, dot products, clamps and clip tests in a plain loop.
namespace {

constexpr int kVertices = 32;

// Derives every value from the index, so all runs and benchmarks see the same vertices. Fields not
// written here stay zero from the vector's value-initialisation.
std::vector<Fast::F3DVtx> LitVertices() {
    std::vector<Fast::F3DVtx> vertices(kVertices);
    for (int i = 0; i < kVertices; i++) {
        Fast::F3DVtxN_t& v = vertices[i].n;
        v.ob[0] = static_cast<int16_t>(i * 7 - 100);
        v.ob[1] = static_cast<int16_t>(i * 13 % 200 - 100);
        v.ob[2] = static_cast<int16_t>(-i * 5);
        v.tc[0] = static_cast<int16_t>(i * 64);
        v.tc[1] = static_cast<int16_t>(i * 32);
        // The remainder by 255 keeps the component within -127..127: i = 28 gives 252 - 127 = 125,
        // and i = 29 wraps to 6 - 127 = -121. The normals are not of unit length, so an intensity
        // can exceed 1.
        v.n[0] = static_cast<int8_t>(i * 9 % 255 - 127);
        v.n[1] = static_cast<int8_t>(i * 23 % 255 - 127);
        v.n[2] = static_cast<int8_t>(90 - i);
        v.a = 255;
    }
    return vertices;
}

void SetUpLitScene(Fast::Interpreter& gfx) {
    gfx.mCurDimensions.width = 640;
    gfx.mCurDimensions.height = 480;
    // The reset goes first so that the values written below are the ones the load sees.
    gfx.SpReset();
    Fast::RspState& rsp = *gfx.mRsp;
    const float projection[4][4] = {{1.2f, 0, 0, 0}, {0, 1.6f, 0, 0}, {0, 0, -1.02f, -1}, {0, 0, -20.2f, 0}};
    // Vectors are rows, so the translation sits in the last row. Vertex 0 at (-100, -100, 0) gets
    // an eye z of -100 * 0.2 - 300 = -320, and the projection's -1 in its third row turns that
    // into w = 320.
    const float modelview[4][4] = {{0.8f, 0.1f, 0, 0}, {-0.1f, 0.8f, 0.2f, 0}, {0, -0.2f, 0.8f, 0}, {5, -3, -300, 1}};
    std::memcpy(rsp.P_matrix, projection, sizeof(projection));
    std::memcpy(rsp.modelview_matrix_stack[0], modelview, sizeof(modelview));
    // The product is stored beside its factors, and copying the factors in does not refresh it.
    // The plain loop transforms with this matrix too.
    Fast::Interpreter::MatrixMul(rsp.MP_matrix, modelview, projection);
    const int8_t directions[2][3] = {{40, 90, 60}, {-70, 20, 80}};
    for (int l = 0; l < 2; l++) {
        Fast::F3DLight_t& light = rsp.current_lights[l].l;
        light.col[0] = 200;
        light.col[1] = static_cast<uint8_t>(100 + 50 * l);
        light.col[2] = 60;
        std::memcpy(light.dir, directions[l], 3);
    }
    // The ambient light sits right after the directional ones, here in entry 2, and the count of 3
    // includes it.
    rsp.current_lights[2].l.col[0] = rsp.current_lights[2].l.col[1] = rsp.current_lights[2].l.col[2] = 30;
    rsp.current_num_lights = 3;
    // The lights were written directly, so the flag has to tell the next load to derive their
    // model-space directions again.
    rsp.lights_changed = true;
    rsp.geometry_mode = Fast::G_LIGHTING_BIT;
    rsp.texture_scaling_factor = {0xFFFF, 0xFFFF};
}

void BM_InterpreterLitVertices(benchmark::State& state) {
    Fast::Interpreter gfx;
    SetUpLitScene(gfx);
    const std::vector<Fast::F3DVtx> vertices = LitVertices();
    for (auto _ : state) {
        gfx.GfxSpVertex(kVertices, 0, vertices.data());
        benchmark::DoNotOptimize(gfx.mRsp->loaded_vertices);
        benchmark::ClobberMemory();
    }
    // Rate and invert together give elapsed seconds divided by vertices. The stored value is
    // therefore in seconds, and 12 ns per vertex prints as 12n.
    state.counters["ns_per_vertex"] = benchmark::Counter(static_cast<double>(state.iterations()) * kVertices,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InterpreterLitVertices);

// The same arithmetic with nothing around it: model-space light directions
// already known, no mode tests, no aspect rule, no records of the interpreter.
void BM_PlainLitVertices(benchmark::State& state) {
    Fast::Interpreter gfx;
    SetUpLitScene(gfx);
    // The loop below reads current_lights_coeffs, which this load fills in from the lights just
    // set; it has to stay ahead of the timing.
    gfx.GfxSpVertex(1, 0, LitVertices().data()); // computes the model-space directions once
    const Fast::RspState& rsp = *gfx.mRsp;
    const std::vector<Fast::F3DVtx> vertices = LitVertices();
    Fast::LoadedVertex out[kVertices];
    const float aspect = 1.0f;
    for (auto _ : state) {
        for (int i = 0; i < kVertices; i++) {
            const Fast::F3DVtxN_t& v = vertices[i].n;
            const float x = v.ob[0], y = v.ob[1], z = v.ob[2];
            const auto& m = rsp.MP_matrix;
            const float X = (x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0]) * aspect;
            const float Y = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
            const float Z = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
            const float W = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
            // The ambient level from SetUpLitScene, repeated as a constant: a change there must be
            // made here as well.
            int r = 30, g = 30, b = 30;
            for (int l = 0; l < 2; l++) {
                const float* c = rsp.current_lights_coeffs[l];
                const float intensity = (v.n[0] * c[0] + v.n[1] * c[1] + v.n[2] * c[2]) / 127.0f;
                // A light behind the surface adds nothing. Skipping it also means the sums never
                // drop below the ambient 30, so the colour needs only the upper clamp at 255.
                if (intensity > 0.0f) {
                    const auto& col = rsp.current_lights[l].l.col;
                    r = static_cast<int>(r + col[0] * intensity);
                    g = static_cast<int>(g + col[1] * intensity);
                    b = static_cast<int>(b + col[2] * intensity);
                }
            }
            Fast::LoadedVertex& d = out[i];
            d.color = {static_cast<uint8_t>(std::min(r, 255)), static_cast<uint8_t>(std::min(g, 255)),
                       static_cast<uint8_t>(std::min(b, 255)), v.a};
            // 0xFFFF over 65536 is just under one, so a positive coordinate loses one unit: 64 *
            // 65535 >> 16 is 63, while 0 stays 0.
            d.u = static_cast<int16_t>((v.tc[0] * 0xFFFF) >> 16);
            d.v = static_cast<int16_t>((v.tc[1] * 0xFFFF) >> 16);
            // Shifts bind tighter than the bitwise or, so each comparison lands in a bit of its
            // own: 0 to 3 for X and Y, 5 for Z, with bit 4 left clear. X = -400 with W = 320 and
            // the rest inside gives 1.
            d.clip_rej = static_cast<uint8_t>((X < -W) | (X > W) << 1 | (Y < -W) << 2 | (Y > W) << 3 | (Z > W) << 5);
            d.x = X;
            d.y = Y;
            d.z = Z;
            d.w = W;
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_vertex"] = benchmark::Counter(static_cast<double>(state.iterations()) * kVertices,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainLitVertices);

// What the interpreter's vertex loads weigh against a frame's budget of
// list-resource work (picoseconds, the renderer's unit): a load of 64
// vertices, unlit and lit by `lights` directional or positional lights
// (besides the ambient one), with fog and texture generation on. The weight
// of a vertex is the unlit figure; that of a vertex-light the lit figure
// less the unlit one, over the lights.
void SetUpLights(Fast::Interpreter& gfx, int lights, bool positional) {
    // Supplies the matrices and texture scale; the lights, their count and the geometry mode are
    // replaced below.
    SetUpLitScene(gfx);
    Fast::RspState& rsp = *gfx.mRsp;
    for (int l = 0; l < lights; l++) {
        Fast::F3DLight& light = rsp.current_lights[l];
        // Clears what the base scene left in the entry before the fields of one kind of light are
        // filled in.
        light = {};
        light.l.col[0] = light.l.col[1] = light.l.col[2] = static_cast<uint8_t>(40 + l);
        if (positional) {
            light.p.kc = 8;
            light.p.kl = 20;
            light.p.kq = 40;
            light.p.pos[0] = static_cast<int16_t>(l * 17 - 200);
            light.p.pos[1] = static_cast<int16_t>(l * 11 - 100);
            light.p.pos[2] = static_cast<int16_t>(-300 + l * 5);
        } else {
            light.l.dir[0] = static_cast<int8_t>(l * 9 - 100);
            light.l.dir[1] = static_cast<int8_t>(60 - l * 3);
            light.l.dir[2] = 70;
        }
    }
    rsp.current_lights[lights].l.col[0] = 30;
    // Counts the ambient entry at index `lights`, so current_lights needs room for lights + 1
    // entries: 31 lights use 32.
    rsp.current_num_lights = static_cast<uint8_t>(lights + 1);
    rsp.lights_changed = true;
    // Texture generation comes on only together with lighting, so the run without lights measures
    // the transform with fog, and the lit runs carry the cost of texture generation as well.
    rsp.geometry_mode = (lights > 0 ? Fast::G_LIGHTING_BIT : 0) | (positional ? Fast::G_LIGHTING_POSITIONAL_BIT : 0) |
                        Fast::G_FOG_BIT | (lights > 0 ? Fast::G_TEXTURE_GEN_BIT : 0);
    rsp.fog_mul = 100;
    rsp.fog_offset = 10;
}

void BM_VertexLoadWork(benchmark::State& state) {
    const int lights = static_cast<int>(state.range(0));
    const bool positional = state.range(1) != 0;
    constexpr int kLoad = 64;
    Fast::Interpreter gfx;
    SetUpLights(gfx, lights, positional);
    std::vector<Fast::F3DVtx> vertices;
    // Appends whole batches of 32 until the load is covered, which takes two rounds for 64
    // vertices.
    while (vertices.size() < kLoad) {
        const std::vector<Fast::F3DVtx> more = LitVertices();
        vertices.insert(vertices.end(), more.begin(), more.end());
    }
    for (auto _ : state) {
        gfx.GfxSpVertex(kLoad, 0, vertices.data());
        benchmark::DoNotOptimize(gfx.mRsp->loaded_vertices);
        benchmark::ClobberMemory();
    }
    // Dividing the count by 1e12 makes the inverted rate come out in picoseconds: 64 vertices in
    // 640 ns give 10000.
    state.counters["ps_per_vertex"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLoad / 1e12,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The run without lights is the baseline for both kinds of light, so it has no positional twin.
BENCHMARK(BM_VertexLoadWork)
    ->ArgNames({"lights", "positional"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({31, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({31, 1});

} // namespace
