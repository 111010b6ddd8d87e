// One GUI frame of the shell showing the console window with a channel of
// 100,000 lines, without and with a filter: the console window as it draws
// its log view, beside a window that draws the same lines the way the log
// view used to (a row submitted for every line of the channel, each frame).
// Both windows are the same size, on headless Dear ImGui.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>
#include <spdlog/common.h>

#include "HeadlessGuiShell.h"
#include "vorn/Context.h"
#include "vorn/fast/Fast3dGui.h"
#include "vorn/window/gui/ConsoleWindow.h"
#include "vorn/window/gui/GuiWindow.h"

namespace Vorn {

// The filter as the filter box sets it.
class ConsoleWindowTestAccess {
public:
    static void SetFilter(ConsoleWindow& window, const std::string& filter) { window.mFilter = filter; }
};

} // namespace Vorn

namespace {

constexpr int kLines = 100000;
const ImVec2 kWindowSize(520, 600);

std::string LineText(int i) {
    return "[frame " + std::to_string(i) + "] the interpreter ran " + std::to_string(i % 977) + " commands";
}

spdlog::level::level_enum LineLevel(int i) {
    return i % 10 == 0 ? spdlog::level::warn : spdlog::level::info;
}

// The log view as it was: every line of the channel goes through the
// filters and, when it passes, submits its row.
class OldLogViewWindow : public Vorn::GuiWindow {
public:
    OldLogViewWindow(std::vector<Vorn::ConsoleWindow::ConsoleLine> lines, std::string filter)
        : Vorn::GuiWindow("gOpenWindows.OldLogView", true, "OldLogView", kWindowSize), mLines(std::move(lines)),
          mFilter(std::move(filter)) {}

protected:
    void InitElement() override {}
    void UpdateElement() override {}
    void DrawElement() override {
        const ImGuiStyle& style = ImGui::GetStyle();
        const float footer = style.ItemSpacing.y + ImGui::GetFrameHeightWithSpacing();
        ImGui::BeginChild("ScrollingRegion", ImVec2(0, -footer), false, ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0.3f, 0.3f, 0.3f, 1.0f));
        if (ImGui::BeginTable("History", 1)) {
            const auto count = static_cast<int32_t>(mLines.size());
            for (int32_t i = 0; i < count; i++) {
                const auto& line = mLines[static_cast<size_t>(i)];
                if ((!mFilter.empty() && line.Text.find(mFilter) == std::string::npos) ||
                    line.Priority < mLevelFilter) {
                    continue;
                }
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                const bool selected = mSelectedId == i || std::find(mSelectedEntries.begin(), mSelectedEntries.end(),
                                                                    i) != mSelectedEntries.end();
                const size_t colour = std::min<size_t>(static_cast<size_t>(line.Priority), mPriorityColours.size() - 1);
                ImGui::PushStyleColor(ImGuiCol_Text, mPriorityColours[colour]);
                const std::string label = line.Text + "##" + std::to_string(i);
                if (ImGui::Selectable(label.c_str(), selected)) {
                    mSelectedId = selected ? -1 : i;
                }
                ImGui::PopStyleColor();
                if (selected) {
                    ImGui::SetItemDefaultFocus();
                }
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleColor();
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) {
            ImGui::SetScrollHereY(1.0f);
        }
        ImGui::EndChild();
    }

private:
    std::vector<Vorn::ConsoleWindow::ConsoleLine> mLines;
    std::string mFilter;
    spdlog::level::level_enum mLevelFilter = spdlog::level::trace;
    int32_t mSelectedId = -1;
    std::vector<int32_t> mSelectedEntries;
    std::vector<ImVec4> mPriorityColours = {ImVec4(0.8f, 0.8f, 0.8f, 1.0f),    ImVec4(0.9f, 0.9f, 0.9f, 1.0f),
                                            ImVec4(1.0f, 1.0f, 1.0f, 1.0f),    ImVec4(1.0f, 0.875f, 0.125f, 1.0f),
                                            ImVec4(0.65f, 0.18f, 0.25f, 1.0f), ImVec4(0.95f, 0.11f, 0.25f, 1.0f),
                                            ImVec4(0.0f, 0.0f, 0.0f, 0.0f)};
};

// A filter that about one line in five passes.
const char* Filter(int64_t filtered) {
    return filtered != 0 ? "7 commands" : "";
}

// The shell with the one window shown; the frames are timed.
void TimeFrames(benchmark::State& state, const std::function<std::shared_ptr<Vorn::GuiWindow>()>& makeWindow) {
    const auto gui = StartHeadlessGuiShell("bench-console.json");
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    const auto window = makeWindow();
    window->Show();
    // The first frames lay the window out and scroll the view to the bottom.
    for (int frame = 0; frame < 3; frame++) {
        gui->StartDraw();
        gui->EndDraw();
    }
    for (auto _ : state) {
        gui->StartDraw();
        gui->EndDraw();
    }
    gui->ShutDownImGui(nullptr);
    Vorn::Context::DestroyInstance();
}

void BM_ConsoleLogViewFrame(benchmark::State& state) {
    const std::string filter = Filter(state.range(0));
    TimeFrames(state, [&]() -> std::shared_ptr<Vorn::GuiWindow> {
        auto gui = Vorn::Context::GetRawInstance()->GetWindow()->GetGui();
        auto console = std::dynamic_pointer_cast<Vorn::ConsoleWindow>(gui->GetGuiWindow("Console"));
        for (int i = 0; i < kLines; i++) {
            console->Append("Console", LineLevel(i), "%s", LineText(i).c_str());
        }
        Vorn::ConsoleWindowTestAccess::SetFilter(*console, filter);
        return console;
    });
}

void BM_OldLogViewFrame(benchmark::State& state) {
    std::vector<Vorn::ConsoleWindow::ConsoleLine> lines;
    for (int i = 0; i < kLines; i++) {
        lines.push_back(Vorn::ConsoleWindow::ConsoleLine{LineText(i), LineLevel(i), "Console"});
    }
    const std::string filter = Filter(state.range(0));
    TimeFrames(state, [&]() -> std::shared_ptr<Vorn::GuiWindow> {
        auto window = std::make_shared<OldLogViewWindow>(std::move(lines), filter);
        Vorn::Context::GetRawInstance()->GetWindow()->GetGui()->AddGuiWindow(window);
        return window;
    });
}

BENCHMARK(BM_OldLogViewFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConsoleLogViewFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
