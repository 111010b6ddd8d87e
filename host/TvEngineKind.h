#pragma once
#include <cstdint>
using TvEngineKind = int32_t;
