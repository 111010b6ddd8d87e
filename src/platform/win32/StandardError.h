#pragma once

namespace Platform {

// Writes the whole text to standard error with plain write calls, so that a
// signal handler may use it: no allocation, no locks, no stdio buffer. Gives
// up quietly when the stream is closed or full.
void WriteStderr(const char* text);

} // namespace Platform
