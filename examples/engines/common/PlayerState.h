#pragma once

namespace Sample {

// Where the player stands in the engine's scene. Input moves it once a frame
// (SampleInput); the scene draws the player there (SampleScene).
struct PlayerState {
    // Across the play area, -1 (left edge) to 1 (right edge); 0 at rest.
    float mX = 0;
    // Into the scene, -1 (nearest) to 1 (farthest); 0 at rest.
    float mZ = 0;
    // The player's heading in radians, 0 facing the camera.
    float mHeading = 0;
};

} // namespace Sample
