#pragma once

#include <stddef.h>

#include "vorn/Export.h"

// The user's files (the engines' settings files) whose last save in this
// process failed; the reason is in the runtime log of the engine that saved.
// Returns how many there are, and copies the `index`th one's path into
// `path` (cut to `size` - 1 bytes, always terminated) when index is below
// that count and `path` is not null.
QNZ_C_API int UnsavedUserFile(int index, char* path, size_t size);
