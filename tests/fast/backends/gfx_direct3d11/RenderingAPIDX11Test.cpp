// The Direct3D 11 API against the stand-in device: device creation and its
// failures, framebuffers, state caching seen in the device's call counts,
// textures and samplers, read-back and depth from the device's memory, and
// the resize path with the DXGI backend.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "Dx11Fixture.h"
#include "support/LogCapture.h"
#include "vorn/bridge/ConsoleVariableBridge.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/utils/HResultException.h"

namespace {

using namespace Dx11Test;
using Platform::D3D11StandIn::Calls;
namespace D3D = Platform::D3D11StandIn;

class RenderingAPIDX11 : public Dx11Fixture {};

// The calls made since `before`, by name, without the unchanged ones.
std::map<std::string, int> CallsSince(const std::map<std::string, int>& before) {
    std::map<std::string, int> made;
    for (const auto& [name, count] : D3D::AllCalls()) {
        const auto found = before.find(name);
        // A name absent before counts as 0. With Draw at 1 before, and Draw at 2 and Map at 1 now,
        // the result is Draw 1 and Map 1. Unchanged names are left out, so a caller that is not
        // sure of a call should use count(), because at() throws.
        const int old = found != before.end() ? found->second : 0;
        if (count != old) {
            made[name] = count - old;
        }
    }
    return made;
}

Platform::IUnknown* Unknown(const void* object) {
    return static_cast<Platform::IUnknown*>(const_cast<void*>(object));
}

TEST_F(RenderingAPIDX11, DeviceCreationOutcomes) {
    const std::string hardwareHint = "\nUsing software renderer. Performance issues are to be expected.";
    // What the hardware device answers, then what must follow: the driver types requested, in
    // order, a line in the log and the message text. An empty box means that no warning may be
    // shown.
    struct Case {
        const char* name;
        D3D::DeviceOutcome hardware;
        std::vector<Platform::D3D_DRIVER_TYPE> requests;
        std::string log;
        std::string box;
    };
    // A failed creation, a level below 10_0 and absent compute shaders each lead to a second
    // request, for the WARP software device. Level 10_0 stays on the hardware and gives up only
    // MSAA.
    const Case cases[] = {
        {"hardware 11_0", {}, {Platform::D3D_DRIVER_TYPE_HARDWARE}, "Using D3D adapter: Direct3D 11 stand-in", ""},
        {"hardware fails",
         {Platform::E_FAIL, Platform::D3D_FEATURE_LEVEL_11_0, true},
         {Platform::D3D_DRIVER_TYPE_HARDWARE, Platform::D3D_DRIVER_TYPE_WARP},
         "Failed to create a D3D device. HRESULT: 0x80004005",
         "Failed to create a D3D device on \nHRESULT: 0x80004005" + hardwareHint},
        {"feature level 9_3",
         {Platform::S_OK, Platform::D3D_FEATURE_LEVEL_9_3, true},
         {Platform::D3D_DRIVER_TYPE_HARDWARE, Platform::D3D_DRIVER_TYPE_WARP},
         "D3D adapter doesn't support D3D feature level 10_0 or greater.",
         "Direct3D 11 stand-in doesn't support D3D feature level 10_0 or greater." + hardwareHint},
        {"feature level 10_0",
         {Platform::S_OK, Platform::D3D_FEATURE_LEVEL_10_0, true},
         {Platform::D3D_DRIVER_TYPE_HARDWARE},
         "D3D adapter doesn't support D3D feature level 10_1 or greater. MSAA setting will be ignored.",
         ""},
        {"no compute shaders",
         {Platform::S_OK, Platform::D3D_FEATURE_LEVEL_11_0, false},
         {Platform::D3D_DRIVER_TYPE_HARDWARE, Platform::D3D_DRIVER_TYPE_WARP},
         "D3D adapter doesn't support compute shaders.",
         "Direct3D 11 stand-in doesn't support compute shaders." + hardwareHint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The API holds a raw pointer to the backend, so it goes first. Start assigns a new
        // backend before a new API, which would otherwise leave the old API with a dangling
        // pointer for a moment.
        mApi.reset();
        mBackend.reset();
        D3D::Reset();
        D3D::SetDeviceOutcome(Platform::D3D_DRIVER_TYPE_HARDWARE, c.hardware);
        // Made anew for each case, so that a line logged by an earlier case cannot satisfy this
        // one.
        LogCapture log;
        testing::internal::CaptureStderr();
        Start();
        const std::string stderrText = testing::internal::GetCapturedStderr();
        EXPECT_EQ(D3D::DeviceRequests(), c.requests);
        EXPECT_TRUE(log.Contains(c.log)) << log.Text();
        EXPECT_NE(mApi->GetDevice(), nullptr);
        if (c.box.empty()) {
            EXPECT_EQ(stderrText.find("Warning"), std::string::npos) << stderrText;
        } else {
            EXPECT_NE(stderrText.find("Warning"), std::string::npos) << stderrText;
            EXPECT_NE(stderrText.find(c.box), std::string::npos) << stderrText;
            EXPECT_TRUE(log.Contains("Using software renderer.")) << log.Text();
        }
    }
}

TEST_F(RenderingAPIDX11, NoDeviceAtAllEndsTheProcess) {
    // The threadsafe style runs the test again from its start in a child process, instead of only
    // forking one that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    D3D::SetDeviceOutcome(Platform::D3D_DRIVER_TYPE_HARDWARE,
                          {Platform::E_FAIL, Platform::D3D_FEATURE_LEVEL_11_0, true});
    // With WARP failing too there is no device left to fall back on. Start runs only in the child,
    // so the parent has no API or backend to release.
    D3D::SetDeviceOutcome(Platform::D3D_DRIVER_TYPE_WARP, {Platform::E_FAIL, Platform::D3D_FEATURE_LEVEL_11_0, true});
    EXPECT_DEATH(Start(), "Failed to create a D3D device on \nHRESULT: 0x80004005\nUsing software renderer failed.");
}

TEST_F(RenderingAPIDX11, MissingModulesThrowWithTheirNames) {
    for (const wchar_t* module : {L"d3d11.dll", L"D3DCompiler_47.dll"}) {
        D3D::Reset();
        // The module is taken away after the Reset, which brings back the one removed in the round
        // before. Otherwise the second round would still stop at d3d11.dll.
        D3D::RemoveModule(module);
        mApi.reset();
        mBackend.reset();
        try {
            testing::internal::CaptureStderr();
            Start();
            testing::internal::GetCapturedStderr();
            ADD_FAILURE() << "Init went on without a module";
        } catch (const Vorn::HResultException& e) {
            const std::string text = testing::internal::GetCapturedStderr();
            // The first letter's case tells the two names apart: d3d11.dll starts with a small d,
            // D3DCompiler_47.dll with a capital.
            const std::string name = module[0] == L'd' ? "d3d11.dll" : "D3DCompiler_47.dll";
            // 0x8007007E is the Windows error "module not found" (126, or 0x7E) as an HRESULT.
            EXPECT_STREQ(e.what(), (name + " not found HRESULT failure: 0x8007007E").c_str());
            EXPECT_NE(text.find(name + " not found"), std::string::npos) << text;
        }
    }
}

TEST_F(RenderingAPIDX11, FramebufferSampleCountsAndSizes) {
    // The device reports quality levels for 1, 2 and 32 samples only.
    D3D::SetQualityLevels(8, 0);
    D3D::SetQualityLevels(4, 0);
    D3D::SetQualityLevels(32, 1);
    Start();
    // Reads the count from the bound render target, because a multisampled framebuffer gives no
    // texture id to look at.
    const auto samplesOf = [&](int32_t fb) {
        mApi->StartDrawToFramebuffer(fb, 1.0f);
        return D3D::TextureDesc(Unknown(D3D::Bound().renderTarget)).SampleDesc.Count;
    };
    // A size of 0 x 0 is raised to 1 x 1, as Direct3D refuses a texture without width or height.
    const int32_t fb = Framebuffer(0, 0);
    const auto desc = D3D::TextureDesc(static_cast<Platform::IUnknown*>(mApi->GetFramebufferTextureId(fb)));
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);

