#pragma once

#include <imgui.h>

// Creates a Dear ImGui context with no back end and makes it current: no
// settings file, a display of `width` x `height` and the font atlas built, so
// frames can run without a window or a renderer.
inline ImGuiContext* StartHeadlessImGui(float width, float height) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    unsigned char* pixels = nullptr;
    int atlasWidth = 0;
    int atlasHeight = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    return context;
}
