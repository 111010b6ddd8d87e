#include "vorn/n64/Os.h"

uint8_t __osMaxControllers = 4;
