#pragma once

#include <string>

// Pipes as a terminal nobody reads: filled until they take no more, and
// emptied of what they hold without waiting.

// Fills the pipe whose write end is `fd` until it takes no more, in lines
// of 4,095 "x".
void FillPipe(int fd);

// Everything the pipe whose read end is `fd` holds now.
std::string DrainPipe(int fd);
