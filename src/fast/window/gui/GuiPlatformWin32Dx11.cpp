/*
 * On Windows this drives Dear ImGui's Win32 back end for the window and messages and its DirectX
 * 11 back end for drawing. On other platforms the same factory function returns the plain base
 * class, so GuiPlatform::ForKind can call it without any platform check.
 */
#include "fast/window/gui/GuiPlatformWin32Dx11.h"

#if defined(_WIN32)

#include "platform/windows/WindowsSdk.h"

#include <backends/imgui_impl_dx11.h>
#include <backends/imgui_impl_win32.h>

// The back end's header leaves this declaration to its users so that it need not pull in the
// Windows headers.
IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace Fast {

namespace {

class GuiPlatformWin32Dx11 final : public GuiPlatform {
public:
    explicit GuiPlatformWin32Dx11(const GuiWindowInitData& initData) : mInitData(initData) {}

    bool InitWindow() override { return ImGui_ImplWin32_Init(mInitData.Window); }
    bool InitRenderer() override {
        // Context is the Direct3D device context for this kind; the SDL kind keeps its OpenGL
        // context in the same field.
        return ImGui_ImplDX11_Init(static_cast<ID3D11Device*>(mInitData.Device),
                                   static_cast<ID3D11DeviceContext*>(mInitData.Context));
    }
    void ShutdownWindow() override { ImGui_ImplWin32_Shutdown(); }
    void ShutdownRenderer() override { ImGui_ImplDX11_Shutdown(); }
    // Going through int64_t makes a parameter of -1 all ones in 64 bits again, where widening
    // without sign would give 4294967295. The handler's result is not passed on.
    void HandleEvent(const WindowEvent& event) override {
        // The message parameters travel as 32-bit values; widened back with their sign.
        ImGui_ImplWin32_WndProcHandler(static_cast<HWND>(event.Win32.Handle), event.Win32.Msg,
                                       static_cast<WPARAM>(static_cast<int64_t>(event.Win32.Param1)),
                                       static_cast<LPARAM>(static_cast<int64_t>(event.Win32.Param2)));
    }
    void NewWindowFrame() override { ImGui_ImplWin32_NewFrame(); }
    void NewRendererFrame(bool fontsChanged) override {
        // This releases the back end's device objects, and the NewFrame call below builds them
        // again when they are missing, the font texture included. The order therefore matters.
        if (fontsChanged) {
            ImGui_ImplDX11_InvalidateDeviceObjects();
        }
        ImGui_ImplDX11_NewFrame();
    }
    void RenderDrawData(ImDrawData* drawData) override { ImGui_ImplDX11_RenderDrawData(drawData); }

private:
    GuiWindowInitData mInitData;
};

} // namespace

std::unique_ptr<GuiPlatform> MakeGuiPlatformWin32Dx11(const GuiWindowInitData& initData) {
    return std::make_unique<GuiPlatformWin32Dx11>(initData);
}

} // namespace Fast

#else

namespace Fast {

std::unique_ptr<GuiPlatform> MakeGuiPlatformWin32Dx11(const GuiWindowInitData& initData) {
    (void)initData;
    return std::make_unique<GuiPlatform>();
}

} // namespace Fast

#endif
