#pragma once

#include "vorn/Export.h"

// Log exports for engine code. `level` is the logging library's level number:
// 0 trace, 1 debug, 2 info, 3 warning, 4 error, 5 critical, 6 off (logged
// with that name). A record below the default logger's level is dropped; a
// level outside 0 to 6 is ignored.
// `file` and `line` name the caller's source location for the "[file:line]"
// field of the log line. The call keeps its own copy of `file`, so the caller
// may free or reuse it at once; a null `file` logs the line without a location.

// Logs `message` as it stands: it is not a format string, so braces print as
// written.
QNZ_C_API void qnzlog(const char* file, int line, int level, const char* message);

// Formats with printf rules into a private 4096-byte buffer (longer text is
// cut to 4095 characters), then logs it like qnzlog.
QNZ_C_API void qnzprintf(const char* file, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
