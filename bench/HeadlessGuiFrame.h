#pragma once

#include <imgui.h>

// Two Dear ImGui frames with no renderer and the pointer over the game view,
// which the control deck's blocked queries read. Leaves the context current.
inline void HeadlessGuiFrame() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640, 480);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    for (int frame = 0; frame < 2; frame++) {
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(100, 100);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 480));
        ImGui::Begin("Main Game");
        ImGui::End();
        ImGui::EndFrame();
    }
}
