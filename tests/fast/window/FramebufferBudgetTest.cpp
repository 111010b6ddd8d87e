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
    // 3840x2160 at multiplier 2: 132.7 MB of window and 33.2 million game
    // pixels of 16 bytes with one sample, 44 with 4; 8 fall back to 4.
    EXPECT_EQ(Budget::Bytes(3840, 2160, 2.0f, 1), 132'710'400u + 33'177'600u * 16u);
    EXPECT_EQ(Budget::Bytes(3840, 2160, 2.0f, 4), 132'710'400u + 33'177'600u * 44u);
    EXPECT_GE(Budget::MaxMultiplier(3840, 2160, 1, 0.1f, 64.0f), 2.0f);
    EXPECT_EQ(Budget::FitSamples(3840, 2160, 7680, 4320, 4), 4u);
    {
        LogCapture log;
        EXPECT_EQ(Budget::FitSamples(3840, 2160, 7680, 4320, 8), 4u);
        EXPECT_TRUE(log.Contains("[warning] \"gSettings.MSAAValue\" 8 asks for more")) << log.Text();
    }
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
        const uint32_t samples =
            Budget::FitSamples(w, h, Budget::ScaledSide(w, multiplier), Budget::ScaledSide(h, multiplier), c.samples);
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

// An image asked for directly (the advanced resolution) shrinks to the
// largest of its shape that fits, and one that fits stays.
TEST(FramebufferBudget, ShrinksAnImageAskedForDirectlyToWhatFits) {
    struct Case {
        uint32_t window[2];
        uint32_t image[2];
        uint32_t samples;
    };
    const Case cases[] = {
        {{640, 480}, {7680, 4320}, 8},    {{640, 480}, {8096, 4320}, 1}, {{320, 240}, {100000, 100000}, 1},
        {{16384, 6000}, {8096, 4320}, 4}, {{640, 480}, {1280, 720}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.image[0]) + "x" + std::to_string(c.image[1]) + " samples " +
                     std::to_string(c.samples));
        uint32_t width = c.image[0];
        uint32_t height = c.image[1];
        const bool kept = Budget::FitImage(c.window[0], c.window[1], width, height, c.samples);
        EXPECT_LE(Budget::ImageBytes(c.window[0], c.window[1], width, height, c.samples), Budget::kBytes);
        EXPECT_EQ(kept, width == c.image[0] && height == c.image[1]);
        if (!kept) {
            // The same shape, and a pixel more on each side would not fit.
            EXPECT_NEAR(static_cast<double>(width) / height, static_cast<double>(c.image[0]) / c.image[1], 0.01);
            EXPECT_GT(Budget::ImageBytes(c.window[0], c.window[1], width + 2, height + 2, c.samples), Budget::kBytes);
        }
    }
}

} // namespace
