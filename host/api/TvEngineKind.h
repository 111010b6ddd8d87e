#pragma once

#include <stdint.h>

// Names a game engine: 1 kelv, 2 dorr; any other value names none.
typedef int32_t TvEngineKind;
