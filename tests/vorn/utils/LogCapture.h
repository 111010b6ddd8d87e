#pragma once

// The log capture moved to tests/vorn/support; older tests include it from here.
#include "../support/LogCapture.h"
