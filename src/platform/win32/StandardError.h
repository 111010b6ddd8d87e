#pragma once

namespace Platform {

// Writes the whole text to standard error with plain write calls, so that a
// signal handler may use it: no allocation, no locks, no stdio buffer. Never
// waits on a full stream: what it does not take now is dropped and counted
// (StandardStreams.h).
void WriteStderr(const char* text);

} // namespace Platform
