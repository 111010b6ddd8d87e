#pragma once

#include <cstddef>
#include <cstdint>

// One controller's pad record as this runtime fills it for osContGetReadData:
// 20 bytes, little-endian, one per port.
typedef struct OSContPad {
    uint32_t button;   // OR of the Nintendo 64 button bits that are pressed
    int8_t stick_x;    // left stick, -85 to 85, right positive
    int8_t stick_y;    // left stick, -85 to 85, up positive
    uint8_t errno_[2]; // always 0
    float gyro_x;
    float gyro_y;
    int8_t right_stick_x;
    int8_t right_stick_y;
    uint8_t pad_[2]; // always 0
} OSContPad;

// The games read this layout byte for byte.
static_assert(sizeof(OSContPad) == 20);
static_assert(offsetof(OSContPad, button) == 0);
static_assert(offsetof(OSContPad, stick_x) == 4);
static_assert(offsetof(OSContPad, stick_y) == 5);
static_assert(offsetof(OSContPad, errno_) == 6);
static_assert(offsetof(OSContPad, gyro_x) == 8);
static_assert(offsetof(OSContPad, gyro_y) == 12);
static_assert(offsetof(OSContPad, right_stick_x) == 16);
static_assert(offsetof(OSContPad, right_stick_y) == 17);
static_assert(offsetof(OSContPad, pad_) == 18);
