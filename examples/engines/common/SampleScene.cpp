#include "SampleScene.h"

#include <algorithm>
#include <cstring>

#include "SampleGbi.h"

namespace Sample {

namespace {

// Vertices per load: F3DEX2's buffer holds 32, four per quad.
constexpr size_t kQuadsPerLoad = 8;

// guMtxF2L: s15.16 elements, integer halves in the first 8 words, fractions
// in the last 8.
MtxS FixedPoint(const float m[4][4]) {
    uint32_t words[16] = {};
    for (int k = 0; k < 16; k++) {
        const auto value = static_cast<uint32_t>(static_cast<int32_t>(m[k / 4][k % 4] * 65536.0f));
        const int shift = (k & 1) == 0 ? 16 : 0;
        words[k / 2] |= (value >> 16) << shift;
        words[8 + k / 2] |= (value & 0xFFFF) << shift;
    }
    MtxS out;
    std::memcpy(&out, words, sizeof(out));
    return out;
}

} // namespace

SampleScene::SampleScene(const EngineDescription& description)
    : mDescription(description), mEmblemPath(std::string(description.mKey) + "/scene/emblem") {
    // Screen pixels, y downwards, onto the clip square.
    const float projection[4][4] = {
        {2.0f / kScreenWidth, 0, 0, 0}, {0, -2.0f / kScreenHeight, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    mProjection = FixedPoint(projection);
    mModelView = FixedPoint(identity);
    // Scale and translation in quarter pixels: the whole 320 x 240 screen.
    const int16_t scale[4] = {kScreenWidth * 2, kScreenHeight * 2, 511, 0};
    std::memcpy(mViewport.vscale, scale, sizeof(scale));
    std::memcpy(mViewport.vtrans, scale, sizeof(scale));
}

void SampleScene::AddQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Rgb& colour) {
    const int32_t corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto& corner : corners) {
        Fast::F3DVtx vertex{};
        vertex.v.ob[0] = static_cast<int16_t>(corner[0]);
        vertex.v.ob[1] = static_cast<int16_t>(corner[1]);
        vertex.v.cn[0] = colour.r;
        vertex.v.cn[1] = colour.g;
        vertex.v.cn[2] = colour.b;
        vertex.v.cn[3] = 0xFF;
        mVertices.push_back(vertex);
    }
}

void SampleScene::EmitQuads(size_t first, size_t end) {
    for (size_t quad = first; quad < end; quad += kQuadsPerLoad) {
        const size_t count = std::min(kQuadsPerLoad, end - quad);
        mList.push_back(Gbi::Vertices(&mVertices[quad * 4], static_cast<uint32_t>(count * 4), 0));
        for (uint32_t q = 0; q < count; q++) {
            const uint32_t v = q * 4;
            mList.push_back(Gbi::Triangles2(v, v + 1, v + 2, v, v + 2, v + 3));
        }
    }
}

Gfx* SampleScene::Build(int32_t count, double progress) {
    count = std::clamp(count, 1, 64);
    progress = std::clamp(progress, 0.0, 1.0);
    const int32_t width = kScreenWidth;
    const int32_t height = kScreenHeight - kBandHeight;

    // Every quad first, so the vertex memory no longer moves while the list
    // points into it.
    mVertices.clear();
    AddQuad(0, 0, width, height, mDescription.mBackground);
    if (mDescription.mPattern == PatternKind::Stripes) {
        for (int32_t i = 1; i < count; i += 2) {
            AddQuad(i * width / count, 0, (i + 1) * width / count, height, mDescription.mForeground);
        }
    } else {
        const int32_t cell = std::max(1, width / count);
        for (int32_t y = 0; y * cell < height; y++) {
            for (int32_t x = (y + 1) % 2; x * cell < width; x += 2) {
                AddQuad(x * cell, y * cell, std::min(width, (x + 1) * cell), std::min(height, (y + 1) * cell),
                        mDescription.mForeground);
            }
        }
    }
    const size_t sceneQuads = mVertices.size() / 4;
    const int32_t filled = static_cast<int32_t>(progress * width + 0.5);
    AddQuad(0, height, std::max(1, filled), kScreenHeight, Rgb{0xFF, 0xFF, 0xFF});
    const size_t allQuads = mVertices.size() / 4;

    mList.clear();
    mList.push_back(Gbi::PipeSync());
    mList.push_back(Gbi::SetScissor(0, 0, kScreenWidth, kScreenHeight));
    mList.push_back(Gbi::Viewport(&mViewport));
    mList.push_back(Gbi::LoadMatrix(&mProjection, true));
    mList.push_back(Gbi::LoadMatrix(&mModelView, false));
    mList.push_back(Gbi::GeometryMode(~0u, Gbi::kGeoShade));
    mList.push_back(Gbi::Texture(0xFFFF, 0xFFFF, 0));
    mList.push_back(Gbi::SetOtherMode(Gbi::kCycle1 | Gbi::kFilterBilinear, Gbi::kOpaqueSurface));
    // Flat colours straight from the vertices.
    mList.push_back(Gbi::SetCombine(Gbi::kCcZero, Gbi::kCcZero, Gbi::kCcZero, Gbi::kCcShade, Gbi::kAcZero, Gbi::kAcZero,
                                    Gbi::kAcZero, Gbi::kAcShade));
    EmitQuads(0, sceneQuads);

    // The emblem is the archive's: its texture, vertices and combiner.
    mList.push_back(Gbi::PipeSync());
    mList.push_back(
        Gbi::SetEnvColor(mDescription.mForeground.r, mDescription.mForeground.g, mDescription.mForeground.b, 0xFF));
    mList.push_back(Gbi::CallArchivedList(mEmblemPath.c_str()));

    // The band: a black fill rectangle, then the part done in white.
    mList.push_back(Gbi::PipeSync());
    mList.push_back(Gbi::SetOtherMode(Gbi::kCycleFill, 0));
    mList.push_back(Gbi::SetFillColor(0x0001'0001));
    mList.push_back(Gbi::FillRectangle(0, kScreenHeight - kBandHeight, kScreenWidth - 1, kScreenHeight - 1));
    mList.push_back(Gbi::PipeSync());
    mList.push_back(Gbi::SetOtherMode(Gbi::kCycle1 | Gbi::kFilterBilinear, Gbi::kOpaqueSurface));
    mList.push_back(Gbi::Texture(0xFFFF, 0xFFFF, 0));
    mList.push_back(Gbi::SetCombine(Gbi::kCcZero, Gbi::kCcZero, Gbi::kCcZero, Gbi::kCcShade, Gbi::kAcZero, Gbi::kAcZero,
                                    Gbi::kAcZero, Gbi::kAcShade));
    EmitQuads(sceneQuads, allQuads);
    mList.push_back(Gbi::EndDisplayList());
    return mList.data();
}

} // namespace Sample
