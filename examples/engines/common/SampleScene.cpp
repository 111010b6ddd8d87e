#include "SampleScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SampleGbi.h"
#include "vorn/Context.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/resource/Resource.h"
#include "vorn/resource/ResourceManager.h"

namespace Sample {

namespace {

// Flat quads per vertex load: F3DEX2's buffer holds 32 vertices, F3D's 16.
constexpr size_t kQuadsPerLoadF3dex2 = 8;
constexpr size_t kQuadsPerLoadF3d = 4;

// The resource paths the runtime takes for textures and shaders named in a
// record or a command start with this signature.
constexpr const char* kSignature = "__KVA__";

// The camera: at (0, 20, 400) looking down the z axis, 45 degrees high,
// seeing from 100 to 1000 units.
constexpr float kEye[3] = {0, 20, 400};
constexpr float kFieldOfView = 0.785398f;
constexpr float kNear = 100, kFar = 1000;
// Fog from depth 800 to 1000 of the runtime's 0 to 1000 scale.
constexpr int32_t kFogMin = 800, kFogMax = 1000;
// The lights: a directional one from above, left and in front of the
// camera, and the ambient light.
constexpr int8_t kLightDirection[3] = {-40, 60, 80};
constexpr uint8_t kLightColour = 0xC0;
constexpr uint8_t kAmbientColour = 0x50;
// Where input puts the player: across -110 to 110, into the scene 150 to -30.
constexpr float kPlayerAcross = 110, kPlayerNear = 60, kPlayerDepth = 90;
constexpr float kFloorY = -80;

constexpr float kDegree = 0.0174533f;

// A row-vector 4 x 4 matrix, as the console's matrices are laid out.
using Matrix = std::array<std::array<float, 4>, 4>;

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            for (int k = 0; k < 4; k++) {
                out[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return out;
}

Matrix Identity() {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

Matrix Translation(float x, float y, float z) {
    Matrix m = Identity();
    m[3] = {x, y, z, 1};
    return m;
}

Matrix TurnAboutY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

Matrix TurnAboutX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}

// guMtxF2L: s15.16 elements, integer halves in the first 8 words, fractions
// in the last 8.
MtxS FixedPoint(const Matrix& m) {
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

// The bytes a texture block's line takes in texture memory, in 64-bit words,
// and the last texel the block load names (in the load's 16- or 32-bit units).
uint32_t LineWords(uint32_t size, uint32_t width) {
    switch (size) {
    case Gbi::kSiz4b:
        return ((width >> 1) + 7) >> 3;
    case Gbi::kSiz8b:
        return (width + 7) >> 3;
    default:
        return (width * 2 + 7) >> 3;
    }
}

uint32_t LastLoadTexel(uint32_t size, uint32_t width, uint32_t height) {
    switch (size) {
    case Gbi::kSiz4b:
        return ((width * height + 3) >> 2) - 1;
    case Gbi::kSiz8b:
        return ((width * height + 1) >> 1) - 1;
    default:
        return width * height - 1;
    }
}

} // namespace

// Name, position, turn, vertices, texture (format, size, width, height,
// masks), custom shader.
const std::array<SampleScene::Object, 5> SampleScene::kObjects = {{
    {"floor", 0, kFloorY, 0, 0, 0, 4, Gbi::kFmtIa, Gbi::kSiz8b, 16, 16, 4, 4, false},
    {"panel", 0, 70, -150, 0, 0, 4, Gbi::kFmtI, Gbi::kSiz8b, 16, 8, 4, 3, false},
    {"cube", -105, 0, 0, 35 * kDegree, 25 * kDegree, 24, Gbi::kFmtRgba, Gbi::kSiz16b, 16, 16, 4, 4, false},
    {"crate", 105, 0, 0, 0, 0, 24, Gbi::kFmtCi, Gbi::kSiz4b, 16, 16, 4, 4, true},
    {"player", 0, kFloorY, kPlayerNear, 0, 0, 24, Gbi::kFmtRgba, Gbi::kSiz32b, 16, 16, 4, 4, false},
}};

SampleScene::SampleScene(const EngineDescription& description)
    : mDescription(description), mF3d(description.mGeometry == GeometryMicrocode::F3d) {
    const std::string folder = std::string(description.mKey) + "/scene/";
    mBackdropPath = kSignature + folder + "backdrop";
    mShaderName = kSignature + folder + "negative";
    for (size_t i = 0; i < kObjects.size(); i++) {
        mListPaths[i] = folder + kObjects[i].mName;
        mTexturePaths[i] = folder + kObjects[i].mName + "-texture";
        mPalettePaths[i] = mTexturePaths[i] + "-tlut";
        mVertexPaths[i] = folder + kObjects[i].mName + "-vertices";
    }

    // Screen pixels, y downwards, onto the clip square.
    mScreenProjection =
        FixedPoint({{{2.0f / kScreenWidth, 0, 0, 0}, {0, -2.0f / kScreenHeight, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}});
    mIdentity = FixedPoint(Identity());
    const float f = 1.0f / std::tan(kFieldOfView / 2);
    const float aspect = static_cast<float>(kScreenWidth) / kScreenHeight;
    mPerspective = FixedPoint({{{f / aspect, 0, 0, 0},
                                {0, f, 0, 0},
                                {0, 0, -(kFar + kNear) / (kFar - kNear), -1},
                                {0, 0, -2 * kFar * kNear / (kFar - kNear), 0}}});
    // Scale and translation in quarter pixels: the whole 320 x 240 screen.
    const int16_t scale[4] = {kScreenWidth * 2, kScreenHeight * 2, 511, 0};
    std::memcpy(mViewport.vscale, scale, sizeof(scale));
    std::memcpy(mViewport.vtrans, scale, sizeof(scale));

    Fast::F3DLight_t& light = mLights[0].l;
    Fast::F3DLight_t& ambient = mLights[1].l;
    for (int k = 0; k < 3; k++) {
        light.col[k] = light.colc[k] = kLightColour;
        light.dir[k] = kLightDirection[k];
        ambient.col[k] = ambient.colc[k] = kAmbientColour;
    }

    // The backdrop: the archive's 320 x 200 picture under the banner, 1:1.
    Fast::F3DuObjBg_t& bg = mBackdrop.b;
    bg.imageW = kScreenWidth << 2;
    bg.frameX = 0;
    bg.frameW = kScreenWidth << 2;
    bg.imageH = (kScreenHeight - kBannerHeight) << 2;
    bg.frameY = kBannerHeight << 2;
    bg.frameH = (kScreenHeight - kBannerHeight) << 2;
    bg.imagePtr = reinterpret_cast<uintptr_t>(mBackdropPath.c_str());
    bg.imageFmt = Gbi::kFmtRgba;
    bg.imageSiz = Gbi::kSiz16b;
}

bool SampleScene::Prepare(Vorn::Context* context, Fast::Fast3dWindow& window, PlayerState& player) {
    if (const char* pose = std::getenv("TOLVANE_SAMPLE_PLAYER")) {
        float x = 0, z = 0, heading = 0;
        if (std::sscanf(pose, "%f,%f,%f", &x, &z, &heading) >= 1) {
            player.mX = std::clamp(x, -1.0f, 1.0f);
            player.mZ = std::clamp(z, -1.0f, 1.0f);
            player.mHeading = heading;
        }
    }
    mMissing.clear();
    const auto miss = [this](const std::string& what) { mMissing += (mMissing.empty() ? "" : ", ") + what; };
    if (const auto interpreter = window.GetInterpreterWeak().lock()) {
        // The copy follows the window's size, as the frame it copies does.
        mMonitorFramebuffer =
            interpreter->CreateFrameBuffer(kScreenWidth, kScreenHeight, kScreenWidth, kScreenHeight, 1, false);
        interpreter->RegisterFbTexture(mMonitorTexels.data(), mMonitorFramebuffer);
    } else {
        miss("the monitor's framebuffer");
    }
    if (mF3d) {
        const auto resources = context != nullptr ? context->GetResourceManager() : nullptr;
        for (size_t i = 0; i < kObjects.size(); i++) {
            mObjectVertices[i] = nullptr;
            mVertexResources[i] = resources ? resources->LoadResourceProcess(mVertexPaths[i]) : nullptr;
            const auto& resource = mVertexResources[i];
            if (resource == nullptr || resource->GetRawPointer() == nullptr) {
                miss(mVertexPaths[i]);
                continue;
            }
            // The object's own commands load its vertices by the table's
            // count, straight from the entry's memory: the entry must hold them.
            const size_t held = resource->GetPointerSize() / sizeof(Fast::F3DVtx);
            if (held < kObjects[i].mVertexCount) {
                miss(mVertexPaths[i] + " (" + std::to_string(held) + " of its " +
                     std::to_string(kObjects[i].mVertexCount) + " vertices)");
                mVertexResources[i] = nullptr;
                continue;
            }
            mObjectVertices[i] = static_cast<const Fast::F3DVtx*>(resource->GetRawPointer());
        }
    }
    return mMissing.empty();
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

void SampleScene::EmitVertices(const void* vertices, uint32_t count, uint32_t first) {
    mList.push_back(mF3d ? Gbi::F3d::Vertices(vertices, count, first) : Gbi::Vertices(vertices, count, first));
}

void SampleScene::EmitQuadTriangles(uint32_t v) {
    if (mF3d) {
        mList.push_back(Gbi::F3d::Triangle(v, v + 1, v + 2));
        mList.push_back(Gbi::F3d::Triangle(v, v + 2, v + 3));
    } else {
        mList.push_back(Gbi::Triangles2(v, v + 1, v + 2, v, v + 2, v + 3));
    }
}

void SampleScene::EmitQuads(size_t first, size_t end) {
    const size_t perLoad = mF3d ? kQuadsPerLoadF3d : kQuadsPerLoadF3dex2;
    for (size_t quad = first; quad < end; quad += perLoad) {
        const size_t count = std::min(perLoad, end - quad);
        EmitVertices(&mVertices[quad * 4], static_cast<uint32_t>(count * 4), 0);
        for (uint32_t q = 0; q < count; q++) {
            EmitQuadTriangles(q * 4);
        }
    }
}

void SampleScene::SetModelView(size_t index, float x, float y, float z, float yaw, float pitch) {
    const Matrix model = Multiply(Multiply(TurnAboutX(pitch), TurnAboutY(yaw)), Translation(x, y, z));
    mModelViews[index] = FixedPoint(Multiply(model, Translation(-kEye[0], -kEye[1], -kEye[2])));
}

void SampleScene::EmitBackdrop() {
    // S2DEX draws the background in copy mode; the geometry's microcode
    // comes back afterwards (which also clears the fog setting).
    mList.push_back(Gbi::PipeSync());
    mList.push_back(Gbi::SetOtherMode(Gbi::kCycleCopy, 0));
    mList.push_back(Gbi::LoadUcode(Gbi::kUcodeS2dex));
    mList.push_back(Gbi::BgRectCopy(&mBackdrop));
    mList.push_back(Gbi::LoadUcode(mF3d ? Gbi::kUcodeF3d : Gbi::kUcodeF3dex2));
}

void SampleScene::EmitLightsAndFog() {
    const Rgb& fog = mDescription.mBackground;
    mList.push_back(Gbi::PipeSync());
    mList.push_back(
        Gbi::SetOtherMode(Gbi::kCycle1 | Gbi::kFilterBilinear | Gbi::kPerspective, Gbi::kFogShadeOpaqueSurface));
    // The texture lit by the shade; the blender then mixes in the fog.
    mList.push_back(Gbi::SetCombine(Gbi::kCcTexel0, Gbi::kCcZero, Gbi::kCcShade, Gbi::kCcZero, Gbi::kAcZero,
                                    Gbi::kAcZero, Gbi::kAcZero, Gbi::kAcOne));
    mList.push_back(Gbi::SetFogColor(fog.r, fog.g, fog.b, 0xFF));
    if (mF3d) {
        using namespace Gbi::F3d;
        mList.push_back(LoadMatrix(&mPerspective, true));
        mList.push_back(NumLights(1));
        mList.push_back(Light(&mLights[0], 1));
        mList.push_back(Light(&mLights[1], 2));
        mList.push_back(FogPosition(kFogMin, kFogMax));
        mList.push_back(ClearGeometryMode(~0u));
        mList.push_back(SetGeometryMode(kGeoZbuffer | kGeoShade | kGeoShadingSmooth | kGeoLighting | kGeoFog));
    } else {
        using namespace Gbi;
        mList.push_back(LoadMatrix(&mPerspective, true));
        mList.push_back(NumLights(1));
        mList.push_back(Light(&mLights[0], 1));
        mList.push_back(Light(&mLights[1], 2));
        mList.push_back(FogPosition(kFogMin, kFogMax));
        mList.push_back(GeometryMode(~0u, kGeoZbuffer | kGeoShade | kGeoShadingSmooth | kGeoLighting | kGeoFog));
    }
}

void SampleScene::EmitObject(size_t index) {
    const Object& object = kObjects[index];
    mList.push_back(mF3d ? Gbi::F3d::LoadMatrix(&mModelViews[index], false)
                         : Gbi::LoadMatrix(&mModelViews[index], false));
    if (object.mNegative) {
        mList.push_back(Gbi::PushShader(mShaderName.c_str()));
    }
    if (mF3d) {
        EmitOwnObject(index);
    } else {
        mList.push_back(Gbi::CallArchivedList(mListPaths[index].c_str()));
    }
    if (object.mNegative) {
        mList.push_back(Gbi::PopShader());
    }
}

void SampleScene::EmitOwnObject(size_t index) {
    const Object& object = kObjects[index];
    const Fast::F3DVtx* vertices = mObjectVertices[index];
    if (vertices == nullptr) {
        return;
    }
    // What the SDK's texture-block macros write: the image loaded as one
    // block through tile 7 (4- and 8-bit texels as 16-bit words), then the
    // render tile 0; a colour-indexed picture's palette first.
    mList.push_back(Gbi::F3d::Texture(0xFFFF, 0xFFFF, 1));
    const bool indexed = object.mFormat == Gbi::kFmtCi;
    if (indexed) {
        mList.push_back(Gbi::SetOtherMode(Gbi::kCycle1 | Gbi::kFilterBilinear | Gbi::kPerspective | Gbi::kTlutRgba16,
                                          Gbi::kFogShadeOpaqueSurface));
        mList.push_back(Gbi::SetTextureImagePath(Gbi::kFmtRgba, Gbi::kSiz16b, 1, mPalettePaths[index].c_str()));
        mList.push_back(Gbi::SetTile(Gbi::kFmtRgba, Gbi::kSiz4b, 0, 256, 7, 0, 0, 0));
        mList.push_back(Gbi::LoadSync());
        mList.push_back(Gbi::LoadTlut(7, 15));
        mList.push_back(Gbi::PipeSync());
    }
    const uint32_t loadSize = object.mSize == Gbi::kSiz32b ? Gbi::kSiz32b : Gbi::kSiz16b;
    mList.push_back(Gbi::SetTextureImagePath(object.mFormat, loadSize, 1, mTexturePaths[index].c_str()));
    mList.push_back(Gbi::SetTile(object.mFormat, loadSize, 0, 0, 7, 0, 0, 0));
    mList.push_back(Gbi::LoadSync());
    mList.push_back(Gbi::LoadBlock(7, LastLoadTexel(object.mSize, object.mWidth, object.mHeight), 0));
    mList.push_back(Gbi::PipeSync());
    mList.push_back(Gbi::SetTile(object.mFormat, object.mSize, LineWords(object.mSize, object.mWidth), 0, 0, 0,
                                 object.mMaskS, object.mMaskT));
    mList.push_back(Gbi::SetTileSize(0, 0, 0, (object.mWidth - 1) << 2, (object.mHeight - 1) << 2));
    // Three faces (twelve vertices) per load: F3D's buffer holds sixteen.
    for (uint32_t first = 0; first < object.mVertexCount; first += 12) {
        const uint32_t count = std::min<uint32_t>(12, object.mVertexCount - first);
        EmitVertices(vertices + first, count, 0);
        for (uint32_t v = 0; v < count; v += 4) {
            EmitQuadTriangles(v);
        }
    }
    if (indexed) {
        mList.push_back(Gbi::PipeSync());
        mList.push_back(
            Gbi::SetOtherMode(Gbi::kCycle1 | Gbi::kFilterBilinear | Gbi::kPerspective, Gbi::kFogShadeOpaqueSurface));
    }
}

void SampleScene::EmitMonitor() {
    // The frame so far, copied into the monitor's framebuffer, which stands
    // in for the monitor's texture (registered at its address): a 64 x 48
    // picture drawn 1:1, the whole copy shrunk onto it.
    constexpr uint32_t kWidth = kMonitorRight - kMonitorLeft, kHeight = kMonitorBottom - kMonitorTop;
    mList.push_back(Gbi::PipeSync());
    mList.push_back(Gbi::CopyFramebuffer(static_cast<uint32_t>(mMonitorFramebuffer), 0));
    // Point sampled: the renderer's three-point filter needs the size of an
    // uploaded texture, which a framebuffer does not have.
    mList.push_back(Gbi::SetOtherMode(Gbi::kCycle1, Gbi::kOpaqueSurface & ~0x30u));
    mList.push_back(Gbi::SetCombine(Gbi::kCcZero, Gbi::kCcZero, Gbi::kCcZero, Gbi::kCcTexel0, Gbi::kAcZero,
                                    Gbi::kAcZero, Gbi::kAcZero, Gbi::kAcOne));
    mList.push_back(Gbi::SetTextureImage(Gbi::kFmtRgba, Gbi::kSiz16b, kWidth, mMonitorTexels.data()));
    mList.push_back(Gbi::SetTile(Gbi::kFmtRgba, Gbi::kSiz16b, 0, 0, 7, 0, 0, 0));
    mList.push_back(Gbi::LoadSync());
    mList.push_back(Gbi::LoadBlock(7, kWidth * kHeight - 1, 0));
    mList.push_back(Gbi::PipeSync());
    mList.push_back(Gbi::SetTile(Gbi::kFmtRgba, Gbi::kSiz16b, LineWords(Gbi::kSiz16b, kWidth), 0, 0, 0, 0, 0));
    mList.push_back(Gbi::SetTileSize(0, 0, 0, (kWidth - 1) << 2, (kHeight - 1) << 2));
    mList.push_back(
        Gbi::TextureRectangle(kMonitorLeft << 2, kMonitorTop << 2, kMonitorRight << 2, kMonitorBottom << 2, 0));
    mList.push_back(Gbi::TextureRectangleHalf(0, 0));
    mList.push_back(Gbi::TextureRectangleHalf(1 << 10, 1 << 10));
}

void SampleScene::EmitBand(size_t firstQuad, size_t endQuad) {
    // The band: a black fill rectangle, then the part done in white.
    mList.push_back(Gbi::PipeSync());
    mList.push_back(Gbi::SetOtherMode(Gbi::kCycleFill, 0));
    mList.push_back(Gbi::SetFillColor(0x0001'0001));
    mList.push_back(Gbi::FillRectangle(0, kScreenHeight - kBandHeight, kScreenWidth - 1, kScreenHeight - 1));
    mList.push_back(Gbi::PipeSync());
    mList.push_back(Gbi::SetOtherMode(Gbi::kCycle1 | Gbi::kFilterBilinear, Gbi::kOpaqueSurface));
    mList.push_back(mF3d ? Gbi::F3d::LoadMatrix(&mScreenProjection, true) : Gbi::LoadMatrix(&mScreenProjection, true));
    mList.push_back(mF3d ? Gbi::F3d::LoadMatrix(&mIdentity, false) : Gbi::LoadMatrix(&mIdentity, false));
    if (mF3d) {
        mList.push_back(Gbi::F3d::ClearGeometryMode(~0u));
        mList.push_back(Gbi::F3d::SetGeometryMode(Gbi::F3d::kGeoShade));
        mList.push_back(Gbi::F3d::Texture(0xFFFF, 0xFFFF, 0));
    } else {
        mList.push_back(Gbi::GeometryMode(~0u, Gbi::kGeoShade));
        mList.push_back(Gbi::Texture(0xFFFF, 0xFFFF, 0));
    }
    mList.push_back(Gbi::SetCombine(Gbi::kCcZero, Gbi::kCcZero, Gbi::kCcZero, Gbi::kCcShade, Gbi::kAcZero, Gbi::kAcZero,
                                    Gbi::kAcZero, Gbi::kAcShade));
    EmitQuads(firstQuad, endQuad);
}

Gfx* SampleScene::Build(int32_t count, double progress, const PlayerState& player) {
    count = std::clamp(count, 1, 64);
    progress = std::clamp(progress, 0.0, 1.0);
    const int32_t width = kScreenWidth;
    const int32_t height = kBannerHeight;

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
    const size_t bannerQuads = mVertices.size() / 4;
    const int32_t filled = static_cast<int32_t>(progress * width + 0.5);
    AddQuad(0, kScreenHeight - kBandHeight, std::max(1, filled), kScreenHeight, Rgb{0xFF, 0xFF, 0xFF});
    const size_t allQuads = mVertices.size() / 4;

    for (size_t i = 0; i < kObjects.size(); i++) {
        const Object& object = kObjects[i];
        SetModelView(i, object.mX, object.mY, object.mZ, object.mYaw, object.mPitch);
    }
    SetModelView(kPlayer, std::clamp(player.mX, -1.0f, 1.0f) * kPlayerAcross, kFloorY,
                 kPlayerNear - std::clamp(player.mZ, -1.0f, 1.0f) * kPlayerDepth, player.mHeading, 0);

    mList.clear();
    // The microcode is one for the whole process and the other engine may
    // have left its own selected.
    mList.push_back(Gbi::LoadUcode(mF3d ? Gbi::kUcodeF3d : Gbi::kUcodeF3dex2));
    mList.push_back(Gbi::PipeSync());
    mList.push_back(Gbi::SetScissor(0, 0, kScreenWidth, kScreenHeight));
    if (mF3d) {
        using namespace Gbi::F3d;
        mList.push_back(Viewport(&mViewport));
        mList.push_back(LoadMatrix(&mScreenProjection, true));
        mList.push_back(LoadMatrix(&mIdentity, false));
        mList.push_back(ClearGeometryMode(~0u));
        mList.push_back(SetGeometryMode(kGeoShade));
        mList.push_back(Texture(0xFFFF, 0xFFFF, 0));
    } else {
        using namespace Gbi;
        mList.push_back(Viewport(&mViewport));
        mList.push_back(LoadMatrix(&mScreenProjection, true));
        mList.push_back(LoadMatrix(&mIdentity, false));
        mList.push_back(GeometryMode(~0u, kGeoShade));
        mList.push_back(Texture(0xFFFF, 0xFFFF, 0));
    }
    mList.push_back(Gbi::SetOtherMode(Gbi::kCycle1 | Gbi::kFilterBilinear, Gbi::kOpaqueSurface));
    // Flat colours straight from the vertices.
    mList.push_back(Gbi::SetCombine(Gbi::kCcZero, Gbi::kCcZero, Gbi::kCcZero, Gbi::kCcShade, Gbi::kAcZero, Gbi::kAcZero,
                                    Gbi::kAcZero, Gbi::kAcShade));
    EmitQuads(0, bannerQuads);

    EmitBackdrop();
    EmitLightsAndFog();
    for (size_t i = 0; i < kPlayer; i++) {
        EmitObject(i);
    }
    // The monitor shows the scene without the player, so that moving the
    // player changes the picture only where the player goes.
    EmitMonitor();
    EmitLightsAndFog();
    EmitObject(kPlayer);

    EmitBand(bannerQuads, allQuads);
    if (mF3d) {
        // Every frame list leaves F3DEX2 selected, whose end command closes it.
        mList.push_back(Gbi::LoadUcode(Gbi::kUcodeF3dex2));
    }
    mList.push_back(Gbi::EndDisplayList());
    return mList.data();
}

} // namespace Sample
