#include "fast/GfxHandlers.h"

#include "fast/GfxCommandDecoder.h"

// Handlers of the rasteriser area that are not built yet: each
// passes its command together with the data commands it spans, so that the
// flow of a list stays right.
namespace Fast {

namespace {

bool PassWithData(F3DGfx** cmd) {
    *cmd += GfxDecode::Describe(*cmd, gfx_get_target_ucode()).span - 1;
    return false;
}

} // namespace

bool gfx_tex_rect_wide_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_fill_wide_rect_handler_custom(F3DGfx** cmd) {
    return PassWithData(cmd);
}
bool gfx_image_rect_handler_custom(F3DGfx** cmd) {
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
