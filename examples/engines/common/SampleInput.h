#pragma once

#include <cstdint>
#include <string>

#include "PlayerState.h"
#include "vorn/n64/Os.h"

namespace Sample {

// What the game makes of the first controller, once a frame: the stick or the
// D-pad walks the player across the play area and into the scene, C-left and
// C-right turn it, and running into an edge of the area rumbles the pad for a
// moment through the controller's rumble pak (the SDK's motor calls). The
// keys, mouse buttons and game controllers that drive the pad are the control
// deck's business (its mappings); the game sees only the pad record.
class SampleInput {
public:
    // Frames a bump into an edge rumbles for: a quarter second.
    static constexpr int32_t kRumbleFrames = 15;

    // Sets up the rumble pak of the first controller. `queue` is the game's
    // controller queue, as the SDK wants one.
    void Init(OSMesgQueue* queue);
    // Moves `player` by one frame of `pad`.
    void Update(const OSContPad& pad, PlayerState& player);
    // Stops a rumble still running (the engine is leaving).
    void Stop();

    bool Rumbling() const { return mRumbleFramesLeft > 0; }
    // The edges the player has run into so far.
    uint32_t Bumps() const { return mBumps; }
    // The last edge run into: "left", "right", "near", "far", or "" for none.
    const char* LastEdge() const { return mLastEdge; }
    // The player's place for a status line: "x 0.25, z -0.10, heading 15 degrees".
    static std::string Describe(const PlayerState& player);

private:
    void StartRumble();

    OSPfs mMotor{};
    bool mHasMotor = false;
    int32_t mRumbleFramesLeft = 0;
    uint32_t mBumps = 0;
    const char* mLastEdge = "";
};

} // namespace Sample
