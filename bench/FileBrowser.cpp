// The file browser over a folder of 50,000 files: opening it (reading,
// sorting and the first drawn frame) beside the bare reading and sorting of
// the same folder, and a drawn frame of the open dialog, which should cost
// the same for 50,000 entries as for 100.

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <imgui_internal.h>

#include "support/HeadlessImGui.h"
#include "support/TempFolder.h"
#include "vorn/window/gui/FileBrowserWindow.h"

namespace {

namespace fs = std::filesystem;

// One folder per size, made once for the run.
const std::string& Folder(int files) {
    static std::vector<std::pair<int, std::unique_ptr<TempFolder>>> folders;
    for (const auto& [count, folder] : folders) {
        if (count == files) {
            return folder->Path();
        }
    }
    auto folder = std::make_unique<TempFolder>();
    for (int i = 0; i < files; i++) {
        // Names out of order, so the sort has work to do.
        std::ofstream(fs::path(folder->Path()) / ("File" + std::to_string((i * 7919) % files) + ".bin"));
    }
    for (int i = 0; i < files / 100; i++) {
        fs::create_directory(fs::path(folder->Path()) / ("dir" + std::to_string(i)));
    }
    folders.emplace_back(files, std::move(folder));
    return folders.back().second->Path();
}

class Browser {
public:
    Browser() {
        StartHeadlessImGui(1280, 720);
        mWindow = std::make_unique<Vorn::FileBrowserWindow>("", true, "FileBrowser");
    }
    ~Browser() {
        mWindow.reset();
        ImGui::DestroyContext();
    }

    void Frame(bool escape = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.KeysDown[SDL_SCANCODE_ESCAPE] = escape;
        ImGui::NewFrame();
        mWindow->Draw();
        ImGui::EndFrame();
    }

    void Open(const std::string& folder) {
        Vorn::FileBrowserRequest request;
        request.StartDirectory = folder;
        Vorn::FileBrowserWindow::Open(std::move(request));
    }

    void Cancel() {
        Frame(true);
        Frame(false);
    }

private:
    std::unique_ptr<Vorn::FileBrowserWindow> mWindow;
};

void BM_FileBrowserOpen(benchmark::State& state) {
    const std::string& folder = Folder(static_cast<int>(state.range(0)));
    Browser browser;
    for (auto _ : state) {
        browser.Open(folder);
        browser.Frame();
        state.PauseTiming();
        browser.Cancel();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FileBrowserOpen)->Arg(50000)->Unit(benchmark::kMillisecond);

// The least any listing pays: the folder read with each entry's type
// followed through links, and the names sorted without regard to case.
void BM_ReadAndSortReference(benchmark::State& state) {
    const std::string& folder = Folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            std::error_code error;
            benchmark::DoNotOptimize(entry.is_directory(error));
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
            });
        });
        benchmark::DoNotOptimize(names.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadAndSortReference)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_FileBrowserFrame(benchmark::State& state) {
    const std::string& folder = Folder(static_cast<int>(state.range(0)));
    Browser browser;
    browser.Open(folder);
    for (int i = 0; i < 4; i++) {
        browser.Frame();
    }
    // The listing's rows must really be drawn in the frames timed.
    int listVertices = 0;
    for (const ImGuiWindow* window : GImGui->Windows) {
        if (window->Active && !window->Hidden && std::string_view(window->Name).find("##list") != std::string::npos) {
            listVertices = window->DrawList->VtxBuffer.Size;
        }
    }
    if (listVertices < 400) {
        state.SkipWithError("the listing is not drawn");
    }
    for (auto _ : state) {
        browser.Frame();
    }
    browser.Cancel();
}
BENCHMARK(BM_FileBrowserFrame)->Arg(100)->Arg(50000)->Unit(benchmark::kMicrosecond);

} // namespace
