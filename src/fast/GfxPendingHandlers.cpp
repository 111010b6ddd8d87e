#include "fast/GfxHandlers.h"

#include "fast/GfxCommandDecoder.h"

// Handlers of the geometry and rasteriser areas that are not built yet: each
// passes its command together with the data commands it spans, so that the
// flow of a list stays right.
namespace Fast {

namespace {

bool PassWithData(F3DGfx** cmd) {
    *cmd += GfxDecode::Describe(*cmd, gfx_get_target_ucode()).span - 1;
    return false;
}

} // namespace

bool gfx_mtx_handler_f3d(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_mtx_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_mtx_kva_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_mtx_kva_filepath_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_pop_mtx_handler_f3d(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_pop_mtx_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_movemem_handler_f3d(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_movemem_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_movemem_handler_kva(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_moveword_handler_f3d(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_moveword_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_vtx_handler_f3d(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_vtx_handler_f3dex(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_vtx_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_vtx_kva_filepath_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_vtx_hash_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_modify_vtx_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_tri1_handler_f3d(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_tri1_handler_f3dex(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_tri1_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_tri1_kva_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_tri2_handler_f3dex(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_quad_handler_f3dex(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_quad_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_texture_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_set_geometry_mode_handler_f3dex(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_clear_geometry_mode_handler_f3dex(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_geometry_mode_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_othermode_l_handler_f3d(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_othermode_h_handler_f3d(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_othermode_l_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_othermode_h_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_set_prim_depth_handler_rdp(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_invalidate_tex_cache_handler_f3dex2(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_push_shader(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_pop_shader(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_set_timg_kva_hash_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_set_timg_kva_filepath_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_set_timg_fb_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_set_fb_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_reset_fb_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_copy_fb_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_read_fb_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_register_blended_texture_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_tex_rect_wide_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_fill_wide_rect_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_image_rect_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_extra_geometry_mode_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_load_block_wide_handler_rdp(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_set_tile_size_interp_handler_rdp(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_set_interpolation_index_target(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_set_tile_size_lerp_handler_rdp(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_tex_rect_and_flip_handler_rdp(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_fill_rect_handler_rdp(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_obj_rectangle_handler_s2dex(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_bg_1cyc_handler_s2dex(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_bg_copy_handler_s2dex(F3DGfx** cmd) {
    return PassWithData(cmd);
}

} // namespace Fast
