#include "fast/backends/gfx_opengl/GlFixture.h"

#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

#include "fast/backends/ShaderTestSupport.h"
#include "support/Files.h"

// X11 last: its macros would rename the runtime's names.
#include <X11/Xlib.h>

namespace GlTest {

namespace {

// The screen folder of the server a test started, for its death tests' children.
constexpr const char* kServerVariable = "QNZ_GL_TEST_SCREEN";

// Keeps the loaded OpenGL drivers in memory to the end of the process: the
// leak checker then names them in what they leave behind (and the
// suppressions match) rather than addresses of an unloaded library.
void PinOpenGLDrivers() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr) {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

} // namespace

void GlFixture::SetUp() {
    mScreenDir = mFolder.Path() / "screen";
    std::filesystem::create_directories(mScreenDir);
    // A death test's child runs the test again from the start and ends
    // without tearing down: it uses its parent's server, which would
    // otherwise outlive it.
    if (const char* inherited = getenv(kServerVariable)) {
        mScreenDir = inherited;
    } else {
        mServer = std::make_unique<PrivateXServer>("320x240x24", mScreenDir.c_str());
        ASSERT_FALSE(mServer->DisplayName().empty()) << "cannot start Xvfb";
        setenv("DISPLAY", mServer->DisplayName().c_str(), 1);
        setenv(kServerVariable, mScreenDir.c_str(), 1);
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);

    auto* context = Vorn::Context::CreateUninitializedInstance("gl", "gl", "gl.json");
    ASSERT_TRUE(context->InitConfiguration());
    ASSERT_TRUE(context->InitConsoleVariables());
    ASSERT_TRUE(context->InitResourceManager({std::string(QNZ_TEST_BIN_DIR) + "/f3d.k2a"}, {}, 1, true));

    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    mApi = std::make_unique<Fast::GfxRenderingAPIOGL>();
    mApi->Init();
    ASSERT_TRUE(mApi->IsInitialized());
    // What the interpreter asks first: the window's framebuffer, drawn to.
    mApi->UpdateFramebufferParameters(0, kWidth, kHeight, 1, false, true, true, true);
    mApi->StartDrawToFramebuffer(0, 1.0f);
    mApi->SetViewport(0, 0, kWidth, kHeight);
    mApi->SetScissor(0, 0, kWidth, kHeight);
}

void GlFixture::OpenWindow() {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    mWindow = SDL_CreateWindow("gl test", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    ASSERT_NE(mWindow, nullptr) << SDL_GetError();
    mGl = SDL_GL_CreateContext(mWindow);
    ASSERT_NE(mGl, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_GL_MakeCurrent(mWindow, mGl), 0) << SDL_GetError();
    PinOpenGLDrivers();
}

void GlFixture::TearDown() {
    mApi.reset();
    if (mGl != nullptr) {
        SDL_GL_DeleteContext(mGl);
    }
    if (mWindow != nullptr) {
        SDL_DestroyWindow(mWindow);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (mServer) {
        unsetenv(kServerVariable);
        mServer.reset();
    }
    ContextFixture::TearDown();
}

void GlFixture::SwapAndSync() {
    SDL_GL_SwapWindow(mWindow);
    glFinish();
    // The software rasteriser puts the picture with X requests on SDL's
    // connection: a round trip makes sure the server has drawn them.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(mWindow, &info)) << SDL_GetError();
    XSync(info.info.x11.display, False);
}

Rgb GlFixture::ScreenPixel(int x, int y) {
    XwdScreen screen;
    EXPECT_TRUE(screen.Load(mScreenDir / "Xvfb_screen0"));
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(mWindow, &left, &top);
    return screen.At(left + x, top + y);
}

Rgb GlFixture::GlPixel(int x, int y) {
    uint8_t rgba[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

Fast::ShaderProgram* GlFixture::ShadeProgram() {
    const int32_t codes[2][2][4] = {{{0, 0, 0, 1}, {0, 0, 0, 1}}, {{0, 0, 0, 1}, {0, 0, 0, 1}}};
    const uint64_t id0 = ShaderTest::CombinerId(codes);
    Fast::ShaderProgram* program = mApi->LookupShader(id0, 0);
    return program != nullptr ? program : mApi->CreateAndLoadNewShader(id0, 0);
}

std::vector<float> GlFixture::FlatQuad(float x0, float y0, float x1, float y1, float z, Rgb colour) {
    const float r = colour[0] / 255.0f;
    const float g = colour[1] / 255.0f;
    const float b = colour[2] / 255.0f;
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    std::vector<float> floats;
    for (const auto& corner : corners) {
        floats.insert(floats.end(), {corner[0], corner[1], z, 1.0f, r, g, b});
    }
    return floats;
}

void GlFixture::DrawQuad(float x0, float y0, float x1, float y1, float z, Rgb colour) {
    mApi->LoadShader(ShadeProgram());
    std::vector<float> floats = FlatQuad(x0, y0, x1, y1, z, colour);
    mApi->DrawTriangles(floats.data(), floats.size(), 2);
}

} // namespace GlTest
