#pragma once

#include <memory>

#include "vorn/Export.h"
#include "vorn/controller/InputTypes.h"

namespace Vorn {

// This frame's wheel directions; QNZ_WHEEL_NONE on an axis that did not move.
struct WheelDirections {
    WheelDirection LeftRight;
    WheelDirection UpDown;
};

// The process-wide mouse-wheel state, shared by both engines: the window's
// wheel motion of the current game frame as directions, and a short buffer
// per axis that keeps a stick deflected for a few frames after the wheel
// stops.
class QNZ_API WheelHandler {
public:
    WheelHandler();
    ~WheelHandler();

    // The one instance, made on the first call (frame thread only).
    static std::shared_ptr<WheelHandler> GetInstance();

    // Reads (and so resets) the active window's wheel motion and recomputes
    // directions and buffers; the control deck calls it once per game frame.
    void Update();
    WheelDirections GetDirections();
    CoordsF GetCoords();
    // This frame's motion towards the direction: 0 or more.
    float GetDirectionValue(WheelDirection direction);
    // The buffered motion towards the direction: 0 to 3.
    float GetBufferedDirectionValue(WheelDirection direction);

    static std::shared_ptr<WheelHandler> mInstance;

private:
    float CalcDirectionValue(CoordsF& coords, WheelDirection direction);
    void UpdateAxisBuffer(float* buf, float input);

    WheelDirections mDirections;
    CoordsF mCoords;
    float mBufferedX;
    float mBufferedY;
};

} // namespace Vorn
