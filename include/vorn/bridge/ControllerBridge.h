#pragma once

#include <cstdint>

#include "vorn/Export.h"

// Raise and remove an engine's own game-input blocker on the active
// context's control deck; while any blocker is present the pads stay zero.
// Blocks are not counted: one unblock undoes any number of blocks of an id.
// The runtime's own blockers are 14122 (window without focus) and 95237929
// (input editor waiting for an input). Without an active deck they do
// nothing.
QNZ_C_API void ControllerBlockGameInput(uint16_t inputBlockId);
QNZ_C_API void ControllerUnblockGameInput(uint16_t inputBlockId);
