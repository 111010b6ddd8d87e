#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KitFrame.h"
#include "fast/kit/SampleScene.h"
#include "vorn/fast/Interpreter.h"

// A game-like frame through Interpreter::Run: 3,000 textured triangles from
// F3DEX2 loads of 32 vertices drawn by two-triangle commands, in 300 batches
// of 10 that each change the combiner, the primitive colour or the texture
// first; unlit (the vertices' colours) and lit by two directional lights.
// The renderer only counts; the figure is the interpreter's own. Beside it
// the reference it is held against: a plain loop over the same command words
// that transforms the same vertices by one 4x4 matrix (and lights them by the
// same lights) and writes each triangle's vertex floats; and the floor,
// copying the frame's vertex floats.
namespace {

constexpr int kLoads = 100;
constexpr int kTriangles = kLoads * FastKit::SampleScene::kTrianglesPerLoad;

// The frame, lit by two directional lights or not, with back faces culled.
struct Frame : BenchKit::KitFrame {
    explicit Frame(bool lighting)
        : BenchKit::KitFrame(
              {.loads = kLoads, .directionalLights = 2, .lighting = lighting, .cullBack = true, .batches = true}) {}
};

// Whether the first frame drew what the benchmark claims: every triangle,
// and both textures converted once at their size.
std::string WrongFrame(const Frame& frame) {
    if (!frame.fault.empty()) {
        return frame.fault;
    }
    if (frame.api.mTriangleCount != kTriangles) {
        return "the frame drew " + std::to_string(frame.api.mTriangleCount) + " triangles";
    }
    int textures = 0;
    for (const auto& [id, texture] : frame.api.mTextures) {
        textures += texture.width == 32 && texture.height == 32 && texture.uploads == 1;
    }
    return textures == 2 ? "" : "the frame converted " + std::to_string(textures) + " textures";
}

void BM_TriangleFrame(benchmark::State& state) {
    Frame frame(state.range(0) != 0);
    if (const std::string wrong = WrongFrame(frame); !wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }
    const size_t draws = frame.api.mDrawCount;
    for (auto _ : state) {
        frame.Run();
    }
    if (!frame.fault.empty()) {
        state.SkipWithError(frame.fault.c_str());
        return;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTriangles);
    state.counters["draws"] = static_cast<double>(draws);
    state.counters["floats"] = static_cast<double>(frame.floats);
    // 48 bits, which a double holds exactly.
    state.counters["hash"] = static_cast<double>(frame.floatHash >> 16);
}
BENCHMARK(BM_TriangleFrame)->ArgName("lit")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What the reference loop knows of the frame: the matrix and lights the
// interpreter ended it with.
struct ReferenceState {
    float mp[4][4];
    int lights = 0; // directional, beside the ambient one
    float coeffs[2][3];
    float color[2][3];
    float ambient[3];
};

struct ReferenceVertex {
    float x, y, z, w, u, v, r, g, b;
};

// One pass over the frame's commands; returns the floats written.
size_t RunReference(const Fast::F3DGfx* cmd, const ReferenceState& rs, bool lighting, ReferenceVertex table[32],
                    float* out, uint64_t& words) {
    float* const start = out;
    for (;; cmd++) {
        const uint64_t w0 = cmd->w0;
        const uint64_t w1 = cmd->w1;
        switch (static_cast<uint8_t>(w0 >> 24)) {
        case 0x01: { // G_VTX
            const uint32_t n = (w0 >> 12) & 0xFF;
            const uint32_t v0 = ((w0 >> 1) & 0x7F) - n;
            const auto* src = reinterpret_cast<const Fast::F3DVtx*>(w1);
            for (uint32_t i = 0; i < n && v0 + i < 32; i++) {
                const Fast::F3DVtx& in = src[i];
                ReferenceVertex& d = table[v0 + i];
                const float x = in.v.ob[0], y = in.v.ob[1], z = in.v.ob[2];
                d.x = x * rs.mp[0][0] + y * rs.mp[1][0] + z * rs.mp[2][0] + rs.mp[3][0];
                d.y = x * rs.mp[0][1] + y * rs.mp[1][1] + z * rs.mp[2][1] + rs.mp[3][1];
                d.z = x * rs.mp[0][2] + y * rs.mp[1][2] + z * rs.mp[2][2] + rs.mp[3][2];
                d.w = x * rs.mp[0][3] + y * rs.mp[1][3] + z * rs.mp[2][3] + rs.mp[3][3];
                d.u = in.v.tc[0] / (32.0f * 32.0f);
                d.v = in.v.tc[1] / (32.0f * 32.0f);
                if (!lighting) {
                    d.r = in.v.cn[0] / 255.0f;
                    d.g = in.v.cn[1] / 255.0f;
                    d.b = in.v.cn[2] / 255.0f;
                    continue;
                }
                const float nx = in.n.n[0], ny = in.n.n[1], nz = in.n.n[2];
                float r = rs.ambient[0], g = rs.ambient[1], b = rs.ambient[2];
                for (int l = 0; l < rs.lights; l++) {
                    const float intensity =
                        (nx * rs.coeffs[l][0] + ny * rs.coeffs[l][1] + nz * rs.coeffs[l][2]) / 127.0f;
                    if (intensity > 0.0f) {
                        r += rs.color[l][0] * intensity;
                        g += rs.color[l][1] * intensity;
                        b += rs.color[l][2] * intensity;
                    }
                }
                d.r = std::min(r, 255.0f) / 255.0f;
                d.g = std::min(g, 255.0f) / 255.0f;
                d.b = std::min(b, 255.0f) / 255.0f;
            }
            break;
        }
        case 0x06: { // G_TRI2
            const uint64_t halves[2] = {w0, w1};
            for (const uint64_t word : halves) {
                const uint32_t a = ((word >> 16) & 0xFF) / 2, b = ((word >> 8) & 0xFF) / 2, c = (word & 0xFF) / 2;
                for (const uint32_t index : {a, b, c}) {
                    std::memcpy(out, &table[index & 31], sizeof(ReferenceVertex));
                    out += sizeof(ReferenceVertex) / sizeof(float);
                }
            }
            break;
        }
        case 0xDF: // G_ENDDL
            return static_cast<size_t>(out - start);
        default:
            words += w0 ^ w1;
            break;
        }
    }
}

void BM_ReferenceFrame(benchmark::State& state) {
    const bool lighting = state.range(0) != 0;
    Frame frame(lighting);
    const Fast::RspState& rsp = *frame.gfx->mRsp;
    ReferenceState rs{};
    std::memcpy(rs.mp, rsp.MP_matrix, sizeof(rs.mp));
    rs.lights = std::min<int>(rsp.current_num_lights - 1, 2);
    for (int l = 0; l < rs.lights; l++) {
        for (int k = 0; k < 3; k++) {
            rs.coeffs[l][k] = rsp.current_lights_coeffs[l][k];
            rs.color[l][k] = rsp.current_lights[l].l.col[k];
        }
    }
    for (int k = 0; k < 3; k++) {
        rs.ambient[k] = rsp.current_lights[rs.lights].l.col[k];
    }
    ReferenceVertex table[32] = {};
    std::vector<float> out(static_cast<size_t>(kTriangles) * 3 * sizeof(ReferenceVertex) / sizeof(float));
    uint64_t words = 0;
    size_t floats = 0;
    for (auto _ : state) {
        floats = RunReference(frame.scene->list.data(), rs, lighting, table, out.data(), words);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(words);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTriangles);
    state.counters["floats"] = static_cast<double>(floats);
}
BENCHMARK(BM_ReferenceFrame)->ArgName("lit")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The floor: the same number of vertex floats copied from one buffer to another.
void BM_CopyFrameFloats(benchmark::State& state) {
    const size_t floats = Frame(true).floats;
    std::vector<float> src(floats, 0.5f);
    std::vector<float> dst(floats);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), floats * sizeof(float));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTriangles);
    state.counters["floats"] = static_cast<double>(floats);
}
BENCHMARK(BM_CopyFrameFloats)->Unit(benchmark::kMicrosecond);

} // namespace
