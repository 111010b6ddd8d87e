#pragma once

// GLEW first: it refuses to follow the system's gl.h.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "fast/backends/gfx_opengl/GfxRenderingAPIOGL.h"
#include "support/ContextFixture.h"
#include "support/PrivateXvfb.h"
#include "support/XwdScreen.h"

namespace GlTest {

using Rgb = std::array<uint8_t, 3>;

using ::XwdScreen;

// A real OpenGL context for the renderer: a private Xvfb that keeps its
// screen in a file, an SDL window at the screen's corner with the attributes
// the SDL2 back end asks for (24-bit depth, 8-bit stencil, double buffered,
// the default compatibility context), an active context whose archive is the
// built f3d.k2a (the shader templates), and the API under test after Init.
class GlFixture : public ContextFixture {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override;
    void TearDown() override;

    // Opens the window and its context; SetUp calls it.
    void OpenWindow();
    // Presents the back buffer and waits until the X server has shown it.
    void SwapAndSync();
    // The window's pixel at (x, y) on the screen file, y from the top.
    Rgb ScreenPixel(int x, int y);
    // The current read framebuffer's pixel at (x, y), OpenGL rows (bottom up).
    Rgb GlPixel(int x, int y);

    // The program of a combiner that shows the vertex colour (input 1 = shade).
    Fast::ShaderProgram* ShadeProgram();
    // Triangles of one flat colour covering the rectangle (normalised device
    // coordinates) at depth z, in the shade program's vertex record.
    static std::vector<float> FlatQuad(float x0, float y0, float x1, float y1, float z, Rgb colour);
    void DrawQuad(float x0, float y0, float x1, float y1, float z, Rgb colour);

    std::filesystem::path mScreenDir;
    std::unique_ptr<PrivateXServer> mServer;
    SDL_Window* mWindow = nullptr;
    SDL_GLContext mGl = nullptr;
    std::unique_ptr<Fast::GfxRenderingAPIOGL> mApi;
};

} // namespace GlTest
