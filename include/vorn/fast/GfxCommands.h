#pragma once

#include <cstdint>
#include <stack>
#include <string>

#include "vorn/Export.h"
#include "vorn/fast/F3DGfx.h"

// The command set of the interpreter: its microcode selection, opcode names
// and the directory prefixes display lists push.
namespace Fast {

// Selects the microcode whose table decodes the following commands, for
// every interpreter of the process. The window offers it as SetRendererUCode.
QNZ_API void gfx_set_target_ucode(UcodeHandlers ucode);
// The microcode now selected: 4 (F3DEX2) at load and after every
// Interpreter::Init; a load-microcode command may set any 24-bit number.
QNZ_API UcodeHandlers gfx_get_target_ucode();

// The name of an opcode (read as unsigned) from the first table that has an
// entry for it: extended commands, rasteriser commands, then the selected
// microcode's. With none, logs "Unhandled OP code: 0x{:X}, for loaded ucode: {}"
// (or "..., invalid ucode: {}" above microcode 5) at critical level and
// returns null: a null result tells a command without a handler.
QNZ_API const char* GfxGetOpcodeName(int8_t opcode);

// 1 when the text pointer is plausible (even, 0x10000 to 0xFFFF'FFFF'FFFF)
// and the text starts with "__KVA__", the mark of a resource path in a
// command; else 0. The text is read only when the pointer is plausible.
QNZ_API int gfx_check_image_signature(const char* imgData);

// Pushes onto currentDir the directory part of the path (before its last '/'
// or '\\'; the whole text when it has neither), without the "__KVA__" mark;
// dropped with a line when the folders held would pass kMaxFolderBytes
// (FrameLimits.h).
QNZ_API void gfx_push_current_dir(const char* path);

} // namespace Fast

// Directory prefixes pushed by display lists (G_PUSHCD) during a frame; the
// interpreter empties it at the end of every frame and never reads it. For
// the engines' own path resolution.
QNZ_API extern std::stack<std::string> currentDir;

namespace Fast {

// A command handler: takes the slot holding the position of the innermost
// list (the command to execute) and returns true when it moved the position
// itself (a jump, a branch, a return); otherwise the dispatcher passes the
// command. A handler that consumes further commands as data leaves the slot
// on the last of them.
using GfxHandler = bool (*)(F3DGfx** cmd);

// Executes the command at the top of g_exec_stack and moves on.
QNZ_API void gfx_step();

// Handlers that do nothing (culling is not emulated).
QNZ_API bool gfx_stubbed_command_handler(F3DGfx** cmd);
QNZ_API bool gfx_cull_dl_handler_f3dex2(F3DGfx** cmd);
QNZ_API bool gfx_spnoop_command_handler_f3dex2(F3DGfx** cmd);
// Sets the fog multiplier and offset of the current interpreter to 0; in no table.
QNZ_API bool gfx_load_ucode_handler_f3dex2(F3DGfx** cmd);

// The matrix commands by resource path (G_MTX_KVA_FILEPATH) and by path hash
// (G_MTX_KVA, two commands) with their parameter bits read as F3D or F3DEX2
// stores them, whatever the selected microcode; in no table.
QNZ_API bool gfx_mtx_kva_filepath_handler_custom_f3d(F3DGfx** cmd);
QNZ_API bool gfx_mtx_kva_filepath_handler_custom_f3dex2(F3DGfx** cmd);
QNZ_API bool gfx_mtx_kva_handler_custom_f3d(F3DGfx** cmd);
QNZ_API bool gfx_mtx_kva_handler_custom_f3dex2(F3DGfx** cmd);

} // namespace Fast
