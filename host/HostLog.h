#pragma once

#include <sys/types.h>

#include <string>

// The host log: every line goes to standard output and to the log file, as
// "[hh:mm:ss.mmm] [host] <message>". Errors start their message with "ERROR: ",
// warnings with "warning: ".

// Opens the log file for appending, so that runs sharing a folder add their
// lines after each other's (whole lines: each is one write) and a run never
// erases an earlier run's lines. When it cannot be opened (a FIFO or a folder
// at its name, say), one line says so and the log goes to standard output
// only. Opening renames, deletes and truncates nothing: a run turned away
// from a folder in use only appends its lines.
bool OpenHostLog(const std::string& path);

// Once the run holds the program folder (FolderLock.h): a log past
// kHostLogBytesBeforeMovingAside is moved to EarlierHostLogPath, replacing the
// one there, and a new log is opened at its name, so the folder keeps the
// last runs without growing for ever. One line says so.
void MoveOvergrownHostLogAside();

// The size past which a log is moved aside.
inline constexpr off_t kHostLogBytesBeforeMovingAside = 4 * 1024 * 1024;

// Where an overgrown log is moved: "tolvane-host.earlier.log" for
// "tolvane-host.log".
std::string EarlierHostLogPath(const std::string& path);

// Closes the log file, if open; later lines go to standard output only.
void CloseHostLog();

// Writes one host log line, printf-style. Messages are cut to 2047 characters;
// every control byte in them but tab is written as an escape ("\n", "\r",
// "\x1B"), so a path or name holding one cannot forge a line or drive the
// terminal: one call is one line. Safe from any thread: each line is one
// write per stream, so lines from different threads never mix. Standard
// output never holds the caller up: a line it cannot take now (a full pipe
// nobody reads) is left out there, counted, and the count said there once it
// takes lines again; the log file gets every line (StandardStreams.h).
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes one host log line from the crash path, which runs in the crashing
// thread's signal handler, where the thread may hold the allocator's or the
// standard output's lock: built and written with system calls alone, its
// control bytes escaped as LogLine's. Its time is local with the offset from
// UTC that held when the log was opened.
void LogLineFromCrash(const char* message);
