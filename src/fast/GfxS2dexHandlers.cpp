#include "fast/GfxHandlers.h"

#include "vorn/fast/Interpreter.h"

// The S2DEX commands that draw. Their record's address is a host pointer or
// a segmented address; one that resolves odd skips the command.
namespace Fast {

namespace {

template <typename Record> const Record* RecordOf(Interpreter& gfx, const F3DGfx& cmd, const char* command) {
    return static_cast<const Record*>(gfx.ResolveAddress(cmd.w1, command));
}

} // namespace

bool gfx_obj_rectangle_handler_s2dex(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    if (gfx->mMarkerOn) {
        return false;
    }
    if (const auto* sprite = RecordOf<F3DuObjSprite>(*gfx, **cmd, "G_OBJ_RECTANGLE")) {
        gfx->Gfxs2dexRecyCopy(sprite);
    }
    return false;
}

bool gfx_bg_1cyc_handler_s2dex(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    if (const auto* bg = RecordOf<F3DuObjBg>(*gfx, **cmd, "G_BG_1CYC")) {
        gfx->Gfxs2dexBg1cyc(bg);
    }
    return false;
}

bool gfx_bg_copy_handler_s2dex(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    if (gfx->mMarkerOn) {
        return false;
    }
    if (const auto* bg = RecordOf<F3DuObjBg>(*gfx, **cmd, "G_BG_COPY")) {
        gfx->Gfxs2dexBgCopy(bg);
    }
    return false;
}

} // namespace Fast
