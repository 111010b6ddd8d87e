#include "fast/GfxDispatch.h"

#include <algorithm>
#include <initializer_list>

#include <spdlog/spdlog.h>

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxCurrent.h"
#include "fast/GfxHandlers.h"
#include "vorn/fast/GfxExecStack.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/fast/FrameLimits.h"
#include "vorn/fast/MeteredRenderingAPI.h"
#include "vorn/fast/resource/DisplayList.h"

namespace Fast {

namespace {

uint32_t gTargetUcode = ucode_f3dex2;

// A row names its command and says what its w1 holds: every row whose w1
// is an address has a handler that resolves it through the interpreter.
struct TableRow {
    uint8_t opcode;
    const char* name;
    GfxHandler handler;
    GfxOperand operand = GfxOperand::Value;
    uint8_t indices = GfxIndex::kNone;
    GfxResource resource = GfxResource::None;
};

constexpr GfxOperand kAddress = GfxOperand::Address;
constexpr GfxOperand kText = GfxOperand::Text;
constexpr GfxOperand kValue = GfxOperand::Value;
constexpr GfxResource kListType = GfxResource::DisplayList;
constexpr GfxResource kVertexType = GfxResource::Vertex;
constexpr GfxResource kMatrixType = GfxResource::Matrix;
constexpr GfxResource kTextureType = GfxResource::Texture;
constexpr GfxResource kLightType = GfxResource::Light;
using namespace GfxIndex;

// Path-named extended commands run only when w1 resolves to a text
// (Interpreter::ResolveText); anything else is passed, with the data command
// of a two-command form, which is no command of its own.
template <GfxHandler Handler> bool PathNamed(F3DGfx** cmd) {
    const char* name = GfxDispatchTable(gTargetUcode)[GfxDecode::Opcode(**cmd)].name;
    if (GfxCurrent()->ResolveText((*cmd)->w1, name) == nullptr) {
        *cmd += GfxDecode::Describe(*cmd, gTargetUcode).span - 1;
        return false;
    }
    return Handler(cmd);
}

bool gfx_load_ucode_dispatch(F3DGfx** cmd) {
    const uint32_t ucode = GfxDecode::LoadUcodeTarget(**cmd);
    // A list from an archive switches for itself and what it calls only:
    // the game's lists after it keep their own microcode.
    if (DisplayList::Holding(*cmd) != nullptr) {
        g_exec_stack.switchUcodeInResource(static_cast<UcodeHandlers>(gTargetUcode));
    }
    gfx_set_target_ucode(static_cast<UcodeHandlers>(ucode));
    if (ucode <= ucode_f3dex2) {
        if (auto gfx = GfxCurrent()) {
            gfx->mRsp->fog_mul = 0;
            gfx->mRsp->fog_offset = 0;
        }
    }
    return false;
}

constexpr TableRow kExtendedRows[] = {
    {Op::G_SETTIMG_KVA_HASH, "G_SETTIMG_KVA_HASH", gfx_set_timg_kva_hash_handler_custom, kValue, kNone, kTextureType},
    {Op::G_SETFB, "G_SETFB", gfx_set_fb_handler_custom, kValue, kFramebuffer},
    {Op::G_RESETFB, "G_RESETFB", gfx_reset_fb_handler_custom},
    {Op::G_SETTIMG_FB, "G_SETTIMG_FB", gfx_set_timg_fb_handler_custom, kValue, kFramebuffer},
    {Op::G_VTX_KVA_FILEPATH, "G_VTX_KVA_FILEPATH", PathNamed<gfx_vtx_kva_filepath_handler_custom>, kText, kVertex,
     kVertexType},
    {Op::G_SETTIMG_KVA_FILEPATH, "G_SETTIMG_KVA_FILEPATH", PathNamed<gfx_set_timg_kva_filepath_handler_custom>, kText,
     kNone, kTextureType},
    {Op::G_TRI1_KVA, "G_TRI1_KVA", gfx_tri1_kva_handler_f3dex2, kValue, kVertex},
    {Op::G_DL_KVA_FILEPATH, "G_DL_KVA_FILEPATH", PathNamed<gfx_dl_kva_filepath_handler_custom>, kText, kNone,
     kListType},
    {Op::G_PUSHCD, "G_PUSHCD", PathNamed<gfx_pushcd_handler_custom>, kText},
    {Op::G_MTX_KVA_FILEPATH, "G_MTX_KVA_FILEPATH", PathNamed<gfx_mtx_kva_filepath_handler_custom>, kText, kMatrix,
     kMatrixType},
    {Op::G_DL_KVA_HASH, "G_DL_KVA_HASH", gfx_dl_kva_hash_handler_custom, GfxOperand::BranchAddress, kNone, kListType},
    {Op::G_VTX_KVA_HASH, "G_VTX_KVA_HASH", gfx_vtx_hash_handler_custom, kAddress, kVertex, kVertexType},
    {Op::G_MARKER, "G_MARKER", gfx_marker_handler_kva},
    {Op::G_INVALTEXCACHE, "G_INVALTEXCACHE", gfx_invalidate_tex_cache_handler_f3dex2},
    {Op::G_BRANCH_Z_KVA, "G_BRANCH_Z_KVA", gfx_branch_z_kva_handler_f3dex2, kValue, kVertex, kListType},
    {Op::G_MTX_KVA, "G_MTX_KVA", gfx_mtx_kva_handler_custom, kValue, kMatrix, kMatrixType},
    {Op::G_TEXRECT_WIDE, "G_TEXRECT_WIDE", gfx_tex_rect_wide_handler_custom, kValue, kTile | kSize},
    {Op::G_FILLWIDERECT, "G_FILLWIDERECT", gfx_fill_wide_rect_handler_custom, kValue, kSize},
    {Op::G_SETGRAYSCALE, "G_SETGRAYSCALE", gfx_set_grayscale_handler_custom},
    {Op::G_EXTRAGEOMETRYMODE, "G_EXTRAGEOMETRYMODE", gfx_extra_geometry_mode_handler_custom},
    {Op::G_COPYFB, "G_COPYFB", gfx_copy_fb_handler_custom, kAddress, kFramebuffer},
    {Op::G_IMAGERECT, "G_IMAGERECT", gfx_image_rect_handler_custom, kValue, kTile | kSize},
    {Op::G_DL_INDEX, "G_DL_INDEX", gfx_dl_index_handler, kAddress, kSegment},
    {Op::G_READFB, "G_READFB", gfx_read_fb_handler_custom, kAddress, kFramebuffer | kSize},
    {Op::G_REGBLENDEDTEX, "G_REGBLENDEDTEX", gfx_register_blended_texture_handler_custom, kText},
    {Op::G_SETINTENSITY, "G_SETINTENSITY", gfx_set_intensity_handler_custom},
    {Op::KVA_G_MOVEMEM_HASH, "KVA_G_MOVEMEM_HASH", gfx_movemem_handler_kva, kValue, kLight, kLightType},
    {Op::G_PUSH_SHADER, "G_PUSH_SHADER", gfx_push_shader, kAddress},
    {Op::G_POP_SHADER, "G_POP_SHADER", gfx_pop_shader},
    {Op::G_LOADBLOCK_WIDE, "G_LOADBLOCK_WIDE", gfx_load_block_wide_handler_rdp, kValue, kTile | kSize},
    {Op::G_VTX_WIDE, "G_VTX_WIDE", gfx_vtx_handler_f3dex2, kAddress, kVertex},
    {Op::G_TRI1_WIDE, "G_TRI1_WIDE", gfx_tri1_handler_f3dex2, kValue, kVertex},
};

constexpr TableRow kRdpRows[] = {
    {Op::G_SETTILESIZE_INTERP, "G_SETTILESIZE_INTERP", gfx_set_tile_size_interp_handler_rdp, kValue, kTile | kSize},
    {Op::G_SETTARGETINTERPINDEX, "G_SETTARGETINTERPINDEX", gfx_set_interpolation_index_target},
    {Op::G_SETTILESIZE_LERP, "G_SETTILESIZE_LERP", gfx_set_tile_size_lerp_handler_rdp, kValue, kTile | kSize},
    {Op::G_TEXRECT, "G_TEXRECT", gfx_tex_rect_and_flip_handler_rdp, kValue, kTile | kSize},
    {Op::G_TEXRECTFLIP, "G_TEXRECTFLIP", gfx_tex_rect_and_flip_handler_rdp, kValue, kTile | kSize},
    {Op::G_RDPLOADSYNC, "G_RDPLOADSYNC", gfx_stubbed_command_handler},
    {Op::G_RDPPIPESYNC, "G_RDPPIPESYNC", gfx_stubbed_command_handler},
    {Op::G_RDPTILESYNC, "G_RDPTILESYNC", gfx_stubbed_command_handler},
    {Op::G_RDPFULLSYNC, "G_RDPFULLSYNC", gfx_stubbed_command_handler},
    {Op::G_SETKEYGB, "G_SETKEYGB", gfx_set_key_gb_handler_rdp},
    {Op::G_SETKEYR, "G_SETKEYR", gfx_set_key_r_handler_rdp},
    {Op::G_SETCONVERT, "G_SETCONVERT", gfx_set_convert_handler_rdp},
    {Op::G_SETSCISSOR, "G_SETSCISSOR", gfx_SetScissor_handler_rdp, kValue, kSize},
    {Op::G_SETPRIMDEPTH, "G_SETPRIMDEPTH", gfx_set_prim_depth_handler_rdp},
    {Op::G_RDPSETOTHERMODE, "G_RDPSETOTHERMODE", gfx_rdp_set_other_mode_rdp},
    {Op::G_LOADTLUT, "G_LOADTLUT", gfx_load_tlut_handler_rdp, kValue, kTile | kSize},
    {Op::G_SETTILESIZE, "G_SETTILESIZE", gfx_set_tile_size_handler_rdp, kValue, kTile | kSize},
    {Op::G_LOADBLOCK, "G_LOADBLOCK", gfx_load_block_handler_rdp, kValue, kTile | kSize},
    {Op::G_LOADTILE, "G_LOADTILE", gfx_load_tile_handler_rdp, kValue, kTile | kSize},
    {Op::G_SETTILE, "G_SETTILE", gfx_set_tile_handler_rdp, kValue, kTile},
    {Op::G_FILLRECT, "G_FILLRECT", gfx_fill_rect_handler_rdp, kValue, kSize},
    {Op::G_SETFILLCOLOR, "G_SETFILLCOLOR", gfx_set_fill_color_handler_rdp},
    {Op::G_SETFOGCOLOR, "G_SETFOGCOLOR", gfx_set_fog_color_handler_rdp},
    {Op::G_SETBLENDCOLOR, "G_SETBLENDCOLOR", gfx_set_blend_color_handler_rdp},
    {Op::G_SETPRIMCOLOR, "G_SETPRIMCOLOR", gfx_set_prim_color_handler_rdp},
    {Op::G_SETENVCOLOR, "G_SETENVCOLOR", gfx_set_env_color_handler_rdp},
    {Op::G_SETCOMBINE, "G_SETCOMBINE", gfx_set_combine_handler_rdp, kValue, kTexture},
    {Op::G_SETTIMG, "G_SETTIMG", gfx_set_timg_handler_rdp, kAddress, kSize},
    {Op::G_SETZIMG, "G_SETZIMG", gfx_set_z_img_handler_rdp, GfxOperand::ComparedAddress},
    {Op::G_SETCIMG, "G_SETCIMG", gfx_set_c_img_handler_rdp, GfxOperand::ComparedAddress, kSize},
};

// F3D and F3DEX share a table but for three slots.
constexpr TableRow kF3DCommonRows[] = {
    {OpF3D::G_SPNOOP, "G_SPNOOP", gfx_stubbed_command_handler},
    {OpF3D::G_MTX, "G_MTX", gfx_mtx_handler_f3d, kAddress, kMatrix},
    {OpF3D::G_MOVEMEM, "G_MOVEMEM", gfx_movemem_handler_f3d, kAddress, kLight},
    {OpF3D::G_DL, "G_DL", gfx_dl_handler_common, kAddress},
    {OpF3D::G_TRI2, "G_TRI2", gfx_tri2_handler_f3dex, kValue, kVertex},
    {OpF3D::G_MODIFYVTX, "G_MODIFYVTX", gfx_modify_vtx_handler_f3dex2, kValue, kVertex},
    {OpF3D::G_RDPHALF_1, "G_RDPHALF_1", gfx_stubbed_command_handler},
    {OpF3D::G_CLEARGEOMETRYMODE, "G_CLEARGEOMETRYMODE", gfx_clear_geometry_mode_handler_f3dex},
    {OpF3D::G_SETGEOMETRYMODE, "G_SETGEOMETRYMODE", gfx_set_geometry_mode_handler_f3dex},
    {OpF3D::G_ENDDL, "G_ENDDL", gfx_end_dl_handler_common},
    {OpF3D::G_SETOTHERMODE_L, "G_SETOTHERMODE_L", gfx_othermode_l_handler_f3d, kValue, kSize},
    {OpF3D::G_SETOTHERMODE_H, "G_SETOTHERMODE_H", gfx_othermode_h_handler_f3d, kValue, kSize},
    {OpF3D::G_TEXTURE, "G_TEXTURE", gfx_texture_handler_f3dex2, kValue, kTile | kTexture},
    {OpF3D::G_MOVEWORD, "G_MOVEWORD", gfx_moveword_handler_f3d, kValue, kLight | kSegment},
    {OpF3D::G_POPMTX, "G_POPMTX", gfx_pop_mtx_handler_f3d, kValue, kMatrix},
    {OpF3D::G_CULLDL, "G_CULLDL", gfx_stubbed_command_handler},
    {OpF3D::G_NOOP, "G_NOOP", gfx_noop_handler_f3dex2, kText},
};
constexpr TableRow kF3DOnlyRows[] = {
    {OpF3D::G_VTX, "G_VTX", gfx_vtx_handler_f3d, kAddress, kVertex},
    {OpF3D::G_TRI1, "G_TRI1", gfx_tri1_handler_f3d, kValue, kVertex},
};
constexpr TableRow kF3DEXOnlyRows[] = {
    {OpF3D::G_VTX, "G_VTX", gfx_vtx_handler_f3dex, kAddress, kVertex},
    {OpF3D::G_QUAD, "G_QUAD", gfx_quad_handler_f3dex, kValue, kVertex},
    {OpF3D::G_TRI1, "G_TRI1", gfx_tri1_handler_f3dex, kValue, kVertex},
};

constexpr TableRow kF3DEX2Rows[] = {
    {OpF3DEX2::G_NOOP, "G_NOOP", gfx_noop_handler_f3dex2, kText},
    {OpF3DEX2::G_VTX, "G_VTX", gfx_vtx_handler_f3dex2, kAddress, kVertex},
    {OpF3DEX2::G_MODIFYVTX, "G_MODIFYVTX", gfx_modify_vtx_handler_f3dex2, kValue, kVertex},
    {OpF3DEX2::G_CULLDL, "G_CULLDL", gfx_stubbed_command_handler},
    {OpF3DEX2::G_TRI1, "G_TRI1", gfx_tri1_handler_f3dex2, kValue, kVertex},
    {OpF3DEX2::G_TRI2, "G_TRI2", gfx_tri2_handler_f3dex, kValue, kVertex},
    {OpF3DEX2::G_QUAD, "G_QUAD", gfx_quad_handler_f3dex2, kValue, kVertex},
    {OpF3DEX2::G_TEXTURE, "G_TEXTURE", gfx_texture_handler_f3dex2, kValue, kTile | kTexture},
    {OpF3DEX2::G_POPMTX, "G_POPMTX", gfx_pop_mtx_handler_f3dex2, kValue, kMatrix},
    {OpF3DEX2::G_GEOMETRYMODE, "G_GEOMETRYMODE", gfx_geometry_mode_handler_f3dex2},
    {OpF3DEX2::G_MTX, "G_MTX", gfx_mtx_handler_f3dex2, kAddress, kMatrix},
    {OpF3DEX2::G_MOVEWORD, "G_MOVEWORD", gfx_moveword_handler_f3dex2, kValue, kLight | kSegment},
    {OpF3DEX2::G_MOVEMEM, "G_MOVEMEM", gfx_movemem_handler_f3dex2, kAddress, kLight},
    {OpF3DEX2::G_DL, "G_DL", gfx_dl_handler_common, kAddress},
    {OpF3DEX2::G_ENDDL, "G_ENDDL", gfx_end_dl_handler_common},
    {OpF3DEX2::G_SPNOOP, "G_SPNOOP", gfx_noop_handler_f3dex2, kText},
    {OpF3DEX2::G_SETOTHERMODE_L, "G_SETOTHERMODE_L", gfx_othermode_l_handler_f3dex2, kValue, kSize},
    {OpF3DEX2::G_SETOTHERMODE_H, "G_SETOTHERMODE_H", gfx_othermode_h_handler_f3dex2, kValue, kSize},
};

constexpr TableRow kS2DEXRows[] = {
    {OpS2DEX::G_OBJ_RECTANGLE, "G_OBJ_RECTANGLE", gfx_obj_rectangle_handler_s2dex, kAddress, kSize},
    {OpS2DEX::G_BG_1CYC, "G_BG_1CYC", gfx_bg_1cyc_handler_s2dex, kAddress, kSize},
    {OpS2DEX::G_BG_COPY, "G_BG_COPY", gfx_bg_copy_handler_s2dex, kAddress, kSize},
    {OpS2DEX::G_OBJ_RENDERMODE, "G_OBJ_RENDERMODE", gfx_stubbed_command_handler},
    {OpS2DEX::G_OBJ_RECTANGLE_R, "G_OBJ_RECTANGLE_R", gfx_stubbed_command_handler},
    {OpS2DEX::G_DL, "G_DL", gfx_dl_handler_common, kAddress},
    {OpS2DEX::G_ENDDL, "G_ENDDL", gfx_end_dl_handler_common},
};

// Without a microcode table the two end-of-list commands still end a list.
constexpr TableRow kInvalidUcodeRows[] = {
    {OpF3D::G_ENDDL, "G_ENDDL", gfx_end_dl_handler_common},
    {OpF3DEX2::G_ENDDL, "G_ENDDL", gfx_end_dl_handler_common},
};

template <size_t N> constexpr void FillEmpty(GfxOpcodeTable& table, const TableRow (&rows)[N]) {
    for (const TableRow& row : rows) {
        if (table[row.opcode].name == nullptr) {
            table[row.opcode] = {row.name, row.handler, row.operand, row.indices, row.resource};
        }
    }
}

// Earlier levels win: extended, rasteriser, then the microcode's rows.
template <size_t... N> constexpr GfxOpcodeTable BuildTable(const TableRow (&... microcodeRows)[N]) {
    GfxOpcodeTable table{};
    for (GfxOpcodeEntry& entry : table) {
        entry = {nullptr, gfx_unknown_command_handler, GfxOperand::Value, kNone, GfxResource::None};
    }
    FillEmpty(table, kExtendedRows);
    FillEmpty(table, kRdpRows);
    (FillEmpty(table, microcodeRows), ...);
    // The dispatcher's own command, nameless in every table.
    table[Op::G_LOAD_UCODE] = {nullptr, gfx_load_ucode_dispatch, GfxOperand::Value, kNone, GfxResource::None};
    return table;
}

constexpr GfxOpcodeTable kF3DTable = BuildTable(kF3DCommonRows, kF3DOnlyRows);
constexpr GfxOpcodeTable kF3DEXTable = BuildTable(kF3DCommonRows, kF3DEXOnlyRows);
constexpr GfxOpcodeTable kF3DEX2Table = BuildTable(kF3DEX2Rows);
constexpr GfxOpcodeTable kS2DEXTable = BuildTable(kS2DEXRows);
constexpr GfxOpcodeTable kInvalidUcodeTable = BuildTable(kInvalidUcodeRows);

// Bounded: the array has one table per microcode number 0 to 5.
constexpr const GfxOpcodeTable* kUcodeTables[ucode_max] = {&kF3DTable,   &kF3DTable,    &kF3DEXTable,
                                                           &kF3DEXTable, &kF3DEX2Table, &kS2DEXTable};

// The table of the selected microcode, chosen once per switch rather than per command.
const GfxOpcodeTable* gActiveTable = &kF3DEX2Table;

void LogUnhandled(uint8_t opcode) {
    if (gTargetUcode >= ucode_max) {
        if (FirstListFault(kListFaultUnknownCommand, opcode)) {
            SPDLOG_CRITICAL("Unhandled OP code: 0x{:X}, invalid ucode: {}", opcode, gTargetUcode);
        }
    } else {
        if (FirstListFault(kListFaultUnknownCommand, opcode)) {
            SPDLOG_CRITICAL("Unhandled OP code: 0x{:X}, for loaded ucode: {}", opcode, gTargetUcode);
        }
    }
}

} // namespace

const GfxOpcodeTable& GfxDispatchTable(uint32_t ucode) {
    return ucode < ucode_max ? *kUcodeTables[ucode] : kInvalidUcodeTable;
}

void gfx_set_target_ucode(UcodeHandlers ucode) {
    gTargetUcode = ucode;
    gActiveTable = &GfxDispatchTable(ucode);
}

UcodeHandlers gfx_get_target_ucode() {
    return static_cast<UcodeHandlers>(gTargetUcode);
}

const char* GfxGetOpcodeName(int8_t opcode) {
    const uint8_t op = static_cast<uint8_t>(opcode);
    const char* name = GfxDispatchTable(gTargetUcode)[op].name;
    if (name == nullptr) {
        LogUnhandled(op);
    }
    return name;
}

bool gfx_unknown_command_handler(F3DGfx** cmd) {
    LogUnhandled(GfxDecode::Opcode(**cmd));
    return false;
}

void gfx_step() {
    // The slot of the list holding this command: a call pushes above it and
    // the deque keeps it in place, so the caller moves past its call.
    F3DGfx*& slot = g_exec_stack.currCmd();
    // A list read from a resource ends with its data: a command at its end,
    // or one whose words would run past it, ends the list instead.
    if (const F3DGfx* end = g_exec_stack.topEnd(); end != nullptr) {
        if (slot >= end || GfxDecode::Describe(slot, gTargetUcode).span > end - slot) {
            if (FirstListFault(kListFaultUnendedList)) {
                SPDLOG_WARN("A display list resource ends without an end command");
            }
            gfx_end_dl_handler_common(&slot);
            return;
        }
    }
    // Commands from archives share a budget a frame, of commands and of the
    // renderer work they hand over, judged by where each lies: past it, every
    // list resource ends at its next command, and the game's own lists run
    // on. A command is charged the work counted from its start to the next
    // command's start, so what it hands the renderer through the commands it
    // calls, or a flush it causes, is its own.
    const bool inResource = DisplayList::Holding(slot) != nullptr;
    if (inResource || g_exec_stack.chargingResourceCommand) {
        const CurrentInterpreter gfx = GfxCurrent();
        // Loads count on the thread that waited for them, this one: what the
        // count grew by during the last step is its command's loads.
        const Vorn::LoadWork loads = Vorn::ThreadLoadWork();
        if (gfx && g_exec_stack.chargingResourceCommand) {
            const Vorn::LoadWork loaded = loads.Since(g_exec_stack.resourceCommandStartLoads);
            gfx->mMeteredApi.ChargeWork(LoadWorkWeight(loaded.Bytes, loaded.XmlElements, loaded.XmlAttributes) +
                                        loaded.ParseWeight());
        }
        g_exec_stack.resourceCommandStartLoads = loads;
        // Triangles wait in the interpreter's batch until a command flushes
        // them. Those a list resource buffered are drawn as it hands over to
        // the game's commands, under its limit and charged to it; the game's
        // are drawn as it hands over to a list resource, charged to the game.
        // Else the game's next command drew a resource's last batch, hundreds
        // of triangles, with no limit, and a list resource's first command
        // cut the game's. The compilation of the program the last batch is
        // drawn with stays the game's, as when its command drew the batch, up
        // to a budget a frame: the sample's pushed program weighs 0.66 s
        // (OpenGL) to 0.89 s (Direct3D) there, by the weights of the densest
        // text, and its first frame would pass the budget.
        uint64_t handedOverProgramWork = 0;
        if (gfx && inResource != g_exec_stack.chargingResourceCommand) {
            const uint64_t programWork = gfx->mMeteredApi.ProgramWork();
            gfx->Flush();
            if (g_exec_stack.chargingResourceCommand) {
                const uint64_t room = g_exec_stack.resourceWorkBudget > g_exec_stack.handedOverProgramWork
                                          ? g_exec_stack.resourceWorkBudget - g_exec_stack.handedOverProgramWork
                                          : 0;
                handedOverProgramWork = std::min(gfx->mMeteredApi.ProgramWork() - programWork, room);
                g_exec_stack.handedOverProgramWork += handedOverProgramWork;
            }
        }
        const uint64_t work = gfx ? gfx->mMeteredApi.Work() : 0;
        if (gfx) {
            g_exec_stack.resourceWorkBudget = ResourceWorkBudget(gfx->mCurDimensions.width, gfx->mCurDimensions.height);
        }
        if (g_exec_stack.chargingResourceCommand && work > g_exec_stack.resourceCommandStartWork &&
            work - g_exec_stack.resourceCommandStartWork > handedOverProgramWork) {
            g_exec_stack.resourceWork += work - g_exec_stack.resourceCommandStartWork - handedOverProgramWork;
        }
        g_exec_stack.resourceCommandStartWork = work;
        g_exec_stack.chargingResourceCommand = inResource;
        // A list resource's command draws at most what is left of the
        // frame's budget, whatever one batch of its triangles weighs.
        if (gfx) {
            const uint64_t left = g_exec_stack.resourceWorkBudget > g_exec_stack.resourceWork
                                      ? g_exec_stack.resourceWorkBudget - g_exec_stack.resourceWork
                                      : 0;
            gfx->mMeteredApi.LimitDraws(!inResource ? UINT64_MAX : work > UINT64_MAX - left ? UINT64_MAX : work + left);
        }
    }
    if (inResource && (++g_exec_stack.resourceCommands > kMaxResourceCommandsPerFrame ||
                       g_exec_stack.resourceWork > g_exec_stack.resourceWorkBudget)) {
        if (FirstListFault(kListFaultTooLong, kMaxResourceCommandsPerFrame)) {
            SPDLOG_ERROR("The frame's display list resources ran {} commands handing the renderer {} ms of work "
                         "(at most {} commands and {} ms a frame, as weighed for a software renderer); their further "
                         "commands in this frame are skipped",
                         g_exec_stack.resourceCommands - 1, g_exec_stack.resourceWork / 1'000'000'000,
                         kMaxResourceCommandsPerFrame, g_exec_stack.resourceWorkBudget / 1'000'000'000);
        }
        gfx_end_dl_handler_common(&slot);
        return;
    }
    const GfxOpcodeEntry& entry = (*gActiveTable)[GfxDecode::Opcode(*slot)];
    g_exec_stack.executing = slot;
    if (!entry.handler(&slot)) {
        slot++;
    }
}

} // namespace Fast
