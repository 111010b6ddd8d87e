#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "fast/kit/InterpreterFixture.h"
#include "fast/kit/SampleScene.h"
#include "vorn/fast/MeteredRenderingAPI.h"

using namespace FastKit;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

} // namespace

TEST(MeteredRenderingAPI, ATrianglesAreaIsItsPixelsInTheViewportClampedToTheTarget) {
    // Vertices are clip positions (x, y, z, w) then a float of the program's;
    // the viewport is 640 x 480 and the target 640 x 480.
    constexpr uint64_t kTarget = 640 * 480;
    struct Row {
        const char* what;
        float v[3][5];
        uint64_t pixels;
    };
    const Row rows[] = {
        {"half the viewport", {{-1, -1, 0, 1, 9}, {1, -1, 0, 1, 9}, {-1, 1, 0, 1, 9}}, kTarget / 2},
        {"the same through w = 2", {{-2, -2, 0, 2, 9}, {2, -2, 0, 2, 9}, {-2, 2, 0, 2, 9}}, kTarget / 2},
        {"a quarter of a pixel's side", {{0, 0, 0, 1, 9}, {0.001f, 0, 0, 1, 9}, {0, 0.001f, 0, 1, 9}}, 0},
        {"far past the viewport", {{-1e6f, -1e6f, 0, 1, 9}, {1e6f, -1e6f, 0, 1, 9}, {-1e6f, 1e6f, 0, 1, 9}}, kTarget},
        {"a vertex at w = 0", {{0, 0, 0, 0, 9}, {0, 0, 0, 1, 9}, {0, 0, 0, 1, 9}}, kTarget},
        {"a vertex behind the eye", {{0, 0, 0, -1, 9}, {0, 0, 0, 1, 9}, {0, 0, 0, 1, 9}}, kTarget},
        {"not a number", {{kNaN, 0, 0, 1, 9}, {0, 0, 0, 1, 9}, {0, 0, 0, 1, 9}}, kTarget},
        {"infinite", {{kInf, 0, 0, 1, 9}, {0, 0, 0, 1, 9}, {0, 1, 0, 1, 9}}, kTarget},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Fast::TriangleArea(&row.v[0][0], 5, 640, 480, kTarget), row.pixels);
    }
    EXPECT_EQ(Fast::ClampedArea(-5, 10, kTarget), 0u);
    EXPECT_EQ(Fast::ClampedArea(10, 20, kTarget), 200u);
    EXPECT_EQ(Fast::ClampedArea(int64_t{1} << 40, int64_t{1} << 40, kTarget), kTarget);
}

TEST(MeteredRenderingAPI, TheBudgetIsASecondOrSixteenTexturedScreensWhenTheyWeighMore) {
    EXPECT_EQ(Fast::ResourceWorkBudget(640, 480), Fast::kMaxResourceWorkPerFrame);
    EXPECT_EQ(Fast::ResourceWorkBudget(1920, 1080), Fast::kMaxResourceWorkPerFrame);
    EXPECT_EQ(Fast::ResourceWorkBudget(3840, 2160), uint64_t{16} * 3840 * 2160 * Fast::kWorkPerTexturedPixel);
    EXPECT_EQ(Fast::ResourceWorkBudget(UINT32_MAX, UINT32_MAX), UINT64_MAX) << "no overflow at the largest sides";
}

class MeteredFrame : public InterpreterFixture {};

TEST_F(MeteredFrame, TheSampleScenesFirstFrameWeighsFarUnderTheBudget) {
    // The first frame builds every program and uploads every texture: the
    // heaviest frame of the scene, which the list-resource budget must pass
    // many times over. The meter and the kit weigh it alike.
    auto scene = BuildSampleScene({.background = true});
    const uint64_t meterBefore = mGfx->mMeteredApi.Work();
    const uint64_t kitBefore = mApi.mWork;
    const uint64_t ownBefore = mGfx->mMeteredApi.ChargedWork();
    Frame(scene->list.data());
    const uint64_t weighed = mGfx->mMeteredApi.Work() - meterBefore;
    RecordProperty("weighed_ps", std::to_string(weighed));
    // The renderer's share; the rest is the interpreter's own (its vertices).
    EXPECT_EQ(weighed - (mGfx->mMeteredApi.ChargedWork() - ownBefore), mApi.mWork - kitBefore);
    EXPECT_GT(weighed, Fast::kWorkPerProgramBuild) << "the frame built programs and drew";
    EXPECT_LT(weighed, Fast::kMaxResourceWorkPerFrame / 20) << weighed << " of " << Fast::kMaxResourceWorkPerFrame;
}
