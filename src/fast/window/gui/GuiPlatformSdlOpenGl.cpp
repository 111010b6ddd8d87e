/*
 * Forwards the GUI's calls to Dear ImGui's SDL2 back end for the window and events and to its
 * OpenGL 3 back end for drawing. Both halves start and shut down separately, and the window and
 * context handles come from a copy of the init data.
 */
#include "fast/window/gui/GuiPlatformSdlOpenGl.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"

namespace Fast {

GuiPlatformSdlOpenGl::GuiPlatformSdlOpenGl(const GuiWindowInitData& initData) : mInitData(initData) {}

bool GuiPlatformSdlOpenGl::InitWindow() {
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
    Vorn::ConsoleVariable* variables = Vorn::ActiveConsoleVariablesRaw();
    // With no variable store the default of 1 applies too, so background input is refused only by
    // an explicit 0.
    if (variables == nullptr || variables->GetInteger("gAllowBackgroundInputs", 1) != 0) {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    }
    return ImGui_ImplSDL2_InitForOpenGL(static_cast<SDL_Window*>(mInitData.Window), mInitData.Context);
}

bool GuiPlatformSdlOpenGl::InitRenderer() {
    // This is the GLSL version line the back end puts at the head of its shaders.
    return ImGui_ImplOpenGL3_Init("#version 120");
}

void GuiPlatformSdlOpenGl::ShutdownWindow() {
    ImGui_ImplSDL2_Shutdown();
}

void GuiPlatformSdlOpenGl::ShutdownRenderer() {
    ImGui_ImplOpenGL3_Shutdown();
}

void GuiPlatformSdlOpenGl::HandleEvent(const WindowEvent& event) {
    if (event.Sdl.Event != nullptr) {
        ImGui_ImplSDL2_ProcessEvent(event.Sdl.Event);
    }
}

void GuiPlatformSdlOpenGl::NewWindowFrame() {
    ImGui_ImplSDL2_NewFrame();
}

void GuiPlatformSdlOpenGl::NewRendererFrame(bool fontsChanged) {
    // The old texture is released before a new one is built from the changed atlas, and both
    // happen before the frame starts.
    if (fontsChanged) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
}

void GuiPlatformSdlOpenGl::RenderDrawData(ImDrawData* drawData) {
    ImGui_ImplOpenGL3_RenderDrawData(drawData);
}

void GuiPlatformSdlOpenGl::RenderFloatingWindows() {
    if (mInitData.Context == nullptr) {
        GuiPlatform::RenderFloatingWindows();
        return;
    }
    // Floating windows make their own contexts current while they are drawn. Without the restore,
    // later OpenGL calls would land in the last of them.
    SDL_Window* glWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext glContext = SDL_GL_GetCurrentContext();
    GuiPlatform::RenderFloatingWindows();
    SDL_GL_MakeCurrent(glWindow, glContext);
}

} // namespace Fast
