#pragma once

#include <cstddef>
#include <cstdint>

// The S2DEX microcode's background and sprite records as a game lays them
// out in its own memory (native byte order, 64-bit image pointer).
namespace Fast {

// A background: which part of an image is drawn where on screen.
struct F3DuObjBg_t {
    uint16_t imageX; // origin within the image
    uint16_t imageW; // width, 2 fractional bits
    int16_t frameX;  // left edge on screen, in the rectangle command's units
    uint16_t frameW;
    uint16_t imageY;
    uint16_t imageH;
    int16_t frameY;
    uint16_t frameH;
    uint64_t imagePtr;  // host address of the texels, or a resource path text
    uint16_t imageLoad; // not read
    uint8_t imageFmt;   // the tile format codes: 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I
    uint8_t imageSiz;   // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint16_t imagePal;  // only the low byte is used
    uint16_t imageFlip; // 1 mirrors horizontally
};
static_assert(offsetof(F3DuObjBg_t, frameX) == 4);
static_assert(offsetof(F3DuObjBg_t, imageY) == 8);
static_assert(offsetof(F3DuObjBg_t, frameH) == 14);
static_assert(offsetof(F3DuObjBg_t, imagePtr) == 16);
static_assert(offsetof(F3DuObjBg_t, imageFmt) == 26);
static_assert(offsetof(F3DuObjBg_t, imageSiz) == 27);
static_assert(offsetof(F3DuObjBg_t, imagePal) == 28);
static_assert(offsetof(F3DuObjBg_t, imageFlip) == 30);
static_assert(sizeof(F3DuObjBg_t) == 32);

union F3DuObjBg {
    F3DuObjBg_t b;
    uint8_t raw[sizeof(F3DuObjBg_t)];
};

// A sprite: where an image lands on screen and how it is scaled.
struct F3DuObjSprite_t {
    int16_t objX;      // 2 fractional bits
    uint16_t scaleW;   // 10 fractional bits (1024 = 1.0)
    uint16_t imageW;   // 5 fractional bits
    uint16_t paddingX; // not read
    int16_t objY;
    uint16_t scaleH;
    uint16_t imageH;
    uint16_t paddingY; // not read from here on
    uint16_t imageStride;
    uint16_t imageAdrs;
    uint8_t imageFmt;
    uint8_t imageSiz;
    uint8_t imagePal;
    uint8_t imageFlags;
};
static_assert(offsetof(F3DuObjSprite_t, objY) == 8);
static_assert(offsetof(F3DuObjSprite_t, scaleH) == 10);
static_assert(offsetof(F3DuObjSprite_t, imageH) == 12);
static_assert(sizeof(F3DuObjSprite_t) == 24);

union F3DuObjSprite {
    F3DuObjSprite_t s;
    uint8_t raw[sizeof(F3DuObjSprite_t)];
};

} // namespace Fast
