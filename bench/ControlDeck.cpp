#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <imgui.h>

#include "vorn/Context.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/controller/controldevice/controller/Controller.h"
#include "vorn/controller/controldevice/controller/ControllerButton.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseButtonToButtonMapping.h"
#include "vorn/controller/controldevice/controller/mapping/mouse/MouseWheelToButtonMapping.h"
#include "vorn/n64/Os.h"
#include "HeadlessGuiFrame.h"
#include "support/TestWindow.h"
#include "vorn/window/Window.h"
#include "vorn/window/gui/Gui.h"

// One osContGetReadData per iteration, as a game reads its pads once a frame:
// four ports with the keyboard defaults plus a mouse button and a wheel
// direction on every button, so every kind of block query runs, with the
// pointer over the game view of a headless Dear ImGui frame.
namespace {

void BM_ReadPadsFourPorts(benchmark::State& state) {
    const auto previous = std::filesystem::current_path();
    std::string folder = (std::filesystem::temp_directory_path() / "qnz_bench_XXXXXX").string();
    std::filesystem::current_path(mkdtemp(folder.data()));

    Vorn::Context* context = Vorn::Context::CreateUninitializedInstance("bench", "bench", "bench.json");
    context->InitConfiguration();
    context->InitConsoleVariables();
    context->InitWindow(std::make_shared<TestWindow>());
    auto deck = std::make_shared<QNZ::ControlDeck>();
    context->InitControlDeck(deck);
    uint8_t bits = 0;
    OSContStatus status[4]{};
    osContInit(nullptr, &bits, status);
    for (uint8_t port = 0; port < 4; port++) {
        for (const auto& [bitmask, button] : deck->GetControllerByPort(port)->GetAllButtons()) {
            button->AddButtonMapping(
                std::make_shared<Vorn::MouseButtonToButtonMapping>(port, bitmask, Vorn::MOUSE_BTN_LEFT));
            button->AddButtonMapping(
                std::make_shared<Vorn::MouseWheelToButtonMapping>(port, bitmask, Vorn::QNZ_WHEEL_UP));
        }
    }

    HeadlessGuiFrame();

    OSContPad pads[4];
    for (auto _ : state) {
        osContGetReadData(pads);
        benchmark::DoNotOptimize(pads);
    }
    state.SetItemsProcessed(state.iterations());

    ImGui::DestroyContext();
    deck.reset();
    Vorn::Context::DestroyInstance();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReadPadsFourPorts);

} // namespace