    struct Case {
        uint32_t msaa;
        uint32_t samples;
    };
    // 0 and 64 are outside the quality table: 1 and 32.
    for (const Case c : {Case{8, 2}, Case{2, 2}, Case{0, 1}, Case{64, 32}, Case{31, 2}, Case{1, 1}}) {
        SCOPED_TRACE(c.msaa);
        mApi->UpdateFramebufferParameters(fb, 64, 32, c.msaa, false, true, true, true);
        EXPECT_EQ(samplesOf(fb), c.samples);
        // A multisampled colour texture has no view for the GUI, not the old texture's.
        EXPECT_EQ(mApi->GetFramebufferTextureId(fb) != nullptr, c.samples == 1);
    }

    // The same parameters again create nothing.
    const int textures = Calls("CreateTexture2D");
    const int views = Calls("CreateRenderTargetView") + Calls("CreateDepthStencilView");
    mApi->UpdateFramebufferParameters(fb, 64, 32, 1, false, true, true, true);
    EXPECT_EQ(Calls("CreateTexture2D"), textures);
    EXPECT_EQ(Calls("CreateRenderTargetView") + Calls("CreateDepthStencilView"), views);
}

TEST_F(RenderingAPIDX11, FeatureLevel10_0HasOneSample) {
    D3D::SetDeviceOutcome(Platform::D3D_DRIVER_TYPE_HARDWARE, {Platform::S_OK, Platform::D3D_FEATURE_LEVEL_10_0, true});
    Start();
    // Four samples are asked for and one is given, though no quality level was taken away here:
    // the feature level alone decides.
    Framebuffer(64, 32, 4);
    EXPECT_EQ(D3D::TextureDesc(Unknown(D3D::Bound().renderTarget)).SampleDesc.Count, 1u);
}

