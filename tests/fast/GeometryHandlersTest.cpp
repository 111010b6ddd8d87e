/*
 * Builds short display lists for the N64 microcodes, runs them through the interpreter and
 * compares the RSP, RDP and cache state they leave with values worked out by hand. One test calls
 * the decoders directly; the fixtures put identity matrices in front of the commands, select the
 * microcode and run a frame. One interpreter serves all the rows of a test, so leftovers that
 * could hide a failure are overwritten before a run. Commands hold raw addresses, so matrices,
 * vertices and path strings must outlive the run. The derived fixture at the end reads vertex
 * numbers back out of the recorded draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fast/GfxGeometryDecode.h"
#include "kit/InterpreterFixture.h"
#include "support/LogCapture.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/resource/Light.h"
#include "vorn/fast/resource/Matrix.h"
#include "vorn/fast/resource/Vertex.h"
#include "vorn/resource/ResourceInitData.h"
#include "vorn/resource/ResourceManager.h"

using Fast::F3DGfx;
using FastKit::InterpreterFixture;
using FastKit::List;
namespace Gbi = FastKit::Gbi;

namespace {

// A diagonal fixed-point matrix of whole numbers: the integer halves of
// elements 0, 5, 10 and 15, packed as the public Mtx stores them.
MtxS Diagonal(int16_t s, int16_t w = 1) {
    MtxS m{};
    // Element i sits in word i / 2, in the high half when i is even and in the low half when it is
    // odd. Words 8 to 15 hold the fractions and stay zero, which keeps the values whole.
    auto* words = reinterpret_cast<uint32_t*>(&m);
    words[0] = uint32_t(uint16_t(s)) << 16; // element 0: high half of word 0
    // The cast through uint16_t stops sign extension: s = -1 stored directly would give 0xFFFFFFFF
    // and fill element 4 in the high half as well.
    words[2] = uint16_t(s);                 // element 5: low half of word 2
    words[5] = uint32_t(uint16_t(s)) << 16; // element 10: high half of word 5
    words[7] = uint16_t(w);                 // element 15: low half of word 7
    return m;
}

Fast::F3DVtx Vtx(int16_t x, int16_t y = 0, int16_t z = 0) {
    Fast::F3DVtx v{};
    v.v.ob[0] = x;
    v.v.ob[1] = y;
    v.v.ob[2] = z;
    v.v.cn[0] = 0x80;
    v.v.cn[3] = 0xFF;
    return v;
}

// Vertices whose x is 100 + their number.
std::vector<Fast::F3DVtx> Numbered(size_t count) {
    std::vector<Fast::F3DVtx> vertices;
    for (size_t i = 0; i < count; i++) {
        vertices.push_back(Vtx(static_cast<int16_t>(100 + i)));
    }
    return vertices;
}

// Numbered starts its x values at 100, so an entry that still holds this value after a run was not
// written by one of its vertices.
constexpr float kUntouched = -999.0f;

std::shared_ptr<Vorn::ResourceInitData> InitData(const std::string& path) {
    auto initData = std::make_shared<Vorn::ResourceInitData>();
    initData->Path = path;
    return initData;
}

// Shared base for tests that run whole lists. Expected results assume that each list starts from
// identity matrices and a modelview stack of depth 1, which RunList arranges.
class GeometryHandlers : public InterpreterFixture {
protected:
    // The projection and the modelview stack set to the identity, then the
    // commands; one frame under the microcode.
    void RunList(UcodeHandlers u, const std::vector<F3DGfx>& commands) {
        // With both matrices the identity, a loaded vertex keeps its source x, so LoadedX can be
        // compared with the numbers from Numbered. The list is kept in a member, so the commands
        // stay in memory after this call returns.
        mList = List(Identity(u), commands, Gbi::SPEndDisplayList(u));
        // The microcode must be chosen before the frame, because the list is encoded for u and the
        // families give the same command different opcodes and bit layouts.
        Fast::gfx_set_target_ucode(u);
        Frame(mList.data());
    }
    // Loads the identity as projection and modelview matrix.
    std::vector<F3DGfx> Identity(UcodeHandlers u) {
        // Load without push replaces the top of the stack instead of adding to it. The stack
        // therefore stays at depth 1, and the stack sizes expected in the tests count from there.
        const uint32_t load = Gbi::IsF3DFamily(u) ? Gbi::F3D_MTX_LOAD : Gbi::F3DEX2_MTX_LOAD;
        const uint32_t projection = Gbi::IsF3DFamily(u) ? Gbi::F3D_MTX_PROJECTION : Gbi::F3DEX2_MTX_PROJECTION;
        return {Gbi::SPMatrix(u, Gbi::Ptr(&mIdentity), load | projection),
                Gbi::SPMatrix(u, Gbi::Ptr(&mIdentity), load)};
    }

    // Call this before the run whose loads are to be checked. It marks the whole table, so entries
    // loaded by an earlier row cannot pass for new ones.
    void MarkVertices() {
        for (auto& vertex : Rsp().loaded_vertices) {
            vertex.x = kUntouched;
        }
    }
    // The x of every loaded vertex, kUntouched where nothing was loaded.
    std::vector<float> LoadedX() {
        std::vector<float> xs;
        for (const auto& vertex : Rsp().loaded_vertices) {
            xs.push_back(vertex.x);
        }
        return xs;
    }
    // Builds the whole table, not just the loaded range, so a comparison also fails on a write
    // outside it. Expected(4, 3) holds 100, 101 and 102 at entries 4 to 6 and kUntouched
    // elsewhere. The sum dest + count must not exceed kLoadedVertexCount, since the index is not
    // checked.
    static std::vector<float> Expected(size_t dest, size_t count, int firstX = 100) {
        std::vector<float> xs(Fast::kLoadedVertexCount, kUntouched);
        for (size_t i = 0; i < count; i++) {
            xs[dest + i] = static_cast<float>(firstX + static_cast<int>(i));
        }
        return xs;
    }

    Fast::RspState& Rsp() { return *mGfx->mRsp; }
    Fast::RdpState& Rdp() { return *mGfx->mRdp; }

    // Resources by path and by path hash through the active resource manager.
    void Serve(const std::map<std::string, std::shared_ptr<Vorn::IResource>>& resources) {
        // Each path is first served as a one-command display list. The real object is then cached
        // under the same path, so that a lookup yields that object and not the list.
        std::map<std::string, std::vector<F3DGfx>> files;
        for (const auto& entry : resources) {
            files[entry.first] = {Gbi::SPEndDisplayList(ucode_f3dex2)};
        }
        ServeLists(files);
        for (const auto& [path, resource] : resources) {
            Vorn::ActiveResourceManager()->CacheExternalResource(path, resource);
        }
    }
    // The resource holds count vertices of 16 bytes each, with x running from 100. Tests derive
    // from this size how many vertices are left after a given offset.
    std::shared_ptr<Fast::Vertex> VertexResource(const std::string& path, size_t count) {
        auto resource = std::make_shared<Fast::Vertex>(InitData(path));
        resource->VertexList = Numbered(count);
        return resource;
    }

    // SPMatrix stores this address in the command, so the matrix has to live as long as the lists
    // that refer to it.
    MtxS mIdentity = Diagonal(1);
    std::vector<F3DGfx> mList;
};

// --- Decoding --------------------------------------------------------------

TEST(GeometryDecode, TrianglesOfEveryFamilyFromThePublicEncodings) {
    using Fast::GfxDecode::Triangle;
    struct Row {
        const char* what;
        Triangle decoded;
        Triangle expected;
    };
    const F3DGfx quadEx = Gbi::Cmd(0xB5000000, 0x06040200); // doubled B3..B0 = 3, 2, 1, 0
    // The encodings scale vertex numbers differently: F3D multiplies by 10, so the bytes 0A 14 1E
    // mean 1, 2, 3, while F3DEX and F3DEX2 double them. G_TRI1_KVA stores them plain, up to 255.
    // The flag names the vertex that comes first, and the rotation keeps the winding: 4, 5, 6 with
    // flag 1 becomes 5, 6, 4. The F3DEX quad splits into bytes 2, 1, 0 and 2, 0, 3, counted from
    // the lowest.
    const Row rows[] = {
        {"F3D G_TRI1", Fast::GfxDecode::Tri1F3d(Gbi::SP1Triangle(ucode_f3d, 1, 2, 3)), {1, 2, 3}},
        {"F3D G_TRI1 w1 0x000A141E", Fast::GfxDecode::Tri1F3d(Gbi::Cmd(0xBF000000, 0x000A141E)), {1, 2, 3}},
        {"F3D G_TRI1 top vertex", Fast::GfxDecode::Tri1F3d(Gbi::SP1Triangle(ucode_f3d, 15, 0, 9)), {15, 0, 9}},
        {"F3DEX G_TRI1 flag 0", Fast::GfxDecode::Tri1F3dex(Gbi::SP1Triangle(ucode_f3dex, 4, 5, 6, 0)), {4, 5, 6}},
        {"F3DEX G_TRI1 flag 1", Fast::GfxDecode::Tri1F3dex(Gbi::SP1Triangle(ucode_f3dex, 4, 5, 6, 1)), {5, 6, 4}},
        {"F3DEX G_TRI1 flag 2", Fast::GfxDecode::Tri1F3dex(Gbi::SP1Triangle(ucode_f3dex, 4, 5, 6, 2)), {6, 4, 5}},
        {"F3DEX2 G_TRI1", Fast::GfxDecode::Tri1F3dex2(Gbi::SP1Triangle(ucode_f3dex2, 31, 0, 63)), {31, 0, 63}},
        {"G_TRI1_WIDE", Fast::GfxDecode::Tri1F3dex2(Gbi::Tri1Wide(7, 8, 9)), {7, 8, 9}},
        {"G_TRI1_KVA", Fast::GfxDecode::Tri1Kva(Gbi::Tri1Kva(200, 1, 255)), {200, 1, 255}},
        {"G_TRI2 first", Fast::GfxDecode::Tri2(Gbi::SP2Triangles(ucode_f3dex, 0, 1, 2, 0, 3, 4, 5, 1))[0], {0, 1, 2}},
        {"G_TRI2 second", Fast::GfxDecode::Tri2(Gbi::SP2Triangles(ucode_f3dex2, 0, 1, 2, 0, 3, 4, 5, 1))[1], {4, 5, 3}},
        {"F3DEX2 G_QUAD first", Fast::GfxDecode::Tri2(Gbi::SP1Quadrangle(0, 1, 2, 3))[0], {0, 1, 2}},
        {"F3DEX2 G_QUAD second", Fast::GfxDecode::Tri2(Gbi::SP1Quadrangle(0, 1, 2, 3))[1], {0, 2, 3}},
        {"F3DEX G_QUAD first", Fast::GfxDecode::QuadF3dex(quadEx)[0], {2, 1, 0}},
        {"F3DEX G_QUAD second", Fast::GfxDecode::QuadF3dex(quadEx)[1], {2, 0, 3}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.decoded, row.expected) << row.what;
    }
    // Decoding does not limit the numbers, so the bounds check is a step of its own. The last
    // valid vertex is 67, and a single number beyond it, in whichever position, rejects the
    // triangle.
    EXPECT_TRUE(Fast::GfxDecode::InVertexTable({0, 63, 67}));
    EXPECT_FALSE(Fast::GfxDecode::InVertexTable({0, 68, 1}));
    EXPECT_FALSE(Fast::GfxDecode::InVertexTable({127, 0, 1}));
}

// --- Vertices ----------------------------------------------------------------

TEST_F(GeometryHandlers, VertexCommandsOfEveryMicrocodeFillTheirEntries) {
    const auto vertices = Numbered(64);
    const uint64_t data = Gbi::Ptr(vertices.data());
    struct Row {
        const char* what;
        UcodeHandlers ucode;
        F3DGfx cmd;
        size_t dest, count;
    };
    // F3DEX2 stores the count in bits 12-19 and twice the end index in the low byte. In 0x01020040
    // the count is 32 and the end 0x40 / 2 = 32, so loading starts at 0. In 0x01004004 the count
    // is 4 but the end is 2, which would start at -2, so nothing is loaded. Eight vertices at 60
    // are cut to the four that fit below 64.
    const Row rows[] = {
        {"F3D 3 at 4", ucode_f3d, Gbi::SPVertex(ucode_f3d, data, 3, 4), 4, 3},
        {"F3D 16 at 0", ucode_f3d_alt, Gbi::SPVertex(ucode_f3d, data, 16, 0), 0, 16},
        {"F3DEX 32 at 10", ucode_f3dex, Gbi::SPVertex(ucode_f3dex, data, 32, 10), 10, 32},
        {"F3DEX 1 at 63", ucode_f3dex_alt, Gbi::SPVertex(ucode_f3dex, data, 1, 63), 63, 1},
        {"F3DEX2 w0 0x01020040", ucode_f3dex2, Gbi::Cmd(0x01020040, data), 0, 32},
        {"F3DEX2 5 at 59", ucode_f3dex2, Gbi::SPVertex(ucode_f3dex2, data, 5, 59), 59, 5},
        {"G_VTX_WIDE 3 at 7", ucode_f3d, Gbi::VtxWide(data, 3, 7), 7, 3},
        {"F3DEX2 through segment 6", ucode_f3dex2, Gbi::SPVertex(ucode_f3dex2, Gbi::SegmentAddress(6, 0), 2, 1), 1, 2},
        // Destinations past the display lists' 64 entries: the rest is not loaded.
        {"F3DEX2 8 at 60", ucode_f3dex2, Gbi::SPVertex(ucode_f3dex2, data, 8, 60), 60, 4},
        {"F3DEX 4 at 100", ucode_f3dex, Gbi::SPVertex(ucode_f3dex, data, 4, 100), 0, 0},
        {"F3DEX2 end 2 below count 4", ucode_f3dex2, Gbi::Cmd(0x01004004, data), 0, 0},
        {"F3DEX2 unset segment 9", ucode_f3dex2, Gbi::SPVertex(ucode_f3dex2, Gbi::SegmentAddress(9, 0), 2, 0), 0, 0},
        {"F3DEX2 null data", ucode_f3dex2, Gbi::SPVertex(ucode_f3dex2, 0, 2, 0), 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MarkVertices();
        // Segment 6 resolves to the same vertices as the direct address. Segment 9 is left unset
        // for the row that expects no load from it.
        mGfx->mSegmentPointers[6] = data;
        RunList(row.ucode, {row.cmd});
        EXPECT_EQ(LoadedX(), Expected(row.dest, row.count));
    }
}

TEST_F(GeometryHandlers, ModifyVertexWritesTextureCoordinatesWhateverTheField) {
    for (UcodeHandlers u : {ucode_f3dex, ucode_f3dex2}) {
        SCOPED_TRACE(u);
        // The high half of the value becomes u and the low half v, both as signed 16-bit numbers:
        // 0xFFFE0020 gives -2 and 32. The colour field takes the same path, so 0x00107FFF ends up
        // as u = 16 and v = 32767. Vertex 67 is the highest number the table accepts.
        RunList(u, {Gbi::SPModifyVertex(u, 5, Gbi::G_MWO_POINT_ST, 0xFFFE0020),
                    Gbi::SPModifyVertex(u, 6, Gbi::G_MWO_POINT_RGBA, 0x00107FFF),
                    Gbi::SPModifyVertex(u, 67, Gbi::G_MWO_POINT_ST, 0x00010002)});
        EXPECT_EQ(Rsp().loaded_vertices[5].u, -2.0f);
        EXPECT_EQ(Rsp().loaded_vertices[5].v, 32.0f);
        EXPECT_EQ(Rsp().loaded_vertices[6].u, 16.0f);
        EXPECT_EQ(Rsp().loaded_vertices[6].v, 32767.0f);
        EXPECT_EQ(Rsp().loaded_vertices[67].u, 1.0f);
        EXPECT_EQ(Rsp().loaded_vertices[67].v, 2.0f);
    }
}

// --- Matrices ------------------------------------------------------------------

TEST_F(GeometryHandlers, MatrixCommandsOfBothFamiliesLoadPushAndMultiply) {
    // The three factors are different primes, so a result shows which matrices went into it: 15 is
    // 3 x 5 on the modelview side and 10 is 2 x 5 on the projection side.
    const MtxS two = Diagonal(2), three = Diagonal(3), five = Diagonal(5);
    // Holds the flag values of one family. The rows refer to these fields through member pointers,
    // so one table serves both families although their bit values differ.
    struct Flags {
        uint32_t projection, load, push;
    };
    struct Row {
        const char* what;
        uint32_t Flags::*flag1;
        uint32_t Flags::*flag2;
        float projection, top;
        int stackSize;
    };
    // After a projection of 2 and a modelview of 3, each command with the
    // matrix 5. Null flags stand for the cleared bits (modelview, multiply, no push).
    const Row rows[] = {
        {"push, multiply, modelview", &Flags::push, nullptr, 2, 15, 2},
        {"no push, load, modelview", &Flags::load, nullptr, 2, 5, 1},
        {"push, load, modelview", &Flags::push, &Flags::load, 2, 5, 2},
        {"multiply, projection", &Flags::projection, nullptr, 10, 3, 1},
        {"load, projection", &Flags::projection, &Flags::load, 5, 3, 1},
    };
    for (UcodeHandlers u : {ucode_f3d, ucode_f3dex, ucode_f3dex2}) {
        const Flags flags = Gbi::IsF3DFamily(u)
                                ? Flags{Gbi::F3D_MTX_PROJECTION, Gbi::F3D_MTX_LOAD, Gbi::F3D_MTX_PUSH}
                                : Flags{Gbi::F3DEX2_MTX_PROJECTION, Gbi::F3DEX2_MTX_LOAD, Gbi::F3DEX2_MTX_PUSH};
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " under microcode " + std::to_string(u));
            // A null member pointer adds no bit, so the command keeps the cleared meaning:
            // modelview, multiply or no push.
            const uint32_t params = (row.flag1 ? flags.*row.flag1 : 0) | (row.flag2 ? flags.*row.flag2 : 0);
            RunList(u, {Gbi::SPMatrix(u, Gbi::Ptr(&two), flags.projection | flags.load),
                        Gbi::SPMatrix(u, Gbi::Ptr(&three), flags.load), Gbi::SPMatrix(u, Gbi::Ptr(&five), params)});
            EXPECT_EQ(Rsp().P_matrix[0][0], row.projection);
            EXPECT_EQ(Rsp().modelview_matrix_stack_size, row.stackSize);
            EXPECT_EQ(Rsp().modelview_matrix_stack[row.stackSize - 1][0][0], row.top);
            // The combined matrix has to follow a change on either side. When 5 is multiplied onto
            // the projection, it must become 3 x 10 = 30 although the modelview was not touched.
            EXPECT_EQ(Rsp().MP_matrix[0][0], row.top * row.projection);
        }
    }
    // F3DEX2 stores the push bit inverted: raw bits 0 mean push, multiply, modelview.
    RunList(ucode_f3dex2, {Gbi::SPMatrix(ucode_f3dex2, Gbi::Ptr(&three), Gbi::F3DEX2_MTX_LOAD),
                           Gbi::Cmd(0xDA380000, Gbi::Ptr(&five))});
    // The push copies the top, 3, and the multiply by 5 applies to the copy, which gives 15 at
    // index 1.
    EXPECT_EQ(Rsp().modelview_matrix_stack_size, 2);
    EXPECT_EQ(Rsp().modelview_matrix_stack[1][0][0], 15.0f);
}

TEST_F(GeometryHandlers, PopMatrixPopsOneUnderF3DAndTheByteCountUnderF3DEX2) {
    const MtxS two = Diagonal(2);
    for (UcodeHandlers u : {ucode_f3d, ucode_f3dex2}) {
        const uint32_t push = Gbi::IsF3DFamily(u) ? Gbi::F3D_MTX_PUSH : Gbi::F3DEX2_MTX_PUSH;
        // Each push multiplies the copied top by 2, so the stack holds 1, 2, 4 and 8, four entries
        // in all. Popping one leaves three entries with 4 on top; popping two leaves two entries
        // with 2 on top.
        std::vector<F3DGfx> pushes(3, Gbi::SPMatrix(u, Gbi::Ptr(&two), push));
        pushes.push_back(Gbi::SPPopMatrixN(u, 2)); // F3D pops one whatever is asked
        RunList(u, pushes);
        EXPECT_EQ(Rsp().modelview_matrix_stack_size, Gbi::IsF3DFamily(u) ? 3 : 2) << "microcode " << u;
        // No matrix command follows the pop, so the right value here shows that popping itself
        // brings the combined matrix up to date.
        EXPECT_EQ(Rsp().MP_matrix[0][0], Gbi::IsF3DFamily(u) ? 4.0f : 2.0f) << "microcode " << u;
    }
    // w1 = 128 bytes: two matrices.
    RunList(ucode_f3dex2,
            {Gbi::SPMatrix(ucode_f3dex2, Gbi::Ptr(&two), Gbi::F3DEX2_MTX_PUSH),
             Gbi::SPMatrix(ucode_f3dex2, Gbi::Ptr(&two), Gbi::F3DEX2_MTX_PUSH), Gbi::Cmd(0xD8380002, 128)});
    EXPECT_EQ(Rsp().modelview_matrix_stack_size, 1);
}

// --- Modes ---------------------------------------------------------------------

TEST_F(GeometryHandlers, GeometryModeCommandsClearAndSetBits) {
    struct Row {
        const char* what;
        UcodeHandlers ucode;
        std::vector<F3DGfx> cmds;
        uint32_t before, after;
    };
    // F3DEX2 carries a 24-bit keep mask in w0, so the top byte of the mode is lost even when
    // nothing is to be cleared: 0xFF000401 & 0x00FFFFFF | 0x00020000 = 0x00020401. F3D and F3DEX
    // clear and set with separate commands over all 32 bits, so 0xFF survives there and bit 31 can
    // be set.
    const Row rows[] = {
        {"F3DEX2 set lighting, clear nothing",
         ucode_f3dex2,
         {Gbi::Cmd(0xD9FFFFFF, Gbi::G_LIGHTING)},
         0xFF000401,
         0x00020401},
        {"F3DEX2 clear z-buffer, set fog", ucode_f3dex2, Gbi::SPGeometryMode(ucode_f3dex2, Gbi::G_ZBUFFER, Gbi::G_FOG),
         0x00000401, 0x00010400},
        {"F3D clear then set", ucode_f3d,
         Gbi::SPGeometryMode(ucode_f3d, Gbi::G_ZBUFFER | Gbi::F3D_CULL_BACK, Gbi::G_TEXTURE_GEN), 0xFF002001,
         0xFF040000},
        {"F3DEX set only", ucode_f3dex, {Gbi::Cmd(0xB7000000, 0x80000000)}, 0x1, 0x80000001},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The starting value is written straight into the state before the frame. The expected
        // results include its bits, so they depend on the start of a frame leaving the geometry
        // mode alone.
        Rsp().geometry_mode = row.before;
        RunList(row.ucode, row.cmds);
        EXPECT_EQ(Rsp().geometry_mode, row.after);
    }
}

TEST_F(GeometryHandlers, OtherModeCommandsReplaceOneFieldOfTheirWord) {
    struct Row {
        const char* what;
        bool high;
        uint32_t shift, length, data;
    };
    // The data is given already shifted into place. For the cycle type, shift 20 and length 2 make
    // the mask 0x00300000, and 0x55555555 becomes 0x55455555 and then 0x55655555.
    const Row rows[] = {
        {"render mode", false, 3, 29, 0x00442078}, // G_RM_AA_ZB_OPA_SURF | G_RM_AA_ZB_OPA_SURF2
        {"alpha compare", false, 0, 2, 0x1},
        {"z source", false, 2, 1, 0x4},
        {"cycle type", true, 20, 2, 0x00200000},
        {"texture filter", true, 12, 2, 0x00002000},
        {"pipeline", true, 23, 1, 0x0},
        {"whole low word", false, 0, 32, 0x12345678},
    };
    for (UcodeHandlers u : {ucode_f3d, ucode_f3dex, ucode_f3dex2}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " under microcode " + std::to_string(u));
            // The two words start with opposite bit patterns, so a write to the wrong word, or one
            // that spills past its field, changes bits that the comparisons below look at.
            Rdp().other_mode_l = 0xAAAAAAAA;
            Rdp().other_mode_h = 0x55555555;
            RunList(u, {Gbi::SPSetOtherMode(u, row.high, row.shift, row.length, row.data)});
            // Shifting a 32-bit value by 32 is undefined in C++, so the row that replaces the
            // whole word needs its mask spelled out.
            const uint32_t mask = row.length == 32 ? 0xFFFFFFFFu : ((1u << row.length) - 1) << row.shift;
            const uint32_t before = row.high ? 0x55555555 : 0xAAAAAAAA;
            const uint32_t expected = (before & ~mask) | row.data;
            EXPECT_EQ(row.high ? Rdp().other_mode_h : Rdp().other_mode_l, expected);
            EXPECT_EQ(row.high ? Rdp().other_mode_l : Rdp().other_mode_h, row.high ? 0xAAAAAAAA : 0x55555555);
        }
    }
}

TEST_F(GeometryHandlers, TextureCommandSetsScalesAndTheFirstTile) {
    for (UcodeHandlers u : {ucode_f3d, ucode_f3dex2}) {
        SCOPED_TRACE(u);
        // Cleared for each microcode, so that the tile number and the change flags seen afterwards
        // are not left over from the previous pass.
        Rdp().first_tile_index = 0;
        Rdp().textures_changed[0] = Rdp().textures_changed[1] = false;
        RunList(u, {Gbi::SPTexture(u, 0x8000, 0xFFFF, 1, 3, 1)});
        // Both scales have their top bit set and must come back positive. Read as signed 16-bit
        // numbers they would be -32768 and -1.
        EXPECT_EQ(Rsp().texture_scaling_factor.s, 0x8000);
        EXPECT_EQ(Rsp().texture_scaling_factor.t, 0xFFFF);
        EXPECT_EQ(Rdp().first_tile_index, 3);
        EXPECT_TRUE(Rdp().textures_changed[0] && Rdp().textures_changed[1]);
    }
}

TEST_F(GeometryHandlers, PrimitiveDepthKeepsFifteenBits) {
    RunList(ucode_f3dex2, {Gbi::DPSetPrimDepth(0x1234, 0x7777)});
    EXPECT_EQ(Rdp().prim_depth_z, 0x1234);
    // 0xFFFF & 0x7FFF = 0x7FFF: the top bit is dropped. The second argument, the depth delta, has
    // no effect on prim_depth_z, as the 0x7777 above shows.
    RunList(ucode_f3d, {Gbi::DPSetPrimDepth(0xFFFF, 0)});
    EXPECT_EQ(Rdp().prim_depth_z, 0x7FFF);
}

// --- Move word and move memory -------------------------------------------------

TEST_F(GeometryHandlers, MoveWordSetsLightCountSegmentsAndFog) {
    static const char kSegmentBase[16] = {};
    for (UcodeHandlers u : {ucode_f3d, ucode_f3dex, ucode_f3dex2}) {
        SCOPED_TRACE(u);
        RunList(u, {Gbi::SPNumLights(u, 3), Gbi::SPSegment(u, 5, kSegmentBase), Gbi::SPFogFactor(u, 0x100, -0x80)});
        // The stored count includes the ambient light, so 3 lights give 4.
        EXPECT_EQ(Rsp().current_num_lights, 4);
        EXPECT_EQ(mGfx->mSegmentPointers[5], Gbi::Ptr(kSegmentBase));
        EXPECT_EQ(Rsp().fog_mul, 0x100);
        // Multiplier and offset share one word as 16-bit halves, so the negative offset shows that
        // the low half is sign-extended.
        EXPECT_EQ(Rsp().fog_offset, -0x80);
        // Without this, the next microcode would find the right pointer already in place and pass
        // even if its command did nothing.
        mGfx->mSegmentPointers[5] = 0;
    }
    // F3D's NUML(1) = 0x80000040: one light and the ambient one.
    RunList(ucode_f3d, {Gbi::MoveWd(ucode_f3d, Gbi::G_MW_NUMLIGHT, 0, 0x80000040)});
    // F3D encodes the count as 0x80000000 plus 32 for each record: 0x40 / 32 = 2, with the ambient
    // light already included.
    EXPECT_EQ(Rsp().current_num_lights, 2);
}

TEST_F(GeometryHandlers, MoveMemorySetsViewportLightsAndLookAt) {
    // A full-screen public viewport: scale and translation of 640 x 480 quarter pixels.
    const Fast::F3DVp_t viewport{{640, 480, 511, 0}, {640, 480, 511, 0}};
    uint8_t light[16], lookX[16], lookY[16];
    for (int i = 0; i < 16; i++) {
        // The three buffers cover separate byte ranges, 0x10-0x1F, 0x40-0x4F and 0x70-0x7F, so a
        // record that lands in the wrong slot cannot match by accident.
        light[i] = static_cast<uint8_t>(0x10 + i);
        lookX[i] = static_cast<uint8_t>(0x40 + i);
        lookY[i] = static_cast<uint8_t>(0x70 + i);
    }
    for (UcodeHandlers u : {ucode_f3d, ucode_f3dex, ucode_f3dex2}) {
        SCOPED_TRACE(u);
        // The check of byte 12 below needs a zeroed record, since it tells a 12-byte copy from a
        // longer one by what was left unwritten.
        std::memset(Rsp().current_lights, 0, sizeof(Rsp().current_lights));
        Rdp().viewport = {};
        RunList(u, {Gbi::SPViewport(u, Gbi::Ptr(&viewport)), Gbi::SPLight(u, Gbi::Ptr(light), 2),
                    Gbi::SPLookAtX(u, Gbi::Ptr(lookX)), Gbi::SPLookAtY(u, Gbi::Ptr(lookY))});
        // A scale of 640 quarter pixels is 160 pixels to each side of a centre at 160, which spans
        // 0 to 320 in native coordinates. The 640 x 480 output doubles that to a width of 640.
        EXPECT_EQ(Rdp().viewport.x, 0);
        EXPECT_EQ(Rdp().viewport.y, 0);
        EXPECT_EQ(Rdp().viewport.width, 640u);
        EXPECT_EQ(Rdp().viewport.height, 480u);
        // F3D copies 12 bytes of a light, F3DEX2 all 16.
        const size_t lightBytes = Gbi::IsF3DFamily(u) ? 12 : 16;
        // SPLight counts lights from 1, so light 2 is found at index 1.
        EXPECT_EQ(std::memcmp(Rsp().current_lights[1].raw, light, lightBytes), 0);
        if (lightBytes == 12) {
            // The source has 0x1C at this position, so a zero shows that the copy stopped after 12
            // bytes.
            EXPECT_EQ(Rsp().current_lights[1].raw[12], 0);
        }
        // F3D's look-at indexes put Y in record 0; F3DEX2's offsets put X there.
        const uint8_t* first = Gbi::IsF3DFamily(u) ? lookY : lookX;
        const uint8_t* second = Gbi::IsF3DFamily(u) ? lookX : lookY;
        EXPECT_EQ(std::memcmp(&Rsp().lookat[0], first, 12), 0);
        EXPECT_EQ(std::memcmp(&Rsp().lookat[1], second, 12), 0);
    }
}

// --- Extended commands ------------------------------------------------------

TEST_F(GeometryHandlers, MatrixByPathAndByHashDecodeTheirBitsPerMicrocode) {
    auto matrix = std::make_shared<Fast::Matrix>();
    matrix->Data = Diagonal(4);
    auto tooSmall = VertexResource("vtx/one", 1); // 16 bytes: no matrix
    Serve({{"mtx/four", matrix}, {"vtx/one", tooSmall}});
    alignas(8) static const char kPath[] = "mtx/four";
    alignas(8) static const char kSmallPath[] = "vtx/one";
    alignas(8) static const char kMissing[] = "mtx/missing";
    // S2DEX has no matrix command of its own: its flag masks are F3DEX2's,
    // and so is the layout of the bits in the command.
    for (UcodeHandlers u : {ucode_f3d, ucode_f3dex, ucode_f3dex2, ucode_s2dex}) {
        SCOPED_TRACE(u);
        const uint32_t push = Gbi::IsF3DFamily(u) ? Gbi::F3D_MTX_PUSH : Gbi::F3DEX2_MTX_PUSH;
        const uint32_t projection = Gbi::IsF3DFamily(u) ? Gbi::F3D_MTX_PROJECTION : Gbi::F3DEX2_MTX_PROJECTION;
        // Two of the six commands take effect: the push by path and the projection by hash. The
        // other four name a missing resource or one too small for a 64-byte matrix, and they all
        // ask for a push, so any that was not skipped would raise the stack size above 2.
        const auto commands = List(Gbi::MtxKvaFilePath(u, kPath, push), Gbi::MtxKva(u, HashOf("mtx/four"), projection),
                                   Gbi::MtxKvaFilePath(u, kMissing, push), Gbi::MtxKva(u, 0x1234, push),
                                   Gbi::MtxKvaFilePath(u, kSmallPath, push), Gbi::MtxKva(u, HashOf("vtx/one"), push));
        if (u == ucode_s2dex) {
            // The identity matrices go in under F3DEX2, S2DEX has no G_MTX.
            RunList(ucode_f3dex2, List(Gbi::SelectUcode(ucode_s2dex), commands));
        } else {
            RunList(u, commands);
        }
        EXPECT_EQ(Rsp().modelview_matrix_stack_size, 2);
        EXPECT_EQ(Rsp().modelview_matrix_stack[1][0][0], 4.0f);
        EXPECT_EQ(Rsp().P_matrix[0][0], 4.0f);
    }
    // Both commands of the hash form are passed: the next command runs.
    const auto steps =
        StepTrace(List(Gbi::MtxKva(ucode_f3dex2, 0x1234, 0), Gbi::SPEndDisplayList(ucode_f3dex2)).data());
    // One step for the matrix command and one for the end of the list. If the hash words were
    // taken for a command, the trace would be longer. The hash is unknown, so this also covers the
    // case where the lookup fails.
    ASSERT_EQ(steps.size(), 2u);
}

TEST_F(GeometryHandlers, FixedDecodingMatrixExportsIgnoreTheSelectedMicrocode) {
    auto matrix = std::make_shared<Fast::Matrix>();
    matrix->Data = Diagonal(4);
    Serve({{"mtx/four", matrix}});
    alignas(8) static const char kPath[] = "mtx/four";
    struct Row {
        const char* what;
        // A handler gets the address of the caller's command pointer, so that it can move the
        // pointer over its own data words.
        bool (*handler)(F3DGfx**);
        std::vector<F3DGfx> cmds;
        int stackSize;
    };
    // Under F3DEX2 flags (load 0x02, push 0x01): an F3D word 0x02 in bits 16-23
    // loads; the same word read as F3DEX2 (bits 0-7 = 0, inverted) pushes.
    const F3DGfx f3dLoad = Gbi::Cmd(0x29020000, Gbi::Ptr(kPath));
    const Row rows[] = {
        {"by path, F3D", Fast::gfx_mtx_kva_filepath_handler_custom_f3d, {f3dLoad}, 1},
        {"by path, F3DEX2", Fast::gfx_mtx_kva_filepath_handler_custom_f3dex2, {f3dLoad}, 2},
        {"by hash, F3D",
         Fast::gfx_mtx_kva_handler_custom_f3d,
         {Gbi::Cmd(0x36020000), Gbi::HashData(HashOf("mtx/four"))},
         1},
        {"by hash, F3DEX2",
         Fast::gfx_mtx_kva_handler_custom_f3dex2,
         {Gbi::Cmd(0x36020000), Gbi::HashData(HashOf("mtx/four"))},
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The handlers are called directly, without a list that reloads the matrices, so the stack
        // has to be brought back to one entry before each row.
        mGfx->SpReset();
        std::vector<F3DGfx> cmds = row.cmds;
        // In the path rows the slot has to stay where it is, as the command is a single word pair.
        // In the hash rows it has to move on by one, to the pair that holds the hash.
        F3DGfx* slot = cmds.data();
        EXPECT_FALSE(row.handler(&slot));
        EXPECT_EQ(slot, &cmds.back()) << "the slot ends on the command's last word";
        EXPECT_EQ(Rsp().modelview_matrix_stack_size, row.stackSize);
    }
}

TEST_F(GeometryHandlers, VerticesByPathComeFromTheNamedVertexOn) {
    Serve({{"vtx/ten", VertexResource("vtx/ten", 10)}});
    alignas(8) static const char kPath[] = "vtx/ten";
    alignas(8) static const char kMissing[] = "vtx/missing";
    struct Row {
        const char* what;
        std::vector<F3DGfx> cmds;
        size_t dest, count;
        int firstX;
    };
    // The expected x starts at 100 plus the first vertex taken, so 3 gives 103. Asking for 20 from
    // vertex 8 loads min(20, 10 - 8) = 2. Entry 64 is refused as a destination although triangles
    // may name vertices up to 67.
    const Row rows[] = {
        {"4 from vertex 3 at 2", Gbi::VtxKvaFilePath(Gbi::Ptr(kPath), 4, 2, 3), 2, 4, 103},
        {"20 from vertex 8: the 2 the resource holds", Gbi::VtxKvaFilePath(Gbi::Ptr(kPath), 20, 30, 8), 30, 2, 108},
        {"from vertex 10: none", Gbi::VtxKvaFilePath(Gbi::Ptr(kPath), 1, 0, 10), 0, 0, 0},
        {"missing resource", Gbi::VtxKvaFilePath(Gbi::Ptr(kMissing), 4, 0, 0), 0, 0, 0},
        {"destination past the table", Gbi::VtxKvaFilePath(Gbi::Ptr(kPath), 4, 64, 0), 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MarkVertices();
        RunList(ucode_f3dex2, row.cmds);
        EXPECT_EQ(LoadedX(), Expected(row.dest, row.count, row.firstX));
        // Both commands are passed.
        EXPECT_EQ(StepTrace(List(row.cmds, Gbi::SPEndDisplayList(ucode_f3dex2)).data()).size(), 2u);
    }
}

TEST_F(GeometryHandlers, VerticesByHashComeFromAnyByteOfTheResourceAndLeaveTheListAsItIs) {
    // The offset is any byte: the vertices are read through an aligned copy
    // (a misaligned read is undefined and traps the sanitized build), no
    // further than the resource holds. The list's words stay as they are,
    // frame after frame.
    auto vertices = VertexResource("vtx/ten", 10);
    const auto* data = reinterpret_cast<const uint8_t*>(vertices->VertexList.data());
    Serve({{"vtx/ten", vertices}});
    const uint64_t hash = HashOf("vtx/ten");
    // The arguments after the hash are count, destination and byte offset. Offset 32 is vertex 2,
    // hence x from 102. Offset 160 is the exact end of the ten vertices and leaves nothing to
    // load, and 0x1234 names no resource.
    std::vector<F3DGfx> list =
        List(Identity(ucode_f3dex2), Gbi::VtxKvaHash(hash, 3, 4, 2 * 16), Gbi::VtxKvaHash(hash, 8, 20, 6 * 16),
             Gbi::VtxKvaHash(hash, 12, 40, 1), Gbi::VtxKvaHash(hash, 1, 0, 160), Gbi::VtxKvaHash(0x1234, 1, 0, 0),
             Gbi::SPEndDisplayList(ucode_f3dex2));
    const std::vector<F3DGfx> words = list;

    // The loads go to separate ranges from 4, 20 and 40, so one table can hold the outcome of the
    // whole list. Entry 0 stays untouched because both commands aimed at it load nothing.
    std::vector<float> expected = Expected(4, 3, 102);
    for (int i = 0; i < 4; i++) {
        expected[20 + i] = static_cast<float>(106 + i); // 8 asked, 4 left in the resource
    }
    // From byte 1 each x is put together from two neighbouring bytes of the original data, so the
    // expected values are read from the same odd addresses. memcpy is used because a direct
    // int16_t read there would be misaligned.
    for (size_t i = 0; i < 9; i++) { // 12 asked from byte 1: 159 bytes hold 9
        int16_t x = 0;
        std::memcpy(&x, data + 1 + i * sizeof(Fast::F3DVtx), sizeof(x));
        expected[40 + i] = static_cast<float>(x);
    }
    for (int frame = 0; frame < 2; frame++) {
        SCOPED_TRACE(frame);
        MarkVertices();
        // The frame is run directly because RunList would build a new list each time. The second
        // pass over the same words shows that the first one left them usable, for instance that no
        // hash was replaced by a resolved pointer.
        Frame(list.data());
        EXPECT_EQ(LoadedX(), expected);
        for (size_t i = 0; i < list.size(); i++) {
            EXPECT_EQ(list[i].w0, words[i].w0) << i;
            EXPECT_EQ(list[i].w1, words[i].w1) << i;
        }
    }
}

TEST_F(GeometryHandlers, MoveMemoryByHashReadsTheResourcePerMicrocode) {
    auto light = std::make_shared<Fast::Light>(InitData("light/one"));
    for (int i = 0; i < 24; i++) {
        light->Data.bytes[i] = static_cast<uint8_t>(0x20 + i);
    }
    Serve({{"light/one", light}});
    const uint64_t hash = HashOf("light/one");

    // F3DEX2: light 0 at offset 48, 16 bytes.
    RunList(ucode_f3dex2, {Gbi::MoveMemKvaHash(hash, 10, 48, 0)});
    EXPECT_EQ(std::memcmp(Rsp().current_lights[0].raw, light->Data.bytes, 16), 0);
    // F3D: light 1 (index 0x88) from byte 8 when the flag is 1.
    RunList(ucode_f3d, List(Gbi::MoveMemKvaHash(hash, 0x88, 0, 1), Gbi::MoveMemKvaHash(hash, 0x86, 0, 0)));
    EXPECT_EQ(std::memcmp(Rsp().current_lights[1].raw, light->Data.bytes + 8, 12), 0);
    EXPECT_EQ(std::memcmp(Rsp().current_lights[0].raw, light->Data.bytes, 12), 0);

    // A missing resource skips the command; both commands are passed.
    std::memset(Rsp().current_lights, 0, sizeof(Rsp().current_lights));
    RunList(ucode_f3dex2, {Gbi::MoveMemKvaHash(0x1234, 10, 48, 0)});
    // The records were zeroed just before, and the served light starts with 0x20, so a zero means
    // that nothing was copied.
    EXPECT_EQ(Rsp().current_lights[0].raw[0], 0);
    EXPECT_EQ(
        StepTrace(List(Gbi::MoveMemKvaHash(0x1234, 10, 48, 0), Gbi::SPEndDisplayList(ucode_f3dex2)).data()).size(), 2u);
}

TEST_F(GeometryHandlers, PushShaderRegistersEachNameOnce) {
    // The two water strings have equal text at different addresses, so sharing one id shows that
    // shaders are told apart by name and not by pointer. The prefix does not become part of the
    // registered name.
    alignas(8) static const char kWater[] = "__KVA__shaders/water";
    alignas(8) static const char kWaterAgain[] = "__KVA__shaders/water";
    alignas(8) static const char kFire[] = "__KVA__shaders/fire";
    alignas(8) static const char kPlain[] = "shaders/plain";
    mGfx->mSegmentPointers[3] = Gbi::Ptr(kFire);
    // Frames start with an empty stack: the commands run without a frame here.
    std::vector<F3DGfx> list = List(Gbi::PushShader(Gbi::Ptr(kWater)), Gbi::PushShader(Gbi::Ptr(kWaterAgain)),
                                    Gbi::PushShader(Gbi::SegmentAddress(3, 0)), Gbi::SPEndDisplayList(ucode_f3dex2));
    StepTrace(list.data());
    // Each push adds an entry to the stack, but the repeated name adds no shader: three entries,
    // two names. The third push reaches its name through segment 3.
    ASSERT_EQ(mGfx->mShaderStack.size(), 3u);
    EXPECT_EQ(mGfx->mCustomShaders.size(), 2u);
    const uint64_t fire = mGfx->mShaderStack.top();
    EXPECT_EQ(mGfx->mCustomShaders.at(fire), "shaders/fire");
    mGfx->mShaderStack.pop();
    const uint64_t water = mGfx->mShaderStack.top();
    EXPECT_EQ(mGfx->mCustomShaders.at(water), "shaders/water");
    mGfx->mShaderStack.pop();
    EXPECT_EQ(mGfx->mShaderStack.top(), water);
    EXPECT_NE(fire, water);

    LogCapture log;
    // One water entry is still on the stack. The list pushes at most one more and then pops three
    // times, so at least one pop meets an empty stack.
    list = List(Gbi::PushShader(Gbi::Ptr(kPlain)), Gbi::PopShader(), Gbi::PopShader(), Gbi::PopShader(),
                Gbi::SPEndDisplayList(ucode_f3dex2));
    StepTrace(list.data());
    EXPECT_TRUE(mGfx->mShaderStack.empty()) << "pops past the bottom do nothing";
    EXPECT_EQ(mGfx->mCustomShaders.size(), 2u);
    EXPECT_TRUE(
        log.Contains("[error] G_PUSH_SHADER: Shader is not a valid KVA resource name, unable to register push shader"))
        << log.Text();
}

// Distinct names are registered up to the bound; past it a new name's push
// draws with the default shader and says so once, and its pop still pairs.
TEST_F(GeometryHandlers, PushShaderRegistersDistinctNamesUpToItsBound) {
    struct alignas(8) Name {
        char text[32];
    };
    constexpr size_t kBound = Fast::Interpreter::kMaxCustomShaders;
    // One name more than the bound, so the last one is the first that cannot be registered. The
    // vector must not be resized once the lists hold addresses of its texts.
    std::vector<Name> names(kBound + 1);
    for (size_t i = 0; i < names.size(); i++) {
        std::snprintf(names[i].text, sizeof(names[i].text), "__KVA__shaders/n%zu", i);
    }
    LogCapture log;
    std::vector<F3DGfx> list;
    for (size_t i = 0; i < kBound; i++) {
        list.push_back(Gbi::PushShader(Gbi::Ptr(names[i].text)));
        // Popping after each push keeps the stack empty while the names add up, which shows that a
        // pop does not unregister a shader.
        list.push_back(Gbi::PopShader());
    }
    list.push_back(Gbi::SPEndDisplayList(ucode_f3dex2));
    StepTrace(list.data());
    EXPECT_EQ(mGfx->mCustomShaders.size(), kBound);
    // The two maps are kept in step: one leads from id to name, the other from name to id.
    EXPECT_EQ(mGfx->mCustomShaderIds.size(), kBound);
    EXPECT_TRUE(mGfx->mShaderStack.empty());
    // Filling the registry exactly to its bound is still normal and logs nothing; the message
    // belongs to the first name beyond it.
    EXPECT_FALSE(log.Contains("G_PUSH_SHADER")) << log.Text();

    list = List(Gbi::PushShader(Gbi::Ptr(names[0].text)), Gbi::PushShader(Gbi::Ptr(names[kBound].text)),
                Gbi::PushShader(Gbi::Ptr(names[kBound].text)), Gbi::SPEndDisplayList(ucode_f3dex2));
    StepTrace(list.data());
    ASSERT_EQ(mGfx->mShaderStack.size(), 3u);
    // A refused push still puts an entry on the stack, with all bits set. If it did not, its
    // matching pop would remove the entry of an outer push.
    EXPECT_EQ(mGfx->mShaderStack.top(), ~uint64_t{0}) << "no custom shader";
    mGfx->mShaderStack.pop();
    EXPECT_EQ(mGfx->mShaderStack.top(), ~uint64_t{0});
    mGfx->mShaderStack.pop();
    EXPECT_EQ(mGfx->mCustomShaders.at(mGfx->mShaderStack.top()), "shaders/n0") << "a known name keeps its id";
    EXPECT_EQ(mGfx->mShaderStack.top(), mGfx->mCustomShaderIds.at("shaders/n0"));
    EXPECT_EQ(mGfx->mCustomShaders.size(), kBound);
    size_t lines = 0;
    for (const std::string& line : log.Lines()) {
        lines += line.find("distinct custom shaders are registered") != std::string::npos ? 1 : 0;
    }
    // Two pushes were refused but one line is expected, so a list that repeats the push each frame
    // does not flood the log.
    EXPECT_EQ(lines, 1u) << log.Text();
    // The name n4096 is written out here, so this text has to change along with kMaxCustomShaders.
    EXPECT_TRUE(log.Contains("the push of shaders/n4096 is skipped and the default shader draws")) << log.Text();
}

TEST_F(GeometryHandlers, InvalidateTextureCacheDropsOneAddressOrAll) {
    static const uint8_t kTexels[64] = {};
    // The key is zeroed first, so that two keys differ in nothing but the address and format given
    // here.
    auto key = [](const uint8_t* address, uint8_t fmt) {
        Fast::TextureCacheKey k{};
        k.texture_addr = address;
        k.fmt = fmt;
        return k;
    };
    // Looking up a texture that is not cached adds an entry for it. Three entries result, two of
    // which share an address and differ in format.
    mGfx->TextureCacheLookup(0, key(kTexels, 0));
    mGfx->TextureCacheLookup(1, key(kTexels, 2));
    mGfx->TextureCacheLookup(2, key(kTexels + 32, 0));
    RunList(ucode_f3dex2, {Gbi::InvalTexCache(Gbi::Ptr(kTexels))});
    // Invalidating goes by address alone, so both formats at kTexels are gone and the texture 32
    // bytes further on remains. Address 0 then drops whatever is left.
    ASSERT_EQ(mGfx->mTextureCache.map.size(), 1u);
    EXPECT_EQ(mGfx->mTextureCache.map.begin()->first.texture_addr, kTexels + 32);
    RunList(ucode_f3d, {Gbi::InvalTexCache(0)});
    EXPECT_TRUE(mGfx->mTextureCache.map.empty());
}

} // namespace

namespace {

// --- Draws -------------------------------------------------------------------

class GeometryDraws : public GeometryHandlers {
protected:
    // Vertex i lies at x = 10 i - 40 of a clip space 100 wide, so that every
    // triangle is on screen and each drawn vertex tells its number.
    std::vector<int> DrawnVertices(UcodeHandlers u, const std::vector<F3DGfx>& triangles) {
        // Works by turning positions back into numbers. Element 15 = 100 makes w = 100 for each
        // vertex, so the x values from -40 to 30 lie well inside the clip range of -100 to 100 and
        // no triangle is lost for being off screen.
        mW100 = Diagonal(1, 100);
        mVertices.clear();
        for (int i = 0; i < 8; i++) {
            // Vertices whose numbers are both odd or both even share a y, so 1, 3, 5 lie on one
            // line. Such a triangle is still expected among the draws.
            mVertices.push_back(Vtx(static_cast<int16_t>(10 * i - 40), static_cast<int16_t>(i % 2 ? 20 : -20)));
        }
        // There is no load flag, so the matrix is multiplied onto the identity projection that
        // RunList puts first.
        const uint32_t projection = Gbi::IsF3DFamily(u) ? Gbi::F3D_MTX_PROJECTION : Gbi::F3DEX2_MTX_PROJECTION;
        // The recorder keeps draws from earlier runs, so without this a row would also report the
        // triangles of the rows before it.
        mApi.mDraws.clear();
        RunList(u, List(Gbi::SPMatrix(u, Gbi::Ptr(&mW100), projection),
                        Gbi::SPVertex(u, Gbi::Ptr(mVertices.data()), 8, 0), triangles));
        std::vector<int> drawn;
        for (const FastKit::DrawRecord& draw : mApi.mDraws) {
            const size_t stride = draw.program.floatsPerVertex;
            // A stride of 0 would never advance, so such a draw is skipped. The upper limit
            // ignores an incomplete vertex at the end of the buffer.
            for (size_t at = 0; stride != 0 && at + stride <= draw.floats.size(); at += stride) {
                // The first float of a vertex is its x before the division by w, so this inverts
                // 10 i - 40: x = 20 gives (20 + 40) / 10 = 6. Rounding absorbs small float errors.
                drawn.push_back(static_cast<int>(std::lround((draw.floats[at] + 40.0f) / 10.0f)));
            }
        }
        return drawn;
    }

    // Both members are reached through addresses in the list, so they must not be local to the
    // method that builds it.
    MtxS mW100{};
    std::vector<Fast::F3DVtx> mVertices;
};

TEST_F(GeometryDraws, TriangleCommandsOfEveryFormDrawTheirVertices) {
    struct Row {
        const char* what;
        UcodeHandlers ucode;
        std::vector<F3DGfx> cmds;
        std::vector<int> expected;
    };
    // The expected numbers are in drawing order, so a wrong rotation fails as well as a wrong
    // vertex: 3, 4, 5 with flag 2 must come out as 5, 3, 4. In the half-out G_TRI2, vertex 127
    // drops the first triangle only, and the second is still drawn.
    const Row rows[] = {
        {"F3D G_TRI1", ucode_f3d, {Gbi::SP1Triangle(ucode_f3d, 1, 2, 3)}, {1, 2, 3}},
        {"F3DEX G_TRI1 flag 1", ucode_f3dex, {Gbi::SP1Triangle(ucode_f3dex, 4, 5, 6, 1)}, {5, 6, 4}},
        {"F3DEX G_TRI2", ucode_f3dex, {Gbi::SP2Triangles(ucode_f3dex, 0, 1, 2, 0, 5, 6, 7, 0)}, {0, 1, 2, 5, 6, 7}},
        {"F3DEX G_QUAD", ucode_f3dex_alt, {Gbi::Cmd(0xB5000000, 0x06040200)}, {2, 1, 0, 2, 0, 3}},
        {"F3DEX2 G_TRI1", ucode_f3dex2, {Gbi::SP1Triangle(ucode_f3dex2, 7, 0, 3)}, {7, 0, 3}},
        {"F3DEX2 G_TRI2", ucode_f3dex2, {Gbi::SP2Triangles(ucode_f3dex2, 0, 1, 2, 0, 3, 4, 5, 2)}, {0, 1, 2, 5, 3, 4}},
        {"F3DEX2 G_QUAD", ucode_f3dex2, {Gbi::SP1Quadrangle(4, 5, 6, 7)}, {4, 5, 6, 4, 6, 7}},
        {"G_TRI1_WIDE", ucode_f3d, {Gbi::Tri1Wide(1, 3, 5)}, {1, 3, 5}},
        {"G_TRI1_KVA", ucode_f3dex2, {Gbi::Tri1Kva(6, 4, 2)}, {6, 4, 2}},
        // Vertex numbers past the loaded vertices: the triangle is not drawn.
        {"G_TRI1_KVA vertex 200", ucode_f3dex2, {Gbi::Tri1Kva(200, 1, 2), Gbi::Tri1Kva(0, 68, 2)}, {}},
        {"F3DEX2 G_TRI1 vertex 100", ucode_f3dex2, {Gbi::SP1Triangle(ucode_f3dex2, 0, 100, 1)}, {}},
        {"F3DEX G_TRI2 half out", ucode_f3dex, {Gbi::SP2Triangles(ucode_f3dex, 0, 1, 127, 0, 1, 2, 3, 0)}, {1, 2, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(DrawnVertices(row.ucode, row.cmds), row.expected);
    }
}

} // namespace
