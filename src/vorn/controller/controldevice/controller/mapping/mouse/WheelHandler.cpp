/*
 * Turns raw mouse wheel motion into directions and into a short-lived buffer that the wheel
 * mappings share. Update has to run first in each frame: it fetches the motion, feeds the buffers
 * and sets the directions, and the getters then report that state until the next call. Button
 * mappings use the directions, stick mappings the buffered values.
 */
#include "vorn/controller/controldevice/controller/mapping/mouse/WheelHandler.h"

#include <cmath>

#include "vorn/ActiveContext.h"

namespace Vorn {

namespace {

// The largest motion a buffer holds; it then decays by one per idle frame.
constexpr float kBufferLimit = 3.0f;

} // namespace

std::shared_ptr<WheelHandler> WheelHandler::mInstance;

WheelHandler::WheelHandler()
    : mDirections{QNZ_WHEEL_NONE, QNZ_WHEEL_NONE}, mCoords{0.0f, 0.0f}, mBufferedX(0.0f), mBufferedY(0.0f) {}

WheelHandler::~WheelHandler() = default;

// Created on first use and then kept, so all mappings see the same motion.
std::shared_ptr<WheelHandler> WheelHandler::GetInstance() {
    if (!mInstance) {
        mInstance = std::make_shared<WheelHandler>();
    }
    return mInstance;
}

void WheelHandler::Update() {
    mCoords = TakeActiveMouseWheel();

    UpdateAxisBuffer(&mBufferedX, mCoords.x);
    UpdateAxisBuffer(&mBufferedY, mCoords.y);

    // Cleared first because an axis without motion matches neither test below and would otherwise
    // keep its old direction. Motion of x = -2 and y = 0 gives left and none.
    mDirections.LeftRight = QNZ_WHEEL_NONE;
    mDirections.UpDown = QNZ_WHEEL_NONE;
    if (mCoords.x < 0) {
        mDirections.LeftRight = QNZ_WHEEL_LEFT;
    } else if (mCoords.x > 0) {
        mDirections.LeftRight = QNZ_WHEEL_RIGHT;
    }
    if (mCoords.y < 0) {
        mDirections.UpDown = QNZ_WHEEL_DOWN;
    } else if (mCoords.y > 0) {
        mDirections.UpDown = QNZ_WHEEL_UP;
    }
}

WheelDirections WheelHandler::GetDirections() {
    return mDirections;
}

CoordsF WheelHandler::GetCoords() {
    return mCoords;
}

float WheelHandler::GetDirectionValue(WheelDirection direction) {
    return CalcDirectionValue(mCoords, direction);
}

float WheelHandler::GetBufferedDirectionValue(WheelDirection direction) {
    CoordsF buffered{mBufferedX, mBufferedY};
    return CalcDirectionValue(buffered, direction);
}

// Returns the motion toward direction as a positive amount, or 0 if it went the other way: y = -2
// gives 2 for down and 0 for up.
float WheelHandler::CalcDirectionValue(CoordsF& coords, WheelDirection direction) {
    switch (direction) {
    case QNZ_WHEEL_LEFT:
        return coords.x < 0 ? -coords.x : 0.0f;
    case QNZ_WHEEL_RIGHT:
        return coords.x > 0 ? coords.x : 0.0f;
    case QNZ_WHEEL_UP:
        return coords.y > 0 ? coords.y : 0.0f;
    case QNZ_WHEEL_DOWN:
        return coords.y < 0 ? -coords.y : 0.0f;
    default:
        return 0.0f;
    }
}

// Motion adds up to the limit, and idle updates wear it down toward 0. Two motions of 2 make 4,
// cut to 3. Opposite motion is subtracted, so 3 followed by -1 leaves 2, still in the old
// direction.
void WheelHandler::UpdateAxisBuffer(float* buf, float input) {
    // A not-a-number motion counts as motion; it leaves the buffer at
    // not-a-number, which compares as no deflection.
    if (input != 0.0f) {
        *buf += input;
        if (std::fabs(*buf) > kBufferLimit) {
            *buf = std::copysign(kBufferLimit, *buf);
        }
    } else if (*buf != 0.0f) {
        // The last step goes straight to 0. Taking a full 1 from 0.4 would give -0.6 and read as
        // motion the other way.
        if (std::fabs(*buf) <= 1.0f) {
            *buf = 0.0f;
        } else {
            *buf -= std::copysign(1.0f, *buf);
        }
    }
}

} // namespace Vorn