// Only what changed reaches the device: a repeated draw costs Map, Unmap and Draw.
TEST_F(RenderingAPIDX11, DrawsSendOnlyWhatChanged) {
    Start();
    Framebuffer(64, 32);
    mApi->StartFrame();
    Program(OneCycle({0, 0, 0, 1}, {0, 0, 0, 1}));
    const size_t floats =
        ShaderTest::RecordFloats(ShaderTest::FeaturesFrom(OneCycle({0, 0, 0, 1}, {0, 0, 0, 1}), kNoCustom));
    mApi->SetDepthTestAndMask(true, true);
    mApi->SetZmodeDecal(false);

    // Taken after the setters, so the state objects counted below are made by the draw itself. The
    // setters only note what is wanted.
    auto before = D3D::AllCalls();
    const std::vector<float> sent = DrawNumbered(floats, 2);
    const auto first = CallsSince(before);
    for (const char* call : {"CreateDepthStencilState", "OMSetDepthStencilState", "CreateRasterizerState", "RSSetState",
                             "IASetVertexBuffers", "IASetInputLayout", "VSSetShader", "PSSetShader", "OMSetBlendState",
                             "IASetPrimitiveTopology", "Draw"}) {
        // Looks with count() first, because at() would throw for a call that was not made.
        EXPECT_EQ(first.count(call) ? first.at(call) : 0, 1) << call;
    }
    const auto draw = D3D::Draws().back();
    // The recorded vertices are bytes, four for each float. This must stop the test on a mismatch,
    // since the memcmp below reads that many bytes from both sides.
    ASSERT_EQ(draw.vertices.size(), sent.size() * 4);
    EXPECT_EQ(std::memcmp(draw.vertices.data(), sent.data(), draw.vertices.size()), 0);
    EXPECT_EQ(draw.vertexCount, 6u);
    EXPECT_EQ(draw.stride, floats * 4);

    before = D3D::AllCalls();
    // Same program and state, new vertices: the one Map is the vertex buffer's, and nothing is
    // created or bound again.
    DrawNumbered(floats);
    EXPECT_EQ(CallsSince(before), (std::map<std::string, int>{{"Draw", 1}, {"Map", 1}, {"Unmap", 1}}));

    // The same primitive depth again leaves its buffer alone; another one is written.
    mApi->SetCurrentPrimDepth(0.0f);
    before = D3D::AllCalls();
    DrawNumbered(floats);
    EXPECT_EQ(CallsSince(before).at("Map"), 1);
    mApi->SetCurrentPrimDepth(0.5f);
    before = D3D::AllCalls();
    DrawNumbered(floats);
    // One Map for the vertices and one for the constant buffer that holds the primitive depth,
    // whose value is read back from slot 2 below.
    EXPECT_EQ(CallsSince(before).at("Map"), 2);
    float primDepth = 0.0f;
    std::memcpy(&primDepth, D3D::Draws().back().constants[2].data(), 4);
    EXPECT_EQ(primDepth, 0.5f);

    // A depth change makes one depth-stencil state; decal one rasterizer state.
    mApi->SetDepthTestAndMask(true, false);
    before = D3D::AllCalls();
    DrawNumbered(floats);
    EXPECT_EQ(CallsSince(before).count("CreateDepthStencilState"), 1u);
    EXPECT_EQ(CallsSince(before).count("CreateRasterizerState"), 0u);
    const auto depthDesc = D3D::DepthStencilDesc(D3D::Draws().back().depthStencilState);
    // The depth test stays on while writing is off, so the mask is zero but the comparison is
    // still LESS.
    EXPECT_EQ(depthDesc.DepthWriteMask, Platform::D3D11_DEPTH_WRITE_MASK_ZERO);
    EXPECT_EQ(depthDesc.DepthFunc, Platform::D3D11_COMPARISON_LESS);

    // Set before the draw that builds the rasterizer state, so that the mode can still choose its
    // bias. The expected slope bias is about -0.267, and its negative sign pulls decals towards
    // the viewer.
    CVarSetInteger("gSettings.ZFightingMode", 1);
    mApi->SetZmodeDecal(true);
    before = D3D::AllCalls();
    DrawNumbered(floats);
    EXPECT_EQ(CallsSince(before).count("CreateRasterizerState"), 1u);
    EXPECT_EQ(CallsSince(before).count("CreateDepthStencilState"), 0u);
    EXPECT_FLOAT_EQ(D3D::RasterizerDesc(D3D::Draws().back().rasterizerState).SlopeScaledDepthBias, -32.0f / 120.0f);
}

