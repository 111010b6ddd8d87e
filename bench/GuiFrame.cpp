// One GUI frame of the shell on headless Dear ImGui (no platform or renderer
// back end): the dock host, the game view and N shown windows whose
// visibility lives in console variables, against the floor of the same N
// windows drawn by a bare Dear ImGui frame. Steady frames write no settings.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "HeadlessGuiShell.h"
#include "vorn/Context.h"
#include "vorn/fast/Fast3dGui.h"
#include "vorn/window/gui/GuiWindow.h"

namespace {

class ButtonWindow : public Vorn::GuiWindow {
public:
    explicit ButtonWindow(const std::string& name) : Vorn::GuiWindow("gOpenWindows." + name, true, name) {}

protected:
    void DrawElement() override { ImGui::Button("button", ImVec2(80, 20)); }
    void InitElement() override {}
    void UpdateElement() override {}
};

std::string WindowName(int64_t i) {
    return "Window " + std::to_string(i);
}

void BM_GuiShellFrame(benchmark::State& state) {
    const auto gui = StartHeadlessGuiShell("bench-gui.json");
    for (int64_t i = 0; i < state.range(0); i++) {
        gui->AddGuiWindow(std::make_shared<ButtonWindow>(WindowName(i)));
    }
    for (auto _ : state) {
        gui->StartDraw();
        gui->EndDraw();
    }
    gui->ShutDownImGui(nullptr);
    Vorn::Context::DestroyInstance();
}
BENCHMARK(BM_GuiShellFrame)->Arg(0)->Arg(30);

void BM_BareImGuiFrame(benchmark::State& state) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    std::vector<std::string> names;
    for (int64_t i = 0; i < state.range(0); i++) {
        names.push_back(WindowName(i));
    }
    for (auto _ : state) {
        ImGui::NewFrame();
        for (const std::string& name : names) {
            bool open = true;
            ImGui::Begin(name.c_str(), &open);
            ImGui::Button("button", ImVec2(80, 20));
            ImGui::End();
        }
        ImGui::Render();
    }
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_BareImGuiFrame)->Arg(0)->Arg(30);

} // namespace
