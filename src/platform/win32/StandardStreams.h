#pragma once

#include <cstddef>
#include <cstdint>

// Writing to standard output and standard error (WriteFile to the standard
// handles) without ever waiting on whoever reads them: a pipe nobody reads,
// a terminal held by Ctrl+S. Every writer of the program's own lines to the
// terminal goes through here.
namespace Platform {

// Writes `length` bytes to descriptor 1 or 2, in pieces of at most PIPE_BUF
// bytes, each only after a poll with no timeout said the stream takes it: a
// full pipe makes the call return false at once instead of blocking. The
// text that cannot be written now is dropped from this stream only (the log
// files keep their own copy) and its lines are counted; the next call that
// finds the stream taking text again first writes one line saying how many
// were not shown ("12 lines not shown here; see tolvane-host.log"). Nothing
// is queued, allocated or formatted by the C library, and no lock is waited
// on for long, so the crash path may call it from a signal handler. The
// stream's file description is never changed (no O_NONBLOCK on a terminal
// shared with the shell). Returns true when the whole text was written.
bool WriteStandardStream(int fd, const char* text, size_t length);

// Where the lines dropped from stream `fd` can still be read, for the line
// that counts them ("tolvane-host.log"); copied, cut to 255 bytes. Without
// one the line says "see the log files". The first call's note stays.
void SetStandardStreamNote(int fd, const char* where);

// Lines dropped from stream `fd` and not yet counted on it.
uint64_t StandardStreamLinesDropped(int fd);

} // namespace Platform