// The interpreter never sends more than the vertex buffer holds; a longer
// buffer is refused rather than written past the mapped memory.
TEST_F(RenderingAPIDX11, AnOversizedDrawIsRefused) {
    Start();
    Framebuffer(8, 8);
    Program(OneCycle({0, 0, 0, 1}, {0, 0, 0, 1}));
    // Seven floats past the limit. The division by 21 below counts triangles of three vertices
    // with seven floats each.
    std::vector<float> floats(Fast::kMaxBufferedFloats + 7, 1.0f);
    LogCapture log;
    mApi->DrawTriangles(floats.data(), floats.size(), floats.size() / 21);
    EXPECT_EQ(Calls("Draw"), 0);
    EXPECT_TRUE(log.Contains("does not fit the vertex buffer")) << log.Text();
    // Exactly the limit is still accepted. The count of 1 below covers both calls, so the refused
    // one never reached the device.
    floats.resize(Fast::kMaxBufferedFloats);
    mApi->DrawTriangles(floats.data(), floats.size(), 1);
    EXPECT_EQ(Calls("Draw"), 1);
}

TEST_F(RenderingAPIDX11, SamplersFollowFilterAndClampModes) {
    Start();
    Framebuffer(8, 8);
    const uint64_t textured = OneCycle({8, 0, 1, 0}, {8, 0, 1, 0});
    const uint32_t texture = mApi->NewTexture();
    mApi->SelectTexture(0, texture);
    const uint8_t pixels[16] = {};
    mApi->UploadTexture(pixels, 2, 2);
    struct Case {
        Fast::FilteringMode mode;
        bool linear;
        uint32_t cms;
        uint32_t cmt;
        Platform::D3D11_FILTER filter;
        Platform::D3D11_TEXTURE_ADDRESS_MODE u;
        Platform::D3D11_TEXTURE_ADDRESS_MODE v;
    };
    using namespace Platform;
    // Linear filtering needs both the linear mode and the linear flag; the other cases give point.
    // Address codes 0 and 1 mean wrap and mirror, while 2 and 3 both clamp, so bit 1 wins over bit
    // 0. Each code appears once on each axis.
    const Case cases[] = {
        {Fast::FILTER_LINEAR, true, 0, 1, D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP,
         D3D11_TEXTURE_ADDRESS_MIRROR},
        {Fast::FILTER_LINEAR, false, 2, 3, D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP,
         D3D11_TEXTURE_ADDRESS_CLAMP},
        {Fast::FILTER_THREE_POINT, true, 3, 0, D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP,
         D3D11_TEXTURE_ADDRESS_WRAP},
        {Fast::FILTER_NONE, true, 1, 2, D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_MIRROR,
         D3D11_TEXTURE_ADDRESS_CLAMP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.linear) + " " + std::to_string(c.cms));
        // The mode comes before the sampler and the program, so both are made with it in force.
        mApi->SetTextureFilter(c.mode);
        mApi->SetSamplerParameters(0, c.linear, c.cms, c.cmt);
        Program(textured);
        DrawNumbered(ShaderTest::RecordFloats(ShaderTest::FeaturesFrom(textured, kNoCustom)));
        const auto desc = D3D::SamplerDesc(D3D::Draws().back().samplers[0]);
        EXPECT_EQ(desc.Filter, c.filter);
        EXPECT_EQ(desc.AddressU, c.u);
        EXPECT_EQ(desc.AddressV, c.v);
        // The W address and the highest mip level do not depend on the case.
        EXPECT_EQ(desc.AddressW, D3D11_TEXTURE_ADDRESS_WRAP);
        EXPECT_EQ(desc.MaxLOD, D3D11_FLOAT32_MAX);
    }
}

