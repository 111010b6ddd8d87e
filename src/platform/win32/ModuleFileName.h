#pragma once

#include <cstdint>

// GetModuleFileName of the running program: writes the program file's path
// (UTF-8, not NUL-terminated when it fills the room) into `buffer` and
// returns its length. 0 when the path cannot be read; `size` when the path
// needs the whole room or more, as the Windows call reports a cut name.
namespace Platform {

uint32_t GetModuleFileName(char* buffer, uint32_t size);

} // namespace Platform
