#include "SampleInput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Sample {

namespace {

// The SDK's motor flags; osMotorStart and osMotorStop are these two calls.
constexpr int32_t kMotorStop = 0;
constexpr int32_t kMotorStart = 1;
constexpr int32_t kFirstPort = 0;

constexpr uint32_t kButtonDUp = 0x0800;
constexpr uint32_t kButtonDDown = 0x0400;
constexpr uint32_t kButtonDLeft = 0x0200;
constexpr uint32_t kButtonDRight = 0x0100;
constexpr uint32_t kButtonCLeft = 0x0002;
constexpr uint32_t kButtonCRight = 0x0001;

// The stick's reach: the edge of its octagonal gate.
constexpr float kStickReach = 85.0f;
// At full tilt the player crosses from the middle to an edge in one second.
constexpr float kSpeed = 1.0f / 60.0f;
// A C button held turns the player once around in two seconds.
constexpr float kTurnRate = 3.14159265f / 60.0f;
constexpr float kFullTurn = 2.0f * 3.14159265f;

// One axis of the walk: the stick's share, or the D-pad's full step when the
// stick is at rest.
float Axis(int8_t stick, bool less, bool more) {
    if (stick != 0) {
        return std::clamp(static_cast<float>(stick) / kStickReach, -1.0f, 1.0f);
    }
    return (more ? 1.0f : 0.0f) - (less ? 1.0f : 0.0f);
}

// Moves one coordinate and keeps it in the play area; the edge it ran into
// this frame, or null.
const char* Walk(float& at, float step, const char* lowEdge, const char* highEdge) {
    const float was = at;
    at = std::clamp(at + step * kSpeed, -1.0f, 1.0f);
    if (step > 0 && at == 1.0f && was < 1.0f) {
        return highEdge;
    }
    if (step < 0 && at == -1.0f && was > -1.0f) {
        return lowEdge;
    }
    return nullptr;
}

} // namespace

void SampleInput::Init(OSMesgQueue* queue) {
    mHasMotor = osMotorInit(queue, &mMotor, kFirstPort) == 0;
}

void SampleInput::Update(const OSContPad& pad, PlayerState& player) {
    const uint32_t buttons = pad.button;
    const float across = Axis(pad.stick_x, (buttons & kButtonDLeft) != 0, (buttons & kButtonDRight) != 0);
    // Up on the stick walks into the scene, away from the camera.
    const float into = Axis(pad.stick_y, (buttons & kButtonDDown) != 0, (buttons & kButtonDUp) != 0);
    const char* edgeX = Walk(player.mX, across, "left", "right");
    const char* edgeZ = Walk(player.mZ, into, "near", "far");

    const float turn = ((buttons & kButtonCRight) != 0 ? 1.0f : 0.0f) - ((buttons & kButtonCLeft) != 0 ? 1.0f : 0.0f);
    if (turn != 0) {
        // Kept within one turn, whatever heading the player was placed at.
        float heading = std::fmod(player.mHeading + turn * kTurnRate, kFullTurn);
        player.mHeading = heading < 0 ? heading + kFullTurn : heading;
    }

    if (edgeX != nullptr || edgeZ != nullptr) {
        mLastEdge = edgeX != nullptr ? edgeX : edgeZ;
        mBumps++;
        StartRumble();
    } else if (mRumbleFramesLeft > 0 && --mRumbleFramesLeft == 0 && mHasMotor) {
        __osMotorAccess(&mMotor, kMotorStop);
    }
}

void SampleInput::StartRumble() {
    // A bump while the pad still rumbles only makes the rumble last longer.
    if (mRumbleFramesLeft == 0 && mHasMotor) {
        __osMotorAccess(&mMotor, kMotorStart);
    }
    mRumbleFramesLeft = kRumbleFrames;
}

void SampleInput::Stop() {
    if (mRumbleFramesLeft > 0 && mHasMotor) {
        __osMotorAccess(&mMotor, kMotorStop);
    }
    mRumbleFramesLeft = 0;
}

std::string SampleInput::Describe(const PlayerState& player) {
    char text[96];
    std::snprintf(text, sizeof(text), "x %.2f, z %.2f, heading %.0f degrees", static_cast<double>(player.mX),
                  static_cast<double>(player.mZ), static_cast<double>(player.mHeading) * 180.0 / 3.14159265);
    return text;
}

} // namespace Sample
