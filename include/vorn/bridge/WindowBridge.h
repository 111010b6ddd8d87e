#pragma once

#include <cstdint>

#include "vorn/Export.h"

// The engines' queries of the game window and its renderer, on the window of
// the active context at the moment of the call (after an engine switch, the
// newly active one's). Call them on the frame thread. Without an active
// context or window they answer 0 or false and change nothing.

// Client size in pixels.
QNZ_C_API uint32_t WindowGetWidth(void);
QNZ_C_API uint32_t WindowGetHeight(void);
// Position on the desktop.
QNZ_C_API int32_t WindowGetPosX(void);
QNZ_C_API int32_t WindowGetPosY(void);
// The window's shape, width / height (a height of 0 counts as 1); not the
// renderer's aspect ratio.
QNZ_C_API float WindowGetAspectRatio(void);
QNZ_C_API bool WindowIsFullscreen(void);
// False once the window was closed (or never opened).
QNZ_C_API bool WindowIsRunning(void);

// Queues a screen point for the renderer's next depth read-back; nothing when
// the window is not the runtime's own.
QNZ_C_API void GfxGetPixelDepthPrepare(float x, float y);
// The depth value at a screen point, read back at once with every queued
// point when it was not read in this frame yet; 0 when the window is not the
// runtime's own.
QNZ_C_API uint16_t GfxGetPixelDepth(float x, float y);
// The native resolution the display lists are written for (320 x 240 until
// changed); the window size is not touched.
QNZ_C_API void GfxSetNativeDimensions(uint32_t width, uint32_t height);
