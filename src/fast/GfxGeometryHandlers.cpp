/*
 * Each handler turns one display-list command into calls on the interpreter that GfxCurrent
 * returns, which holds all the state. It reads w0 and w1 mostly through the pure decoders of
 * GfxDecode and leaves the command pointer where it was. Handlers whose microcodes differ only in
 * bit layout meet in the shared helpers, which test vertex numbers and destinations before
 * anything is drawn or loaded.
 */
#include "fast/GfxHandlers.h"

#include <spdlog/spdlog.h>

#include "fast/GfxCommandDecoder.h"
#include "fast/GfxGeometryDecode.h"
#include "fast/TrianglePair.h"
#include "vorn/fast/Interpreter.h"

// The geometry commands of F3D, F3DEX and F3DEX2: matrices, vertices,
// triangles, modes, move word and move memory. Each decodes its microcode's
// fields and calls the interpreter's geometry state.
namespace Fast {

namespace {

// The data a command's w1 addresses; null when it names none.
const void* GeometryData(Interpreter& gfx, uint64_t address, const char* command) {
    return gfx.ResolveAddress(address, command);
}

// The decoders return whatever the bits hold, 0 to 127 from a doubled field and up to 255 from
// whole bytes, so the bound is tested here; one number out of range drops the whole triangle.
void DrawTriangle(Interpreter& gfx, const GfxDecode::Triangle& tri) {
    if (!GfxDecode::InVertexTable(tri)) {
        SPDLOG_DEBUG("Triangle ({}, {}, {}) names a vertex past the loaded vertices; not drawn", tri[0], tri[1],
                     tri[2]);
        return;
    }
    gfx.GfxSpTri1(tri[0], tri[1], tri[2], false);
}

// The pair call is used only when both triangles pass the check. Otherwise each goes through
// DrawTriangle alone, so a bad one is dropped and logged while the other is still drawn.
void DrawTriangles(Interpreter& gfx, const std::array<GfxDecode::Triangle, 2>& tris) {
    if (GfxDecode::InVertexTable(tris[0]) && GfxDecode::InVertexTable(tris[1])) {
        DrawTrianglePair(gfx, tris[0].data(), tris[1].data(), false);
        return;
    }
    DrawTriangle(gfx, tris[0]);
    DrawTriangle(gfx, tris[1]);
}

void LoadVertices(Interpreter& gfx, const GfxDecode::VertexLoad& load, uint64_t address) {
    // A destination below the table (an F3DEX2 end smaller than its count) loads nothing.
    if (load.dest < 0) {
        return;
    }
    // The cast needs the sign test above: a dest of -2 would become a huge unsigned index. An
    // address that resolves to null is passed on, not stopped here as LoadMatrix does.
    gfx.GfxSpVertex(load.count, static_cast<uint64_t>(load.dest),
                    static_cast<const F3DVtx*>(GeometryData(gfx, address, "G_VTX")));
}

void LoadMatrix(Interpreter& gfx, uint8_t parameters, uint64_t address) {
    if (const void* matrix = GeometryData(gfx, address, "G_MTX")) {
        gfx.GfxSpMatrix(parameters, static_cast<const MtxS*>(matrix));
    }
}

void ApplyOtherModeField(const GfxDecode::OtherModeField& field) {
    GfxCurrent()->GfxSpSetOtherMode(field.shift, field.length, field.data);
}

} // namespace

bool gfx_mtx_handler_f3dex2(F3DGfx** cmd) {
    LoadMatrix(*GfxCurrent(), GfxDecode::MtxParamsF3dex2(**cmd), (*cmd)->w1);
    return false;
}

bool gfx_mtx_handler_f3d(F3DGfx** cmd) {
    LoadMatrix(*GfxCurrent(), GfxDecode::MtxParamsF3d(**cmd), (*cmd)->w1);
    return false;
}

bool gfx_pop_mtx_handler_f3dex2(F3DGfx** cmd) {
    GfxCurrent()->GfxSpPopMatrix(GfxDecode::PopCountF3dex2(**cmd));
    return false;
}

bool gfx_pop_mtx_handler_f3d(F3DGfx** /*cmd*/) {
    GfxCurrent()->GfxSpPopMatrix(1);
    return false;
}

// The word stores the end, not the start: a count of 4 and an end of 6 give dest 2, so entries 2
// to 5 are filled.
bool gfx_vtx_handler_f3dex2(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    LoadVertices(*gfx, GfxDecode::VtxF3dex2(**cmd), (*cmd)->w1);
    return false;
}

bool gfx_vtx_handler_f3dex(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    LoadVertices(*gfx, GfxDecode::VtxF3dex(**cmd), (*cmd)->w1);
    return false;
}

// Starting the count at bit 4 divides the low half of w0 by 16: 0x0040 means 4 vertices. The four
// destination bits reach entry 15 at most.
bool gfx_vtx_handler_f3d(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    LoadVertices(*gfx, GfxDecode::VtxF3d(**cmd), (*cmd)->w1);
    return false;
}

bool gfx_modify_vtx_handler_f3dex2(F3DGfx** cmd) {
    const F3DGfx& c = **cmd;
    GfxCurrent()->GfxSpModifyVertex(GfxDecode::ModifyVertexIndex(c), static_cast<uint8_t>(c.w0 >> 16),
                                    static_cast<uint32_t>(c.w1));
    return false;
}

bool gfx_tri1_handler_f3dex2(F3DGfx** cmd) {
    DrawTriangle(*GfxCurrent(), GfxDecode::Tri1F3dex2(**cmd));
    return false;
}

bool gfx_tri1_handler_f3dex(F3DGfx** cmd) {
    DrawTriangle(*GfxCurrent(), GfxDecode::Tri1F3dex(**cmd));
    return false;
}

bool gfx_tri1_handler_f3d(F3DGfx** cmd) {
    DrawTriangle(*GfxCurrent(), GfxDecode::Tri1F3d(**cmd));
    return false;
}

bool gfx_tri1_kva_handler_f3dex2(F3DGfx** cmd) {
    DrawTriangle(*GfxCurrent(), GfxDecode::Tri1Kva(**cmd));
    return false;
}

bool gfx_tri2_handler_f3dex(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    DrawTriangles(*gfx, GfxDecode::Tri2(**cmd));
    return false;
}

bool gfx_quad_handler_f3dex2(F3DGfx** cmd) {
    return gfx_tri2_handler_f3dex(cmd);
}

// A w1 of 0x06000204 holds vertices 3, 0, 1 and 2 from the top byte down, giving the triangles (0,
// 1, 2) and (0, 2, 3).
bool gfx_quad_handler_f3dex(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    DrawTriangles(*gfx, GfxDecode::QuadF3dex(**cmd));
    return false;
}

bool gfx_geometry_mode_handler_f3dex2(F3DGfx** cmd) {
    const F3DGfx& c = **cmd;
    // Bits 0-23 of w0 are the bits kept; bits 24-31 of the mode never are.
    const uint32_t keep = GfxDecode::Field(c.w0, 0, 23);
    // The first argument is the bits to clear, so the kept bits are inverted: a keep of 0xFFFDFF
    // clears 0x200 along with 0xFF000000. The second is the bits to set.
    GfxCurrent()->GfxSpGeometryMode(~keep, static_cast<uint32_t>(c.w1));
    return false;
}

bool gfx_set_geometry_mode_handler_f3dex(F3DGfx** cmd) {
    GfxCurrent()->GfxSpGeometryMode(0, static_cast<uint32_t>((*cmd)->w1));
    return false;
}

bool gfx_clear_geometry_mode_handler_f3dex(F3DGfx** cmd) {
    GfxCurrent()->GfxSpGeometryMode(static_cast<uint32_t>((*cmd)->w1), 0);
    return false;
}

bool gfx_othermode_l_handler_f3dex2(F3DGfx** cmd) {
    ApplyOtherModeField(GfxDecode::OtherModeLF3dex2(**cmd));
    return false;
}

// F3DEX2 stores the length minus one and counts the position from the top: 10 and 1 give shift 63
// - 10 - 1 = 52 and length 2. The F3D form of the same field stores 20 and 2, and 20 + 32 is again
// 52.
bool gfx_othermode_h_handler_f3dex2(F3DGfx** cmd) {
    ApplyOtherModeField(GfxDecode::OtherModeHF3dex2(**cmd));
    return false;
}

bool gfx_othermode_l_handler_f3d(F3DGfx** cmd) {
    ApplyOtherModeField(GfxDecode::OtherModeLF3d(**cmd));
    return false;
}

bool gfx_othermode_h_handler_f3d(F3DGfx** cmd) {
    ApplyOtherModeField(GfxDecode::OtherModeHF3d(**cmd));
    return false;
}

bool gfx_texture_handler_f3dex2(F3DGfx** cmd) {
    const GfxDecode::TextureScale texture = GfxDecode::TextureFields(**cmd);
    // The level and on fields are not read: mipmaps are not emulated, and the
    // combiner alone decides whether a triangle is textured.
    GfxCurrent()->GfxSpTexture(texture.s, texture.t, 0, texture.tile, 0);
    return false;
}

bool gfx_moveword_handler_f3dex2(F3DGfx** cmd) {
    const GfxDecode::MoveWord word = GfxDecode::MoveWordF3dex2(**cmd);
    GfxCurrent()->GfxSpMovewordF3dex2(word.index, word.offset, word.value);
    return false;
}

bool gfx_moveword_handler_f3d(F3DGfx** cmd) {
    const GfxDecode::MoveWord word = GfxDecode::MoveWordF3d(**cmd);
    GfxCurrent()->GfxSpMovewordF3d(word.index, word.offset, word.value);
    return false;
}

bool gfx_movemem_handler_f3dex2(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    const F3DGfx& c = **cmd;
    if (const void* data = GeometryData(*gfx, c.w1, "G_MOVEMEM")) {
        gfx->GfxSpMovememF3dex2(GfxDecode::MoveMemIndexF3dex2(c), GfxDecode::MoveMemOffsetF3dex2(c), data);
    }
    return false;
}

bool gfx_movemem_handler_f3d(F3DGfx** cmd) {
    auto gfx = GfxCurrent();
    const F3DGfx& c = **cmd;
    if (const void* data = GeometryData(*gfx, c.w1, "G_MOVEMEM")) {
        gfx->GfxSpMovememF3d(GfxDecode::MoveMemIndexF3d(c), 0, data);
    }
    return false;
}

bool gfx_set_prim_depth_handler_rdp(F3DGfx** cmd) {
    // Bit 31 of w1 is masked off, so 0xFFFF0000 gives 0x7FFF; the low half of w1 is ignored.
    GfxCurrent()->mRdp->prim_depth_z = GfxDecode::PrimDepth(**cmd);
    return false;
}

} // namespace Fast
