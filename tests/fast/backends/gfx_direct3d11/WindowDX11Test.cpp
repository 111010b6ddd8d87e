// The runtime's window with backend id 1: the DXGI window and the Direct3D
// 11 renderer start on their stand-ins and run whole frames.
#include <gtest/gtest.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "Dx11Fixture.h"
#include "fast/kit/GbiEncode.h"
#include "vorn/config/Config.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/Interpreter.h"

namespace {

using namespace Dx11Test;
namespace D3D = Platform::D3D11StandIn;

class WindowDX11 : public Dx11Fixture {};

TEST_F(WindowDX11, BackendOneRunsFramesOnTheDirect3DPair) {
    mContext->GetConfig()->SetInt("Window.Backend.Id", 1);
    mContext->GetConfig()->SetInt("Window.Width", 320);
    mContext->GetConfig()->SetInt("Window.Height", 240);
    auto window = std::make_shared<Fast::Fast3dWindow>();
    ASSERT_TRUE(mContext->InitWindow(window));
    EXPECT_EQ(window->GetWindowBackend(), 1);
    ASSERT_TRUE(window->IsRunning());
    ASSERT_EQ(D3D::DeviceRequests(), std::vector<Platform::D3D_DRIVER_TYPE>{Platform::D3D_DRIVER_TYPE_HARDWARE});

    std::vector<Fast::F3DGfx> list = {FastKit::Gbi::SPEndDisplayList(ucode_f3dex2)};
    const std::unordered_map<MtxS*, MtxF> noReplacements;
    int frames = 0;
    // A call may decline its frame and return false, so the presents are compared with the number
    // of calls that returned true, not with the three calls made. One drawn frame is enough to
    // pass.
    for (int i = 0; i < 3; i++) {
        frames += window->DrawAndRunGraphicsCommands(list.data(), noReplacements) ? 1 : 0;
    }
    EXPECT_GT(frames, 0);
    EXPECT_EQ(Platform::DxgiStandIn::Presents().size(), static_cast<size_t>(frames));
    EXPECT_GT(D3D::Calls("ClearRenderTargetView"), 0) << "the frame cleared the window's back buffer";
    EXPECT_EQ(Platform::DxgiStandIn::LiveBackBuffers(), 1);
    window->Close();
}

} // namespace