// In three-point mode the shader filters from the per-draw sizes and
// flags; a texture's new filtering flag reaches them though its view stays.
TEST_F(RenderingAPIDX11, PerDrawTextureDataFollowsTheFilteringFlag) {
    Start();
    Framebuffer(8, 8);
    mApi->StartFrame();
    mApi->SetTextureFilter(Fast::FILTER_THREE_POINT);
    const uint64_t textured = OneCycle({8, 0, 1, 0}, {8, 0, 1, 0});
    const size_t floats = ShaderTest::RecordFloats(ShaderTest::FeaturesFrom(textured, kNoCustom));
    const uint32_t texture = mApi->NewTexture();
    mApi->SelectTexture(0, texture);
    const uint8_t pixels[3 * 2 * 4] = {};
    // Width and height differ, so that swapped values in the constants would show.
    mApi->UploadTexture(pixels, 3, 2);
    Program(textured);
    // Reads the first 12 bytes of constant slot 1, the entry of texture 0: width, height and the
    // linear flag.
    const auto entry = [](const D3D::DrawRecord& draw) {
        uint32_t values[3];
        std::memcpy(values, draw.constants[1].data(), sizeof(values));
        return std::vector<uint32_t>(values, values + 3);
    };
    mApi->SetSamplerParameters(0, false, 0, 0);
    DrawNumbered(floats);
    EXPECT_EQ(entry(D3D::Draws().back()), (std::vector<uint32_t>{3, 2, 0}));
    // Only the flag changes here. The constants must therefore be refreshed even when the bound
    // view is the same, or the shader would go on with the old 0.
    mApi->SetSamplerParameters(0, true, 0, 0);
    DrawNumbered(floats);
    EXPECT_EQ(entry(D3D::Draws().back()), (std::vector<uint32_t>{3, 2, 1})) << "point-filtered, then bilinear";
    EXPECT_EQ(Calls("PSSetShaderResources"), 1) << "the view stayed bound";
    EXPECT_EQ(Calls("PSSetSamplers"), 2) << "the sampler is bound at every draw";
}

