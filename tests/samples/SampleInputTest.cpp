// The sample engines' walk: what a frame of the first pad does to the player,
// and when the rumble pak is started and stopped. Run without a runtime
// context, so the rumble pak is missing and only the countdown is seen.
#include <gtest/gtest.h>

#include <cmath>

#include "SampleInput.h"

namespace {

OSContPad Pad(uint32_t buttons, int8_t x = 0, int8_t y = 0) {
    OSContPad pad{};
    pad.button = buttons;
    pad.stick_x = x;
    pad.stick_y = y;
    return pad;
}

constexpr uint32_t kDUp = 0x0800, kDLeft = 0x0200, kDRight = 0x0100, kCLeft = 0x0002, kCRight = 0x0001;

TEST(InputSampleWalk, OneFrameOfThePad) {
    struct Case {
        const char* mName;
        OSContPad mPad;
        float mX, mZ, mHeading;
    };
    constexpr float kStep = 1.0f / 60.0f;
    constexpr float kTurn = 3.14159265f / 60.0f;
    const Case cases[] = {
        {"at rest", Pad(0), 0, 0, 0},
        {"stick full right", Pad(0, 85), kStep, 0, 0},
        {"stick half left", Pad(0, -42), -kStep * 42 / 85, 0, 0},
        {"stick up walks in", Pad(0, 0, 85), 0, kStep, 0},
        {"stick past its gate", Pad(0, 127, -128), kStep, -kStep, 0},
        {"D-right", Pad(kDRight), kStep, 0, 0},
        {"D-up and D-left", Pad(kDUp | kDLeft), -kStep, kStep, 0},
        {"D-left and D-right cancel", Pad(kDLeft | kDRight), 0, 0, 0},
        {"the stick wins over the D-pad", Pad(kDLeft, 85), kStep, 0, 0},
        {"C-right turns", Pad(kCRight), 0, 0, kTurn},
        {"C-left turns back, within a full turn", Pad(kCLeft), 0, 0, 2 * 3.14159265f - kTurn},
        {"both C buttons cancel", Pad(kCLeft | kCRight), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Sample::SampleInput input;
        input.Init(nullptr);
        Sample::PlayerState player;
        input.Update(c.mPad, player);
        EXPECT_NEAR(player.mX, c.mX, 1e-6);
        EXPECT_NEAR(player.mZ, c.mZ, 1e-6);
        EXPECT_NEAR(player.mHeading, c.mHeading, 1e-5);
        EXPECT_EQ(input.Bumps(), 0u);
    }
}

// Held against an edge the player stays there and bumps once; the rumble
// lasts its frames from the bump, and a second bump starts it afresh.
TEST(InputSampleWalk, AnEdgeStopsThePlayerAndRumblesOnce) {
    Sample::SampleInput input;
    input.Init(nullptr);
    Sample::PlayerState player;
    int frames = 0;
    while (input.Bumps() == 0 && frames < 1000) {
        input.Update(Pad(kDRight), player);
        frames++;
    }
    // One second from the middle to the edge; sixty float steps may fall
    // short of 1 by a rounding, which the next frame's clamp makes up.
    EXPECT_GE(frames, 60);
    EXPECT_LE(frames, 61);
    EXPECT_EQ(player.mX, 1.0f);
    EXPECT_STREQ(input.LastEdge(), "right");
    for (int i = 0; i < 100; i++) {
        input.Update(Pad(kDRight), player);
        EXPECT_EQ(input.Rumbling(), i < Sample::SampleInput::kRumbleFrames - 1) << "frame " << i << " after the bump";
    }
    EXPECT_EQ(player.mX, 1.0f);
    EXPECT_EQ(input.Bumps(), 1u) << "pushing on against the edge is not a new bump";

    // Away from the edge and back: a new bump, a new rumble.
    input.Update(Pad(kDLeft), player);
    input.Update(Pad(kDRight), player);
    EXPECT_EQ(input.Bumps(), 2u);
    EXPECT_TRUE(input.Rumbling());
    input.Stop();
    EXPECT_FALSE(input.Rumbling());

    // The near edge, with the stick.
    Sample::PlayerState other;
    other.mZ = -1.0f + 0.5f / 60.0f;
    input.Update(Pad(0, 0, -85), other);
    EXPECT_EQ(other.mZ, -1.0f);
    EXPECT_STREQ(input.LastEdge(), "near");
    EXPECT_EQ(Sample::SampleInput::Describe(player), "x 1.00, z 0.00, heading 0 degrees");

    // A player placed at a heading outside one turn comes back within it.
    for (const float placed : {-1.0f, -7.0f, 20.0f}) {
        Sample::PlayerState turned;
        turned.mHeading = placed;
        input.Update(Pad(kCRight), turned);
        EXPECT_GE(turned.mHeading, 0.0f) << placed;
        EXPECT_LT(turned.mHeading, 2 * 3.14159265f) << placed;
    }
}

} // namespace
