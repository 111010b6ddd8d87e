#pragma once

#include <cstddef>

// The crash path's escape of text from outside (module and source paths,
// symbol names, an exception's message): every control byte other than tab
// (0x00-0x1F, 0x7F) is written as "\n", "\r" or "\xNN" ("\x1B"), as the log
// lines write them, so that a name holding a line break or a terminal escape
// can neither forge a line of the report nor drive the terminal. Fixed
// buffers only: it runs in the crashing thread's signal handler.
namespace Platform {

// How line breaks fare: a name's are escaped; a report's own, which separate
// its lines, stay.
enum class LineBreaks { kEscape, kKeep };

// Puts `text` (`size` bytes) into `into` from `length` on, short of `room`
// (one byte is always left for the NUL written after the text). An escape
// that no longer fits is left out whole. Returns the new length; `*used`
// (when given) is the number of bytes of `text` taken.
size_t AppendEscaped(char* into, size_t length, size_t room, const char* text, size_t size, LineBreaks breaks,
                     size_t* used = nullptr);

} // namespace Platform