// After the cache is cleared a new program is bound, even in a destroyed one's storage.
TEST_F(RenderingAPIDX11, ProgramsBuiltAfterAClearAreBound) {
    Start();
    Framebuffer(8, 8);
    const uint64_t shade = OneCycle({0, 0, 0, 1}, {0, 0, 0, 1});
    const size_t floats = ShaderTest::RecordFloats(ShaderTest::FeaturesFrom(shade, kNoCustom));
    Program(shade);
    DrawNumbered(floats);
    // The drawn program is destroyed while the API still remembers it as current. The same ids are
    // then built again, perhaps at the same address, so comparing addresses alone could skip the
    // binding.
    mApi->ClearShaderCache();
    EXPECT_EQ(mApi->LookupShader(shade, kNoCustom), nullptr);
    Program(shade);
    DrawNumbered(floats);
    EXPECT_EQ(Calls("VSSetShader"), 2);
    EXPECT_EQ(Calls("IASetInputLayout"), 2);
    // The pool keys on the low 32 bits of the second id.
    EXPECT_NE(mApi->LookupShader(shade, kNoCustom ^ (uint64_t{1} << 40)), nullptr);
}

TEST_F(RenderingAPIDX11, FrameCounterAndNoiseScale) {
    Start();
    const int32_t fb = Framebuffer(8, 8);
    Program(OneCycle({0, 0, 0, 1}, {0, 0, 0, 1}));
    const float none[1] = {};
    const auto perFrame = [&] {
        // A draw with no floats and no triangles still reaches the device and carries the
        // per-frame constants. The array has one element only because C++ has no empty arrays.
        mApi->DrawTriangles(const_cast<float*>(none), 0, 0);
        struct {
            uint32_t frame;
            float noiseScale;
        } data{};
        std::memcpy(&data, D3D::Draws().back().constants[0].data(), sizeof(data));
        return data;
    };
    // The counter runs from 0 to 150: after 150 frames it reads 150, and the next StartFrame below
    // brings it back to 0.
    for (int i = 0; i < 150; i++) {
        mApi->StartFrame();
    }
    // The shader gets the inverse of the scale, 1 / 2.0 = 0.5. A scale of 0 has no inverse, so the
    // value stays as it was.
    mApi->StartDrawToFramebuffer(fb, 2.0f);
    EXPECT_EQ(perFrame().frame, 150u);
    EXPECT_EQ(perFrame().noiseScale, 0.5f);
    mApi->StartFrame();
    mApi->StartDrawToFramebuffer(fb, 0.0f);
    EXPECT_EQ(perFrame().frame, 0u);
    EXPECT_EQ(perFrame().noiseScale, 0.5f) << "a scale of 0 keeps the last one";
}

