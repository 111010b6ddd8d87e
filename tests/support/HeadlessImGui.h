#pragma once

#include <utility>

#include <SDL2/SDL_scancode.h>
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

// Puts the keys Dear ImGui's text fields read where its SDL back end puts
// them, so a test holds a key through io.KeysDown[scancode].
inline void MapImGuiKeysToSdlScancodes(ImGuiIO& io) {
    const std::pair<ImGuiKey_, SDL_Scancode> keys[] = {
        {ImGuiKey_Tab, SDL_SCANCODE_TAB},
        {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
        {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},
        {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
        {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},
        {ImGuiKey_Home, SDL_SCANCODE_HOME},
        {ImGuiKey_End, SDL_SCANCODE_END},
        {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
        {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
        {ImGuiKey_Space, SDL_SCANCODE_SPACE},
        {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
        {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},
        {ImGuiKey_A, SDL_SCANCODE_A},
    };
    for (const auto& [key, scancode] : keys) {
        io.KeyMap[key] = scancode;
    }
}
