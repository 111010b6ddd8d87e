#pragma once

// Writes one host log line, "[hh:mm:ss.mmm] [host] <message>", to standard
// output and to tolvane-host.log. printf-style; safe from any thread.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