// Every second pixel of every second row, converted to RGBA5551, top row first.
TEST_F(RenderingAPIDX11, ReadBackScalesAndConvertsFromTheFramebuffersMemory) {
    Start();
    const int32_t fb = Framebuffer(640, 480);
    // A reference, because the loop below must write into the texture's own memory and not into a
    // copy.
    auto& texels = D3D::Memory(static_cast<Platform::IUnknown*>(mApi->GetFramebufferTextureId(fb)));
    ASSERT_EQ(texels.size(), 640u * 480u * 4u);
    for (uint32_t y = 0; y < 480; y++) {
        for (uint32_t x = 0; x < 640; x++) {
            uint8_t* texel = texels.data() + (y * 640 + x) * 4;
            // Going from 640 x 480 to 320 x 240, pixel (j, i) comes from texel (2j, 2i), so only
            // even columns and rows may be read. Averaging or an offset of one would bring in the
            // poison colour.
            const bool sampled = x % 2 == 0 && y % 2 == 0;
            // Sampled texels: white opaque in the top rows, black opaque and
            // black transparent below; the others a colour that must not show.
            const uint8_t value = sampled && y < 160 ? 255 : 0;
            const uint8_t alpha = sampled && y >= 320 ? 0 : 255;
            const uint8_t poison[4] = {200, 100, 50, 255};
            const uint8_t chosen[4] = {value, value, value, alpha};
            std::memcpy(texel, sampled ? chosen : poison, 4);
        }
    }
    // The filler is none of the three expected values, so a pixel that was not written shows up.
    std::vector<uint16_t> pixels(320 * 240, 0x1234);
    mApi->ReadFramebufferToCPU(fb, 320, 240, pixels.data());
    for (uint32_t i = 0; i < 240; i++) {
        for (uint32_t j = 0; j < 320; j++) {
            // The texel rows are halved: y < 160 becomes i < 80 and y >= 320 becomes i >= 160. In
            // RGBA5551 the lowest bit is alpha, so opaque black is 0x0001 and transparent black
            // 0x0000.
            const uint16_t expected = i < 80 ? 0xFFFF : i < 160 ? 0x0001 : 0x0000;
            ASSERT_EQ(pixels[i * 320 + j], expected) << "row " << i << " column " << j;
        }
    }
    // Unknown framebuffers are ignored.
    mApi->ReadFramebufferToCPU(99, 320, 240, pixels.data());
}

