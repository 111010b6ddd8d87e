#pragma once

#include <memory>
#include <string>

#include <imgui.h>

#include "support/TestWindow.h"
#include "vorn/Context.h"
#include "vorn/fast/Fast3dGui.h"

// A context with settings, console variables and a window whose GUI runs
// headless (no renderer, no settings file for Dear ImGui): the shell a GUI
// benchmark times its frames in.
inline std::shared_ptr<Fast::Fast3dGui> StartHeadlessGuiShell(const std::string& configFile) {
    Vorn::Context* context = Vorn::Context::CreateUninitializedInstance("bench", "bench", configFile);
    context->InitConfiguration();
    context->InitConsoleVariables();
    auto gui = std::make_shared<Fast::Fast3dGui>();
    context->InitWindow(std::make_shared<TestWindow>(gui));
    gui->Init(Fast::GuiWindowInitData{nullptr, nullptr, nullptr, Fast::GuiKind::Headless});
    ImGui::GetIO().IniFilename = nullptr;
    return gui;
}
