#pragma once

#include <cstdint>

// One controller's pad record as this runtime fills it for osContGetReadData:
// 20 bytes, one per port.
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

static_assert(sizeof(OSContPad) == 20, "the games read 20-byte pad records");
