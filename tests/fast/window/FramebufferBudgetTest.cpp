// The framebuffer budget that the window size, the internal resolution
// multiplier and the anti-aliasing samples share: its figures, then whole
// starts of the window with either pair (the Direct3D pair on its stand-ins,
// OpenGL on SDL in a private Xvfb) from settings files the test writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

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

namespace Budget = Fast::FramebufferBudget;

int CountLines(const LogCapture& log, const std::string& part) {
    const auto lines = log.Lines();
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
}

TEST(FramebufferBudget, KeepsAFullScreen4kWindowAtMultiplierTwoAndStopsWhatNoScreenNeeds) {
    // 3840x2160 at multiplier 2 with 4 samples: 132.7 MB of window and
    // 33.2 million game pixels of 36 bytes.
    EXPECT_EQ(Budget::Bytes(3840, 2160, 2.0f, 4), 132'710'400u + 33'177'600u * 36u);
    EXPECT_LE(Budget::Bytes(3840, 2160, 2.0f, 4), Budget::kBytes);
    EXPECT_EQ(Budget::FitSamples(3840, 2160, 2.0f, 4), 4u);
    EXPECT_GE(Budget::MaxMultiplier(3840, 2160, 4, 0.1f, 64.0f), 2.0f);
    uint32_t width = 3840;
    uint32_t height = 2160;
    EXPECT_TRUE(Budget::FitWindowSize(width, height, 640, 480, "Window.Width", "Window.Height"));
    EXPECT_EQ(width, 3840u);

    struct Case {
        const char* name;
        uint32_t width;
        uint32_t height;
        float multiplier;
        int64_t samples;
    };
    const Case cases[] = {
        {"huge width", 100000, 480, 1.0f, 1},          {"huge height", 640, 100000, 1.0f, 1},
        {"16384 square", 16384, 16384, 1.0f, 1},       {"huge multiplier", 320, 240, 100.0f, 1},
        {"multiplier 1e30", 320, 240, 1e30f, 1},       {"huge samples", 640, 480, 1.0f, 1'000'000},
        {"all at once", 8000, 8000, 64.0f, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        uint32_t w = c.width;
        uint32_t h = c.height;
        Budget::FitWindowSize(w, h, 640, 480, "Window.Width", "Window.Height");
        const float multiplier = Budget::MaxMultiplier(w, h, 1, 0.1f, std::min(c.multiplier, 64.0f));
        const uint32_t samples = Budget::FitSamples(w, h, multiplier, c.samples);
        EXPECT_LE(Budget::Bytes(w, h, multiplier, samples), Budget::kBytes);
        EXPECT_GE(samples, 1u);
        // What fits is used, not less: a step more would not fit.
        if (multiplier < std::min(c.multiplier, 64.0f)) {
            EXPECT_GT(Budget::Bytes(w, h, multiplier + 0.01f, 1), Budget::kBytes);
        }
        if (samples < c.samples) {
            EXPECT_GT(Budget::Bytes(w, h, multiplier, samples * 2), Budget::kBytes);
            EXPECT_TRUE(log.Contains("\"gSettings.MSAAValue\" " + std::to_string(c.samples))) << log.Text();
        }
    }
}

class FramebufferBudgetStart : public ContextFixture {
protected:
    void SetUp() override {
        setenv("QNZ_NO_MESSAGE_BOX", "1", 1);
        mServer = std::make_unique<PrivateXServer>("1280x1024x24");
        ASSERT_FALSE(mServer->DisplayName().empty()) << "cannot start Xvfb";
        setenv("DISPLAY", mServer->DisplayName().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    }
    void TearDown() override {
        mWindow.reset();
        ContextFixture::TearDown();
        mServer.reset();
    }

    void Start(int backend, const std::string& window, const std::string& cvars) {
        Platform::Win32WindowStandIn::Reset();
        Platform::DxgiStandIn::Reset();
        Platform::D3D11StandIn::Reset();
        Platform::Win32WindowStandIn::UseVirtualClock(true, 1'000'000'000);
        WriteFileBytes("budget.json", "{\"Window\": {\"Backend\": {\"Id\": " + std::to_string(backend) + "}, " +
                                          window + "}, \"CVars\": {\"gSettings\": {" + cvars + "}}}");
        Vorn::Context* context = MakeSettingsContext("budget", "budget.json");
        mWindow = std::make_shared<Fast::Fast3dWindow>();
        ASSERT_TRUE(context->InitWindow(mWindow));
    }
    // Ends the run as an engine does, then reads the saved file with Python.
    std::string Saved(const std::string& expression) {
        mWindow.reset();
        DestroyAllContexts();
        return RunPython("import json\nf = json.load(open('budget.json'))\nw = f['Window']\n"
                         "g = f.get('CVars', {}).get('gSettings', {})\nprint(" +
                         expression + ")\n");
    }

    std::unique_ptr<PrivateXServer> mServer;
    std::shared_ptr<Fast::Fast3dWindow> mWindow;
};

// Each pair starts within the budget from each file, with one warning naming
// the key that fell back. The window size saved is the one used; the
// multiplier and the samples stay in the file as the user wrote them.
TEST_F(FramebufferBudgetStart, BothPairsFallBackToWhatFits) {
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
         "w['Width'], g['InternalResolution']", "320 100.0"},
        {"multiplier 1e30", small, "\"InternalResolution\": 1e30", "\"gSettings.InternalResolution\" 1e+30",
         "w['Width'], g['InternalResolution']", "320 1e+30"},
        {"huge samples", small, "\"MSAAValue\": 1000000", "\"gSettings.MSAAValue\" 1000000",
         "w['Width'], g['MSAAValue']", "320 1000000"},
    };
    for (const int backend : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (backend == 1 ? " (Direct3D pair)" : " (OpenGL pair)"));
            LogCapture log;
            Start(backend, c.window, c.cvars);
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
            EXPECT_LE(Budget::Bytes(width, height, interpreter->mCurDimensions.internal_mul, interpreter->mMsaaLevel),
                      Budget::kBytes);
            EXPECT_GE(interpreter->mCurDimensions.internal_mul, 1.0f);
            EXPECT_EQ(CountLines(log, c.key), 1) << log.Text();
            EXPECT_EQ(CountLines(log, "[warning]"), 1) << log.Text();
            EXPECT_EQ(Saved(c.saved), std::string(c.expected) + "\n");
        }
    }
}

} // namespace
