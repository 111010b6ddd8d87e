#include "fast/GfxHandlers.h"

#include "vorn/fast/Interpreter.h"

// The S2DEX commands that draw: their record pointers are host addresses,
// never segmented.
namespace Fast {

bool gfx_obj_rectangle_handler_s2dex(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    if (gfx->mMarkerOn) {
        return false;
    }
    gfx->Gfxs2dexRecyCopy(reinterpret_cast<const F3DuObjSprite*>((*cmd)->w1));
    return false;
}

bool gfx_bg_1cyc_handler_s2dex(F3DGfx** cmd) {
    GfxCurrent()->Gfxs2dexBg1cyc(reinterpret_cast<const F3DuObjBg*>((*cmd)->w1));
    return false;
}

bool gfx_bg_copy_handler_s2dex(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    if (gfx->mMarkerOn) {
        return false;
    }
    gfx->Gfxs2dexBgCopy(reinterpret_cast<const F3DuObjBg*>((*cmd)->w1));
    return false;
}

} // namespace Fast
