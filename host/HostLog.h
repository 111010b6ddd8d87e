#pragma once

#include <string>

// The host log: every line goes to standard output and to the log file, as
// "[hh:mm:ss.mmm] [host] <message>". Errors start their message with "ERROR: ",
// warnings with "warning: ".

// Opens the log file, replacing an older one. When it cannot be opened the log
// goes to standard output only.
bool OpenHostLog(const std::string& path);

// Closes the log file, if open; later lines go to standard output only.
void CloseHostLog();

// Writes one host log line, printf-style. Messages are cut to 2047 characters.
// Safe from any thread: each line is one write and one flush per stream, so
// lines from different threads never mix.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