TEST_F(RenderingAPIDX11, PixelDepthComesFromTheDepthBuffer) {
    Start();
    const int32_t fb = Framebuffer(8, 6);
    const void* renderTarget = D3D::Bound().renderTarget;
    // Clears depth only, which leaves 1.0 in the texels not set below.
    mApi->ClearFramebuffer(false, true);
    auto* depthView = Unknown(D3D::Bound().depthStencil);
    D3D::SetDepthAt(depthView, 3, 5, 0.5f);
    D3D::SetDepthAt(depthView, 7, 0, 0.25f);

    const int buffersBefore = Calls("CreateBuffer");
    // Query rows count from the bottom and fractions are cut off. In a height of 6, y 0 reads row
    // 6 - 1 - 0 = 5, and (7.9, 5) reads column 7 of row 0. Depths are scaled by 65532, so 0.5
    // gives 32766 and 0.25 gives 16383.
    auto depths = mApi->GetPixelDepth(fb, {{3.0f, 0.0f}, {7.9f, 5.0f}, {1.0f, 1.0f}});
    EXPECT_EQ(depths.at({3.0f, 0.0f}), 32766) << "y 0 reads the bottom row";
    EXPECT_EQ(depths.at({7.9f, 5.0f}), 16383);
    EXPECT_EQ(depths.at({1.0f, 1.0f}), 65532) << "a depth of 1.0";
    EXPECT_EQ(Calls("CreateBuffer") - buffersBefore, 3);
    // Direct3D cannot read a depth buffer in a shader while it is bound for output, so the query
    // has to bring the targets back afterwards.
    EXPECT_EQ(D3D::Bound().renderTarget, renderTarget) << "draws after a depth query still have their target";
    EXPECT_NE(D3D::Bound().depthStencil, nullptr);

    EXPECT_TRUE(mApi->GetPixelDepth(fb, {}).empty()) << "an empty query creates and dispatches nothing";
    // The count is for the whole test: the first query's dispatch, and none from the empty one.
    EXPECT_EQ(Calls("Dispatch"), 1);
    mApi->GetPixelDepth(fb, {{0.0f, 0.0f}});
    EXPECT_EQ(Calls("CreateBuffer") - buffersBefore, 3) << "fewer points reuse the buffers";
    // Five points exceed the room for three, so the three buffers are made again: 3 + 3 = 6.
    mApi->GetPixelDepth(fb, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    EXPECT_EQ(Calls("CreateBuffer") - buffersBefore, 6);
}

TEST_F(RenderingAPIDX11, CopiesBetweenFramebuffers) {
    Start();
    const int32_t small = Framebuffer(4, 4);
    const int32_t big = Framebuffer(8, 8);
    auto& from = D3D::Memory(static_cast<Platform::IUnknown*>(mApi->GetFramebufferTextureId(small)));
    auto& to = D3D::Memory(static_cast<Platform::IUnknown*>(mApi->GetFramebufferTextureId(big)));
    std::fill(from.begin(), from.end(), 0xAB);
    // Boxes are given as left, top, right and bottom. A right edge of 5 lies outside the 4-wide
    // source, and the copy is dropped whole instead of being cut to fit.
    mApi->CopyFramebuffer(big, small, 0, 0, 5, 4, 0, 0, 5, 4);
    EXPECT_EQ(to[0], 0) << "a source box past the source's width copies nothing";
    mApi->CopyFramebuffer(big, small, 1, 1, 3, 3, 6, 6, 8, 8);
    // The 2 x 2 block lands on texels 6 and 7 of both axes. Texel (6, 6) starts at byte 216 and
    // holds the source's value, while (5, 5) at byte 180 lies just outside.
    EXPECT_EQ(to[(6 * 8 + 6) * 4], 0xAB);
    EXPECT_EQ(to[(5 * 8 + 5) * 4], 0);
    // No framebuffer has the id 42, and the call has to return without touching a missing source.
    mApi->CopyFramebuffer(big, 42, 0, 0, 1, 1, 0, 0, 1, 1);
}

// A resize of the window drops the back buffer before the swap chain's
// buffers are resized, through the backend's hook or the framebuffer update.
TEST_F(RenderingAPIDX11, SwapChainResizesWithNoBackBufferAlive) {
    Start();
    mApi->UpdateFramebufferParameters(0, 640, 480, 1, false, true, true, true);
    mApi->StartDrawToFramebuffer(0, 1.0f);
    EXPECT_EQ(Platform::DxgiStandIn::LiveBackBuffers(), 1);

    // WM_SIZE carries the width in the low word and the height in the high word, here 800 x 600.
    // Posting only queues the message; HandleEvents delivers it and so runs the hook.
    Platform::Win32WindowStandIn::Post(mBackend->GetWindowHandle(), Platform::WM_SIZE, 0, (600 << 16) | 800);
    mBackend->HandleEvents();
    EXPECT_EQ(Platform::DxgiStandIn::LiveBackBuffers(), 0) << "the hook let go of the back buffer";
    // The next update and draw fetch a back buffer again, now at the new size.
    mApi->UpdateFramebufferParameters(0, 800, 600, 1, false, true, true, true);
    mApi->StartDrawToFramebuffer(0, 1.0f);

    // A size asked without a window message.
    mApi->UpdateFramebufferParameters(0, 320, 240, 1, false, true, true, true);
    mApi->StartDrawToFramebuffer(0, 1.0f);
    const auto results = Platform::DxgiStandIn::ResizeResults();
    // One resize for 800 x 600 and one for 320 x 240; the first update matched the window's 640 x
    // 480 and made none. DXGI refuses to resize while a back buffer is still referenced, so S_OK
    // twice shows that both paths released it first.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], Platform::S_OK);
    EXPECT_EQ(results[1], Platform::S_OK);
    EXPECT_EQ(D3D::TextureDesc(Unknown(D3D::Bound().renderTarget)).Width, 320u);
    EXPECT_EQ(Platform::DxgiStandIn::LiveBackBuffers(), 1);
}

TEST_F(RenderingAPIDX11, FixedAnswersAndDoNothingSlots) {
    Start();
    EXPECT_STREQ(mApi->GetName(), "DirectX 11");
    EXPECT_EQ(mApi->GetMaxTextureSize(), 16384);
    EXPECT_TRUE(mApi->GetClipParameters().z_is_from_0_to_1);
    EXPECT_FALSE(mApi->GetClipParameters().invertY);
    // The calls below must leave every device count as it is, so the difference has to be an empty
    // map.
    const auto before = D3D::AllCalls();
    mApi->DeleteTexture(0);
    mApi->UnloadShader(nullptr);
    mApi->SetUseAlpha(true);
    mApi->OnResize();
    mApi->FinishRender();
    EXPECT_EQ(CallsSince(before), (std::map<std::string, int>{}));
}

} // namespace
