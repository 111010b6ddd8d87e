/*
 * Calls the runtime's exported functions through pointers looked up by name and checks their
 * answers as the state behind them grows: no context, a context without a window, a foreign
 * window, and the runtime's own window. The fixture fills one table of pointers before each test,
 * and the tests change the state through the C++ classes. That works only because the loaded
 * library and the linked one are the same copy, which the fixture checks first.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "KitWindow.h"
#include "fast/kit/GbiEncode.h"
#include "support/ContextFixture.h"
#include "support/Files.h"
#include "support/TestWindow.h"
#include "vorn/bridge/GfxDebuggerBridge.h"
#include "vorn/bridge/WindowBridge.h"
#include "vorn/fast/GfxDebugger.h"

// The window and graphics-debugger exports as an engine reaches them: this
// program links the shared runtime as a plug-in does, and finds each export
// by its plain name in the library it loaded.
namespace {

// dlsym returns bare addresses without types, so each signature here must match its export by
// hand; neither the compiler nor the lookup would notice a difference.
struct Exports {
    uint32_t (*getWidth)();
    uint32_t (*getHeight)();
    int32_t (*getPosX)();
    int32_t (*getPosY)();
    float (*getAspectRatio)();
    bool (*isFullscreen)();
    bool (*isRunning)();
    void (*depthPrepare)(float, float);
    uint16_t (*depth)(float, float);
    void (*setNativeDimensions)(uint32_t, uint32_t);
    void (*requestDebugging)();
    bool (*isDebuggingRequested)();
    bool (*isDebugging)();
    void (*debugDisplayList)(Gfx*);
};

class WindowExportsTest : public ContextFixture {
protected:
    void SetUp() override {
        // RTLD_NOW resolves undefined functions at once, so a missing one fails here and not in
        // the middle of a test.
        mLibrary = dlopen(QNZ_TEST_BIN_DIR "/libquenzel.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(mLibrary, nullptr) << dlerror();
        // Compares the address found by mangled name with the linked one. A second copy of the
        // library would have its own static state, and the exports would not see the contexts the
        // tests create.
        ASSERT_EQ(dlsym(mLibrary, "_ZN4Vorn7Context14GetRawInstanceEv"),
                  reinterpret_cast<void*>(&Vorn::Context::GetRawInstance))
            << "the loaded library is the one this program links";
        Find(mExports.getWidth, "WindowGetWidth");
        Find(mExports.getHeight, "WindowGetHeight");
        Find(mExports.getPosX, "WindowGetPosX");
        Find(mExports.getPosY, "WindowGetPosY");
        Find(mExports.getAspectRatio, "WindowGetAspectRatio");
        Find(mExports.isFullscreen, "WindowIsFullscreen");
        Find(mExports.isRunning, "WindowIsRunning");
        Find(mExports.depthPrepare, "GfxGetPixelDepthPrepare");
        Find(mExports.depth, "GfxGetPixelDepth");
        Find(mExports.setNativeDimensions, "GfxSetNativeDimensions");
        Find(mExports.requestDebugging, "GfxDebuggerRequestDebugging");
        Find(mExports.isDebuggingRequested, "GfxDebuggerIsDebuggingRequested");
        Find(mExports.isDebugging, "GfxDebuggerIsDebugging");
        Find(mExports.debugDisplayList, "GfxDebuggerDebugDisplayList");
    }
    // Contexts are destroyed while the library handle is still open. The handle is null when
    // dlopen failed, as TearDown runs then too.
    void TearDown() override {
        ContextFixture::TearDown();
        if (mLibrary != nullptr) {
            dlclose(mLibrary);
        }
    }

    // T is deduced from the field, so the cast takes exactly that field's type. A failed ASSERT
    // leaves only this function, so SetUp goes on and reports every missing name, and the test
    // body is then skipped.
    template <typename T> void Find(T& function, const char* name) {
        function = reinterpret_cast<T>(dlsym(mLibrary, name));
        ASSERT_NE(function, nullptr) << name << ": " << dlerror();
    }

    // Every export as it answers without a window of the runtime's own.
    void ExpectDefaults(const char* where) {
        // Adds the caller's label to each failure below, as this helper runs for several states.
        SCOPED_TRACE(where);
        mExports.depthPrepare(1.0f, 2.0f);
        EXPECT_EQ(mExports.depth(1.0f, 2.0f), 0);
        mExports.setNativeDimensions(640, 480);
        // With no debugger to take it, the request must be dropped and not remembered, which the
        // next check shows.
        mExports.requestDebugging();
        EXPECT_FALSE(mExports.isDebuggingRequested());
        // One end command makes a complete list.
        Gfx list[1] = {FastKit::Gbi::SPEndDisplayList(ucode_f3dex2)};
        mExports.debugDisplayList(list);
        EXPECT_FALSE(mExports.isDebugging());
    }

    void* mLibrary = nullptr;
    Exports mExports{};
    // A member and not a local, because the window logs into it through a raw pointer and may live
    // until TearDown destroys the context.
    FastKit::FrameLog mLog;
};

} // namespace

TEST_F(WindowExportsTest, WithoutAContextOrWindowTheyAnswerDefaults) {
    // The defaults mean something only if no earlier test left a context behind.
    ASSERT_EQ(Vorn::Context::GetRawInstance(), nullptr);
    EXPECT_EQ(mExports.getWidth(), 0u);
    EXPECT_EQ(mExports.getHeight(), 0u);
    EXPECT_EQ(mExports.getPosX(), 0);
    EXPECT_EQ(mExports.getAspectRatio(), 0.0f);
    EXPECT_FALSE(mExports.isFullscreen());
    EXPECT_FALSE(mExports.isRunning());
    ExpectDefaults("no context");

    MakeSettingsContext("exports", "exports.json");
    EXPECT_EQ(mExports.getWidth(), 0u);
    EXPECT_FALSE(mExports.isRunning());
    ExpectDefaults("a context without a window");
}

// Another kind of window answers the Window* exports; the Gfx* ones, which
// need the runtime's own renderer, do nothing.
TEST_F(WindowExportsTest, AnyWindowAnswersTheWindowQueries) {
    Vorn::Context* context = MakeSettingsContext("exports", "exports.json");
    auto window = std::make_shared<TestWindow>();
    ASSERT_TRUE(context->InitWindow(window));
    EXPECT_EQ(mExports.getWidth(), 640u);
    EXPECT_EQ(mExports.getHeight(), 480u);
    EXPECT_EQ(mExports.getPosX(), 12);
    EXPECT_EQ(mExports.getPosY(), -3);
    EXPECT_EQ(mExports.getAspectRatio(), 1.3333334f);
    // Dividing by a height of 0 is avoided by using 1, so the ratio becomes 640 / 1.
    window->mHeight = 0;
    EXPECT_EQ(mExports.getAspectRatio(), 640.0f) << "a minimised window counts its height as 1";
    window->mFullscreen = true;
    EXPECT_TRUE(mExports.isFullscreen());
    EXPECT_TRUE(mExports.isRunning());
    window->Close();
    EXPECT_FALSE(mExports.isRunning());
    ExpectDefaults("a window that is not the runtime's own");
}

TEST_F(WindowExportsTest, TheRuntimesWindowAnswersThroughItsBackendAndInterpreter) {
    WriteFileBytes("exports.json", R"({"Window": {"Width": 800, "Height": 600, "PositionX": -7, "PositionY": 9}})");
    Vorn::Context* context = MakeSettingsContext("exports", "exports.json");
    auto window = std::make_shared<WindowKit::KitWindow>(&mLog);
    ASSERT_TRUE(context->InitWindow(window));
    EXPECT_EQ(mExports.getWidth(), 800u);
    EXPECT_EQ(mExports.getHeight(), 600u);
    EXPECT_EQ(mExports.getPosX(), -7);
    EXPECT_EQ(mExports.getPosY(), 9);
    EXPECT_EQ(mExports.getAspectRatio(), 800.0f / 600.0f);
    EXPECT_TRUE(mExports.isRunning());
    EXPECT_FALSE(mExports.isFullscreen());

    const auto interpreter = window->GetInterpreterWeak().lock();
    ASSERT_TRUE(interpreter);
    // The starting width, checked so that the 640 below is known to come from the export.
    EXPECT_EQ(interpreter->mNativeDimensions.width, 320u);
    mExports.setNativeDimensions(640, 480);
    EXPECT_EQ(interpreter->mNativeDimensions.width, 640u);
    EXPECT_EQ(interpreter->mNativeDimensions.height, 480u);
    EXPECT_EQ(mExports.getWidth(), 800u) << "the window size is not touched";

    // Depth goes through the interpreter: the prepared points and the one
    // read come back from one renderer call.
    window->mApi->mDepthAt = [](float x, float y) { return static_cast<uint16_t>(x + y); };
    // Two points are prepared, and the read that follows asks for one of them, so the renderer is
    // asked for two points and not three.
    mExports.depthPrepare(10.0f, 10.0f);
    mExports.depthPrepare(20.0f, 10.0f);
    const uint16_t depth = mExports.depth(10.0f, 10.0f);
    EXPECT_NE(depth, 0);
    EXPECT_EQ(mLog.Matching("GetPixelDepth"), std::vector<std::string>{"GetPixelDepth(0, 2 points)"});
    // The same point again is answered from the stored result: the value is equal and the log
    // still holds a single renderer call.
    EXPECT_EQ(mExports.depth(10.0f, 10.0f), depth);
    EXPECT_EQ(mLog.Matching("GetPixelDepth").size(), 1u);

    // The debugger: a request, then a capture by the engine.
    EXPECT_FALSE(mExports.isDebuggingRequested());
    // A request only raises a flag. Debugging begins when a list is handed over, and that also
    // clears the request.
    mExports.requestDebugging();
    EXPECT_TRUE(mExports.isDebuggingRequested());
    EXPECT_FALSE(mExports.isDebugging());
    // The debugger keeps the pointer and not a copy, as the checks below show, so the list has to
    // stay alive until debugging ends.
    std::vector<Gfx> list = {FastKit::Gbi::SPEndDisplayList(ucode_f3dex2)};
    mExports.debugDisplayList(list.data());
    EXPECT_TRUE(mExports.isDebugging());
    EXPECT_FALSE(mExports.isDebuggingRequested());
    const auto debugger = Fast::GetActiveGfxDebugger();
    ASSERT_EQ(debugger, window->GetGfxDebugger());
    EXPECT_EQ(debugger->GetDisplayList(), list.data());
    // The break point starts as a path of one element, the first command of the captured list.
    EXPECT_EQ(debugger->GetBreakPoint(), (std::vector<const Fast::F3DGfx*>{list.data()}));
    debugger->ResumeGame();
    EXPECT_FALSE(mExports.isDebugging());

    window->Close();
    EXPECT_FALSE(mExports.isRunning());
}
