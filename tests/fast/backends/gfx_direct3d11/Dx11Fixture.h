#pragma once

// The Direct3D 11 API on the DXGI window backend, both on their stand-ins
// (virtual clock and display, an in-memory Direct3D device, D3DCompile on
// glslang), with a context whose archive is the built f3d.k2a so that the
// API's programs come from the runtime's own HLSL template.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fast/backends/ShaderTestSupport.h"
#include "fast/backends/gfx_direct3d11/GfxRenderingAPIDX11.h"
#include "fast/backends/gfx_dxgi/GfxWindowBackendDXGI.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "platform/dxgi/DxgiStandIn.h"
#include "platform/win32window/Win32WindowStandIn.h"
#include "vorn/controller/controldeck/ControlDeck.h"

namespace Dx11Test {

// Shader id 1 with no custom shader.
constexpr uint64_t kNoCustom = ~uint64_t{0} << Fast::SHADER_OPT_CUSTOM_SHADER_SHIFT;

// A one-cycle combiner id from colour and alpha codes (a, b, c, d).
inline uint64_t OneCycle(std::initializer_list<int32_t> colour, std::initializer_list<int32_t> alpha) {
    int32_t codes[2][2][4];
    std::copy(colour.begin(), colour.end(), codes[0][0]);
    std::copy(alpha.begin(), alpha.end(), codes[0][1]);
    std::copy(&codes[0][0][0], &codes[0][0][0] + 8, &codes[1][0][0]);
    return ShaderTest::CombinerId(codes);
}

class Dx11Fixture : public ContextFixture {
protected:
    void SetUp() override {
        setenv("QNZ_NO_MESSAGE_BOX", "1", 1);
        Platform::Win32WindowStandIn::Reset();
        Platform::DxgiStandIn::Reset();
        Platform::D3D11StandIn::Reset();
        Platform::Win32WindowStandIn::UseVirtualClock(true, 1'000'000'000);
        mContext = MakeSettingsContext("dx11");
        ASSERT_TRUE(mContext->InitFileDropMgr());
        ASSERT_TRUE(mContext->InitControlDeck(std::make_shared<QNZ::ControlDeck>()));
        ASSERT_TRUE(mContext->InitResourceManager({std::string(QNZ_TEST_BIN_DIR) + "/f3d.k2a"}, {}, 1, true));
    }
    void TearDown() override {
        mApi.reset();
        mBackend.reset();
        ContextFixture::TearDown();
        EXPECT_EQ(Platform::D3D11StandIn::LiveObjects(), 0) << "the API released every Direct3D object";
        Platform::Win32WindowStandIn::Reset();
    }

    // The backend's window, then the API's Init (device, swap chain,
    // framebuffer 0, buffers, compute shaders).
    void Start() {
        mBackend = std::make_unique<Fast::GfxWindowBackendDXGI>();
        mBackend->Init("Game", "DirectX 11", false, 640, 480, 100, 100);
        mApi = std::make_unique<Fast::GfxRenderingAPIDX11>(mBackend.get());
        mApi->Init();
    }

    // An off-screen framebuffer with a readable depth buffer, made current.
    int32_t Framebuffer(uint32_t width, uint32_t height, uint32_t msaa = 1) {
        const int32_t fb = mApi->CreateFramebuffer();
        mApi->UpdateFramebufferParameters(fb, width, height, msaa, false, true, true, true);
        mApi->StartDrawToFramebuffer(fb, 1.0f);
        return fb;
    }

    // A program for a combiner setting, loaded.
    Fast::ShaderProgram* Program(uint64_t id0, uint64_t options = 0) {
        return mApi->CreateAndLoadNewShader(id0, kNoCustom | options);
    }

    // Draws `triangles` triangles of `floatsPerVertex` floats numbered from `first`.
    std::vector<float> DrawNumbered(size_t floatsPerVertex, size_t triangles = 1, float first = 0.0f) {
        std::vector<float> floats(floatsPerVertex * 3 * triangles);
        for (size_t i = 0; i < floats.size(); i++) {
            floats[i] = first + static_cast<float>(i);
        }
        mApi->DrawTriangles(floats.data(), floats.size(), triangles);
        return floats;
    }

    Vorn::Context* mContext = nullptr;
    std::unique_ptr<Fast::GfxWindowBackendDXGI> mBackend;
    std::unique_ptr<Fast::GfxRenderingAPIDX11> mApi;
};

} // namespace Dx11Test
