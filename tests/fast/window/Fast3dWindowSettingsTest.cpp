// The window's geometry from settings files users and checks left behind,
// on real SDL with OpenGL in a private Xvfb: what SDL refuses, what it would
// make but no one can use, and what the file says after the run.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fast/window/FramebufferBudget.h"
#include "platform/d3d11/D3D11StandIn.h"
#include "platform/dxgi/DxgiStandIn.h"
#include "platform/win32window/Win32WindowStandIn.h"
#include "support/Command.h"
#include "support/ContextFixture.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/PrivateXvfb.h"
#include "vorn/fast/Fast3dWindow.h"
#include "vorn/fast/Interpreter.h"

namespace {

const std::filesystem::path kSettings = std::filesystem::path(QNZ_TEST_SOURCE_DIR) / "fast/window/settings";

int CountLines(const LogCapture& log, const std::string& part) {
    const auto lines = log.Lines();
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
}

class Fast3dWindowSettings : public ContextFixture {
protected:
    void SetUp() override {
        mServer = std::make_unique<PrivateXServer>("1280x1024x24");
        ASSERT_FALSE(mServer->DisplayName().empty()) << "cannot start Xvfb";
        setenv("DISPLAY", mServer->DisplayName().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("QNZ_NO_MESSAGE_BOX", "1", 1);
    }
    void TearDown() override {
        mWindow.reset();
        ContextFixture::TearDown();
        mServer.reset();
    }

    // Starts a window on a copy of the settings file `name`.
    void Open(const std::string& name) {
        std::filesystem::copy_file(kSettings / name, "window.json", std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions("window.json", std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        Vorn::Context* context = MakeSettingsContext("settings", "window.json");
        mWindow = std::make_shared<Fast::Fast3dWindow>();
        ASSERT_TRUE(context->InitWindow(mWindow));
    }
    // Ends the run as an engine does, then reads the saved file with Python.
    std::string SavedAfterTheRun(const std::string& expression) {
        mWindow.reset();
        DestroyAllContexts();
        return RunPython("import json\nw = json.load(open('window.json'))['Window']\nprint(" + expression + ")\n");
    }

    std::unique_ptr<PrivateXServer> mServer;
    std::shared_ptr<Fast::Fast3dWindow> mWindow;
};

// Each file opens a usable window; the values that could not serve fall back
// to the defaults with a warning naming the key, and the file then holds
// what opened, so the next start works. A fullscreen size SDL refuses leaves
// the windowed size alone.
TEST_F(Fast3dWindowSettings, UnusableValuesFallBackToTheDefaults) {
    struct Row {
        const char* file;
        std::vector<std::string> warnings;
        bool fullscreen;
        const char* savedAfter; // a Python expression over the "Window" block, and its value
        const char* expected;
    };
    const std::string tooLarge = "The window size \"Window.Width\": ";
    const std::string fullTooLarge = "The window size \"Window.Fullscreen.Width\": ";
    const std::vector<Row> rows = {
        {"huge-size.json", {tooLarge + "100000"}, false, "w['Width'], w['Height']", "640 480"},
        {"win-huge.json", {tooLarge + "100000"}, false, "w['Width'], w['Height']", "640 480"},
        {"win-intmax.json", {tooLarge + "2147483647"}, false, "w['Width'], w['Height']", "640 480"},
        {"win-fullscreen-huge-2nd.json", {tooLarge + "65536"}, false, "w['Width'], w['Height']", "640 480"},
        {"zero-size.json",
         {"\"Window.Width\": 0 in the settings is not a size", "\"Window.Height\": 0 in the settings is not a size"},
         false,
         "w['Width'], w['Height']",
         "640 480"},
        {"win-zero.json",
         {"\"Window.Width\": 0 in the settings", "\"Window.Height\": 0 in"},
         false,
         "w['Width'], w['Height']",
         "640 480"},
        {"neg-size.json",
         {"\"Window.Width\": -640 in the settings", "\"Window.Height\": -480 in"},
         false,
         "w['Width'], w['Height']",
         "640 480"},
        {"win-negative.json",
         {"\"Window.Width\": -5 in the settings", "\"Window.Height\": -1 in"},
         false,
         "w['Width'], w['Height']",
         "640 480"},
        {"wild-position.json",
         {"\"Window.PositionX\": -100000 in the settings lies outside every display",
          "\"Window.PositionY\": 2147483647 in the settings lies outside every display"},
         false,
         "w['Width'], w['PositionX'], w['PositionY']",
         "640 100 100"},
        {"fullscreen-huge.json",
         {fullTooLarge + "70000"},
         true,
         "'Width' in w, w['Fullscreen']['Width'] < 70000",
         "False True"},
        {"win-fullscreen-huge.json",
         {fullTooLarge + "65536"},
         true,
         "w['Width'], w['Height'], w['Fullscreen']['Width'] < 65536",
         "640 480 True"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        LogCapture log;
        Open(row.file);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(mWindow->IsRunning()) << log.Text();
        EXPECT_EQ(mWindow->GetInitFailure(), "");
        EXPECT_EQ(mWindow->IsFullscreen(), row.fullscreen);
        if (!row.fullscreen) {
            EXPECT_EQ(mWindow->GetWidth(), 640u);
            EXPECT_EQ(mWindow->GetHeight(), 480u);
        }
        for (const std::string& warning : row.warnings) {
            EXPECT_TRUE(log.Contains("[warning] ") && log.Contains(warning)) << warning << "\n" << log.Text();
        }
        EXPECT_EQ(SavedAfterTheRun(row.savedAfter), std::string(row.expected) + "\n");
        // Whatever the window held of the video system went with it.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    }
}

// Sizes that serve stay as they are, with nothing logged about them.
TEST_F(Fast3dWindowSettings, UsableValuesAreKept) {
    LogCapture log;
    WriteFileBytes("window.json", R"({"Window": {"Backend": {"Id": 2}, "Width": 320, "Height": 200,
                                      "PositionX": -300, "PositionY": 40}})");
    Vorn::Context* context = MakeSettingsContext("settings", "window.json");
    mWindow = std::make_shared<Fast::Fast3dWindow>();
    ASSERT_TRUE(context->InitWindow(mWindow));
    ASSERT_TRUE(mWindow->IsRunning());
    EXPECT_EQ(mWindow->GetWidth(), 320u);
    EXPECT_EQ(mWindow->GetHeight(), 200u);
    EXPECT_EQ(mWindow->GetPosX(), -300);
    EXPECT_FALSE(log.Contains("in the settings")) << log.Text();
}

void NoteVideoSystemAtDpiHint(void* userdata, const char*, const char*, const char* value) {
    if (value != nullptr && std::string(value) == "permonitorv2") {
        static_cast<std::vector<Uint32>*>(userdata)->push_back(SDL_WasInit(SDL_INIT_VIDEO));
    }
}

// SDL on Windows reads the DPI awareness hint only when its video system
// starts. The window starts it itself, to measure the displays, and holds it
// while the backend opens: the hint must come before that first start.
TEST_F(Fast3dWindowSettings, TheDpiAwarenessHintComesBeforeTheVideoSystemStarts) {
    SDL_ResetHint("SDL_WINDOWS_DPI_AWARENESS");
    std::vector<Uint32> videoWhenSet;
    SDL_AddHintCallback("SDL_WINDOWS_DPI_AWARENESS", NoteVideoSystemAtDpiHint, &videoWhenSet);
    Open("neg-size.json");
    SDL_DelHintCallback("SDL_WINDOWS_DPI_AWARENESS", NoteVideoSystemAtDpiHint, &videoWhenSet);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(mWindow->IsRunning());
    ASSERT_FALSE(videoWhenSet.empty()) << "the hint was never set";
    EXPECT_EQ(videoWhenSet.front(), 0u) << "the video system was already up when the hint came";
}

// With no display at all no window can be made: the window reports failure
// as a window without a backend pair does, says why, and leaves the file's
// sizes as they were.
TEST_F(Fast3dWindowSettings, AWindowThatCannotBeMadeReportsItAndSavesNothing) {
    for (const char* file : {"huge-size.json", "win-fullscreen-huge.json", "zero-size.json"}) {
        SCOPED_TRACE(file);
        const std::string geometry = "w.get('Width'), w.get('Height'), json.dumps(w.get('Fullscreen'), sort_keys=True)";
        const std::string before = RunPython("import json\nw = json.load(open('" + (kSettings / file).string() +
                                             "'))['Window']\nprint(" + geometry + ")\n");
        setenv("DISPLAY", ":65000", 1); // no server there
        LogCapture log;
        Open(file);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(mWindow->IsRunning());
        EXPECT_FALSE(mWindow->DrawAndRunGraphicsCommands(nullptr, {}));
        EXPECT_EQ(mWindow->GetWidth(), 0u);
        EXPECT_EQ(mWindow->GetHeight(), 0u);
        EXPECT_NE(mWindow->GetInitFailure(), "");
        EXPECT_TRUE(log.Contains("[error] The window could not be made: " + mWindow->GetInitFailure())) << log.Text();
        EXPECT_EQ(SavedAfterTheRun(geometry), before);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
        setenv("DISPLAY", mServer->DisplayName().c_str(), 1);
    }
}

// Each pair starts within the budget from each file, with one warning naming
// the key that fell back. The window size saved is the one used; the
// multiplier and the samples stay in the file as the user wrote them.
TEST_F(Fast3dWindowSettings, BothPairsStartWithinTheFramebufferBudget) {
    struct Case {
        const char* name;
        std::string window;
        std::string cvars;
        const char* key;   // the one key the warning names
        const char* saved; // a Python expression over the saved file, and its value
        const char* expected;
    };
    const std::string small = "\"Width\": 320, \"Height\": 240";
    const char* size = "w['Width'], w['Height']";
    const Case cases[] = {
        {"huge width", "\"Width\": 100000, \"Height\": 480", "", "\"Window.Width\": 100000", size, "640 480"},
        {"huge height", "\"Width\": 640, \"Height\": 100000", "", "\"Window.Height\": 100000", size, "640 480"},
        {"16384 square", "\"Width\": 16384, \"Height\": 16384", "", "\"Window.Width\": 16384", size, "640 480"},
        {"huge fullscreen",
         "\"Width\": 320, \"Height\": 240, \"Fullscreen\": {\"Enabled\": true, \"Width\": 20000, \"Height\": 20000}",
         "", "\"Window.Fullscreen.Width\": 20000", "w['Width'], w['Height'], w['Fullscreen']['Width'] <= 1920",
         "320 240 True"},
        {"huge multiplier", small, "\"InternalResolution\": 100.0", "\"gSettings.InternalResolution\" 100",
         "w['Width'], json.load(open('window.json'))['CVars']['gSettings']['InternalResolution']", "320 100.0"},
        {"multiplier 1e30", small, "\"InternalResolution\": 1e30", "\"gSettings.InternalResolution\" 1e+30",
         "w['Width'], json.load(open('window.json'))['CVars']['gSettings']['InternalResolution']", "320 1e+30"},
        {"huge samples", small, "\"MSAAValue\": 1000000", "\"gSettings.MSAAValue\" 1000000",
         "w['Width'], json.load(open('window.json'))['CVars']['gSettings']['MSAAValue']", "320 1000000"},
    };
    for (const int backend : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (backend == 1 ? " (Direct3D pair)" : " (OpenGL pair)"));
            LogCapture log;
            Platform::Win32WindowStandIn::Reset();
            Platform::DxgiStandIn::Reset();
            Platform::D3D11StandIn::Reset();
            Platform::Win32WindowStandIn::UseVirtualClock(true, 1'000'000'000);
            WriteFileBytes("window.json", "{\"Window\": {\"Backend\": {\"Id\": " + std::to_string(backend) + "}, " +
                                              c.window + "}, \"CVars\": {\"gSettings\": {" + c.cvars + "}}}");
            Vorn::Context* context = MakeSettingsContext("settings", "window.json");
            mWindow = std::make_shared<Fast::Fast3dWindow>();
            ASSERT_TRUE(context->InitWindow(mWindow));
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(mWindow->IsRunning()) << mWindow->GetInitFailure() << "\n" << log.Text();
            EXPECT_EQ(mWindow->GetWindowBackend(), backend);
            const auto interpreter = mWindow->GetInterpreterWeak().lock();
            ASSERT_TRUE(interpreter);
            uint32_t width = 0;
            uint32_t height = 0;
            int32_t x = 0;
            int32_t y = 0;
            interpreter->GetDimensions(&width, &height, &x, &y);
            EXPECT_LE(Fast::FramebufferBudget::Bytes(width, height, interpreter->mCurDimensions.internal_mul,
                                                     interpreter->mMsaaLevel),
                      Fast::FramebufferBudget::kBytes);
            EXPECT_GE(interpreter->mCurDimensions.internal_mul, 1.0f);
            EXPECT_EQ(CountLines(log, c.key), 1) << log.Text();
            EXPECT_EQ(CountLines(log, "[warning]"), 1) << log.Text();
            EXPECT_EQ(SavedAfterTheRun(c.saved), std::string(c.expected) + "\n");
        }
    }
}

} // namespace
