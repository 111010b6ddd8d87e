#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fast/GfxCurrent.h"
#include "fast/GfxDispatch.h"
#include "vorn/fast/F3DGfx.h"
#include "vorn/fast/GfxCommands.h"

namespace Vorn {
class IResource;
}

// Every command handler of the opcode tables, by the area that implements it.
namespace Fast {

// Whether an address may hold a text the game wrote: host pointers are even,
// and the lowest and highest addresses are no one's texts. Only then is a
// name read, for a command or for a log line.
bool gfx_text_address_plausible(const void* address);
// The text a command's w1 names, resolved by the current interpreter
// (Interpreter::ResolveText) without a line: the path-named rows' dispatch
// refused anything else with its line already.
inline const char* gfx_text_operand(const F3DGfx& command) {
    return GfxCurrent()->ResolveText(command.w1, nullptr);
}

// Why a resource path a command names gives it nothing: "no open archive
// holds it", "its file does not load" (the loader's line says why), or, when
// `loaded` is a resource of another kind, "it is not a " and `kind`.
std::string gfx_missing_resource_reason(const char* path, bool loaded, const char* kind);

// The resource a command names by path (or by path hash), when it is of the
// type the command takes; null otherwise. A resource of another type skips
// the command with one line, "<command>: <path> loads no <kind>: it is not a
// <kind>" (the texture commands keep their missing-texture line for it);
// a missing one is left to the command's own handling by path, and said in
// one line by hash (gfx_missing_hash). Every command that takes a resource by
// path or hash loads it here. A path's use is charged to the frame's work by
// its length: each use copies and hashes it.
// `otherType`, when given, says whether a resource of another type was refused.
std::shared_ptr<Vorn::IResource> gfx_named_resource(const char* command, const char* path, GfxResource type,
                                                    bool* otherType = nullptr);
std::shared_ptr<Vorn::IResource> gfx_named_resource(const char* command, uint64_t hash, GfxResource type,
                                                    bool* otherType = nullptr);
// The path the open archives give for `hash`, or null. Every command that
// names a resource by hash resolves it here, charged to the frame's work
// (kWorkPerHashResolve).
const char* gfx_path_of_hash(uint64_t hash);
// Says, in one line (once while frames repeat it), that the command's hash
// names no resource: "<command>: the <kind> of the hash 0x... loads nothing:
// <reason>; the command is skipped". `path` is the hash's path when an
// archive lists it.
void gfx_missing_hash(const char* command, uint64_t hash, const char* path, GfxResource type);
// The name of a resource type in lines ("display list", "texture", ...).
const char* gfx_resource_type_name(GfxResource type);

// Flow of execution: calls, branches, ends, markers, directories.
bool gfx_dl_handler_common(F3DGfx** cmd);
bool gfx_end_dl_handler_common(F3DGfx** cmd);
bool gfx_dl_kva_filepath_handler_custom(F3DGfx** cmd);
bool gfx_dl_kva_hash_handler_custom(F3DGfx** cmd);
bool gfx_dl_index_handler(F3DGfx** cmd);
bool gfx_branch_z_kva_handler_f3dex2(F3DGfx** cmd);
bool gfx_noop_handler_f3dex2(F3DGfx** cmd);
bool gfx_marker_handler_kva(F3DGfx** cmd);
bool gfx_pushcd_handler_custom(F3DGfx** cmd);
// The unknown-command handler every empty table slot holds: logs and passes the command.
bool gfx_unknown_command_handler(F3DGfx** cmd);

// Geometry: matrices, vertices, triangles, lights, modes.
bool gfx_mtx_handler_f3d(F3DGfx** cmd);
bool gfx_mtx_handler_f3dex2(F3DGfx** cmd);
bool gfx_mtx_kva_handler_custom(F3DGfx** cmd);
bool gfx_mtx_kva_filepath_handler_custom(F3DGfx** cmd);
bool gfx_pop_mtx_handler_f3d(F3DGfx** cmd);
bool gfx_pop_mtx_handler_f3dex2(F3DGfx** cmd);
bool gfx_movemem_handler_f3d(F3DGfx** cmd);
bool gfx_movemem_handler_f3dex2(F3DGfx** cmd);
bool gfx_movemem_handler_kva(F3DGfx** cmd);
bool gfx_moveword_handler_f3d(F3DGfx** cmd);
bool gfx_moveword_handler_f3dex2(F3DGfx** cmd);
bool gfx_vtx_handler_f3d(F3DGfx** cmd);
bool gfx_vtx_handler_f3dex(F3DGfx** cmd);
bool gfx_vtx_handler_f3dex2(F3DGfx** cmd);
bool gfx_vtx_kva_filepath_handler_custom(F3DGfx** cmd);
bool gfx_vtx_hash_handler_custom(F3DGfx** cmd);
bool gfx_modify_vtx_handler_f3dex2(F3DGfx** cmd);
bool gfx_tri1_handler_f3d(F3DGfx** cmd);
bool gfx_tri1_handler_f3dex(F3DGfx** cmd);
bool gfx_tri1_handler_f3dex2(F3DGfx** cmd);
bool gfx_tri1_kva_handler_f3dex2(F3DGfx** cmd);
bool gfx_tri2_handler_f3dex(F3DGfx** cmd);
bool gfx_quad_handler_f3dex(F3DGfx** cmd);
bool gfx_quad_handler_f3dex2(F3DGfx** cmd);
bool gfx_texture_handler_f3dex2(F3DGfx** cmd);
bool gfx_set_geometry_mode_handler_f3dex(F3DGfx** cmd);
bool gfx_clear_geometry_mode_handler_f3dex(F3DGfx** cmd);
bool gfx_geometry_mode_handler_f3dex2(F3DGfx** cmd);
bool gfx_othermode_l_handler_f3d(F3DGfx** cmd);
bool gfx_othermode_h_handler_f3d(F3DGfx** cmd);
bool gfx_othermode_l_handler_f3dex2(F3DGfx** cmd);
bool gfx_othermode_h_handler_f3dex2(F3DGfx** cmd);
bool gfx_set_prim_depth_handler_rdp(F3DGfx** cmd);
bool gfx_invalidate_tex_cache_handler_f3dex2(F3DGfx** cmd);
bool gfx_push_shader(F3DGfx** cmd);
bool gfx_pop_shader(F3DGfx** cmd);

// Rasteriser: tiles, texture loads, colours, rectangles, framebuffers.
bool gfx_set_timg_handler_rdp(F3DGfx** cmd);
bool gfx_set_timg_kva_hash_handler_custom(F3DGfx** cmd);
bool gfx_set_timg_kva_filepath_handler_custom(F3DGfx** cmd);
bool gfx_set_timg_fb_handler_custom(F3DGfx** cmd);
bool gfx_set_fb_handler_custom(F3DGfx** cmd);
bool gfx_reset_fb_handler_custom(F3DGfx** cmd);
bool gfx_copy_fb_handler_custom(F3DGfx** cmd);
bool gfx_read_fb_handler_custom(F3DGfx** cmd);
bool gfx_register_blended_texture_handler_custom(F3DGfx** cmd);
bool gfx_tex_rect_wide_handler_custom(F3DGfx** cmd);
bool gfx_fill_wide_rect_handler_custom(F3DGfx** cmd);
bool gfx_image_rect_handler_custom(F3DGfx** cmd);
bool gfx_set_grayscale_handler_custom(F3DGfx** cmd);
bool gfx_set_intensity_handler_custom(F3DGfx** cmd);
bool gfx_extra_geometry_mode_handler_custom(F3DGfx** cmd);
bool gfx_load_block_wide_handler_rdp(F3DGfx** cmd);
bool gfx_set_tile_size_interp_handler_rdp(F3DGfx** cmd);
bool gfx_set_interpolation_index_target(F3DGfx** cmd);
bool gfx_set_tile_size_lerp_handler_rdp(F3DGfx** cmd);
bool gfx_tex_rect_and_flip_handler_rdp(F3DGfx** cmd);
bool gfx_set_key_gb_handler_rdp(F3DGfx** cmd);
bool gfx_set_key_r_handler_rdp(F3DGfx** cmd);
bool gfx_set_convert_handler_rdp(F3DGfx** cmd);
bool gfx_SetScissor_handler_rdp(F3DGfx** cmd);
bool gfx_rdp_set_other_mode_rdp(F3DGfx** cmd);
bool gfx_load_tlut_handler_rdp(F3DGfx** cmd);
bool gfx_set_tile_size_handler_rdp(F3DGfx** cmd);
bool gfx_load_block_handler_rdp(F3DGfx** cmd);
bool gfx_load_tile_handler_rdp(F3DGfx** cmd);
bool gfx_set_tile_handler_rdp(F3DGfx** cmd);
bool gfx_fill_rect_handler_rdp(F3DGfx** cmd);
bool gfx_set_fill_color_handler_rdp(F3DGfx** cmd);
bool gfx_set_fog_color_handler_rdp(F3DGfx** cmd);
bool gfx_set_blend_color_handler_rdp(F3DGfx** cmd);
bool gfx_set_prim_color_handler_rdp(F3DGfx** cmd);
bool gfx_set_env_color_handler_rdp(F3DGfx** cmd);
bool gfx_set_combine_handler_rdp(F3DGfx** cmd);
bool gfx_set_z_img_handler_rdp(F3DGfx** cmd);
bool gfx_set_c_img_handler_rdp(F3DGfx** cmd);
bool gfx_obj_rectangle_handler_s2dex(F3DGfx** cmd);
bool gfx_bg_1cyc_handler_s2dex(F3DGfx** cmd);
bool gfx_bg_copy_handler_s2dex(F3DGfx** cmd);

} // namespace Fast
