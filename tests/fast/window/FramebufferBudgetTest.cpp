// The framebuffer budget that the window size, the internal resolution
// multiplier and the anti-aliasing samples share, by its figures (whole
// starts of both pairs are in Fast3dWindowSettingsTest).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fast/window/FramebufferBudget.h"
#include "support/LogCapture.h"

namespace {

namespace Budget = Fast::FramebufferBudget;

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

} // namespace
