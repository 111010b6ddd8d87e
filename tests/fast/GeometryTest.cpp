/*
 * Calls the interpreter's geometry handlers one at a time and compares the state they leave behind
 * with values worked out by hand or by a Python script. Matrices are packed by small helpers into
 * the fixed-point layout, loaded into the projection or modelview, and vertices are then loaded
 * through their product. Results are read straight from the RSP and RDP state held by mGfx. That
 * state carries over from one call to the next inside a test, so the order of calls matters and
 * flags are cleared by hand before a step that should set them. The fixture resets the RSP state
 * before each test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OracleScene.h"
#include "kit/InterpreterFixture.h"
#include "support/Command.h"
#include "vorn/fast/GfxCommands.h"

using FastKit::InterpreterFixture;

namespace {

// F3DEX2 matrix parameter bits (the fixture selects F3DEX2).
constexpr uint8_t kPush = 0x01, kLoad = 0x02, kProjection = 0x04;

// The stored words of a fixed-point matrix whose elements are whole numbers
// or exact binary fractions, packed here by hand.
MtxS Fixed(const float (&m)[4][4]) {
    MtxS out{};
    uint32_t words[16] = {};
    for (int k = 0; k < 16; k++) {
        // Floor plus the signed cast gives the two's complement form that the halves are cut from:
        // -1.5 becomes -98304, which is 0xFFFE8000. Casting a negative float straight to uint32_t
        // would be undefined.
        const auto value = static_cast<uint32_t>(static_cast<int32_t>(std::floor(m[k / 4][k % 4] * 65536.0f)));
        const int shift = (k & 1) == 0 ? 16 : 0;
        // Words 0 to 7 collect the integer halves and words 8 to 15 the fractions, two elements
        // per word. Element 5, for example, goes into the low halves of words 2 and 10. The OR
        // relies on words starting at zero.
        words[k / 2] |= (value >> 16) << shift;
        words[8 + k / 2] |= (value & 0xFFFF) << shift;
    }
    // Copying the bytes keeps the helper independent of how MtxS declares its members; it needs
    // MtxS to hold at least these 64 bytes.
    std::memcpy(&out, words, sizeof(words));
    return out;
}

// Scales x, y and z alike and leaves W at w, so with the default of 1 the clip limits stay at 1
// while the position shrinks or grows.
MtxS Scale(float s, float w = 1.0f) {
    const float m[4][4] = {{s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}, {0, 0, 0, w}};
    return Fixed(m);
}

Fast::F3DVtx Vertex(int16_t x, int16_t y, int16_t z, int16_t s = 0, int16_t t = 0) {
    Fast::F3DVtx v{};
    v.v.ob[0] = x;
    v.v.ob[1] = y;
    v.v.ob[2] = z;
    v.v.tc[0] = s;
    v.v.tc[1] = t;
    // A recognisable alpha, neither 0 nor 255, so that a test can tell an alpha taken from the
    // vertex from one computed by fog.
    v.v.cn[3] = 0x5A;
    return v;
}

// Compares with EXPECT rather than ASSERT, so one run reports each differing element with its row
// and column. EXPECT_FLOAT_EQ allows a difference of 4 units in the last place.
void ExpectMatrix(const float (&actual)[4][4], const float (&expected)[4][4], const char* what) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            EXPECT_FLOAT_EQ(actual[i][j], expected[i][j]) << what << " [" << i << "][" << j << "]";
        }
    }
}

} // namespace

// Gives the tests direct access to the RSP state and a known starting point: F3DEX2 matrix bits
// and a modelview stack of one entry.
class Geometry : public InterpreterFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first, because the reset below works on the interpreter it
        // prepares.
        InterpreterFixture::SetUp();
        mGfx->SpReset();
    }
    // Returns a reference to the live state, so tests can also write through it, for instance to
    // clear lights_changed or plant marker values.
    Fast::RspState& Rsp() { return *mGfx->mRsp; }
    // Identity projection and modelview (F3DEX2 bits).
    void LoadIdentities() {
        const MtxS identity = Scale(1.0f);
        mGfx->GfxSpMatrix(kProjection | kLoad, &identity);
        // Without kProjection the modelview is meant, and without kPush the top entry is replaced,
        // so the stack depth does not change.
        mGfx->GfxSpMatrix(kLoad, &identity);
    }
};

// Vertices transformed, lit, fogged and given texture coordinates against an
// independent numpy model of the same pipeline.
TEST_F(Geometry, VerticesMatchTheNumpyOracle) {
    // The same four numbers describe the view here as are passed to the script below, because the
    // aspect correction of x depends on them; change both together.
    SetGameView(800, 450, 800, 450);
    int exitCode = -1;
    const std::string output =
        CommandOutput("/usr/bin/python3 " QNZ_TEST_SOURCE_DIR "/fast/geometry_oracle.py 800 450", &exitCode);
    // Stops here if the script fails, since its output would then be an error text and not JSON.
    // The text is printed with the failure.
    ASSERT_EQ(exitCode, 0) << output;
    const auto scenes = nlohmann::json::parse(output);
    // Guards against a pass with nothing compared: an empty list would make the loop below succeed
    // without a single check.
    ASSERT_GE(scenes.size(), 8u);

    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene["name"].get<std::string>());
        const std::vector<Fast::F3DVtx> vertices = FastKit::LoadOracleScene(*mGfx, scene);

        const auto& expected = scene["expected"];
        for (size_t i = 0; i < vertices.size(); i++) {
            SCOPED_TRACE("vertex " + std::to_string(i));
            // Relies on the scene being loaded from table index 0, so that vertex i of the scene
            // is also entry i of the table.
            const Fast::LoadedVertex& d = Rsp().loaded_vertices[i];
            const auto& e = expected[i];
            const float actual[4] = {d.x, d.y, d.z, d.w};
            for (int k = 0; k < 4; k++) {
                // The tolerance grows with the value: about 0.0001 near 0 and about 0.01 for a
                // coordinate of 100.
                const double want = e["xyzw"][k];
                // float against double through two matrix products
                EXPECT_NEAR(actual[k], want, 1e-4 * (1.0 + std::fabs(want))) << "clip coordinate " << k;
            }
            EXPECT_NEAR(d.u, e["uv"][0].get<double>(), 1.0) << "u";
            EXPECT_NEAR(d.v, e["uv"][1].get<double>(), 1.0) << "v";
            const int rgba[4] = {d.color.r, d.color.g, d.color.b, d.color.a};
            for (int k = 0; k < 4; k++) {
                // truncation of a value a rounding step either side of a whole number
                EXPECT_NEAR(rgba[k], e["rgba"][k].get<int>(), 1) << "colour channel " << k;
            }
            // A mask from the script that limits the comparison to the clip bits it vouches for.
            // Bits outside the mask are dropped on both sides.
            const int certain = e["clip_certain"];
            EXPECT_EQ(d.clip_rej & certain, e["clip"].get<int>() & certain) << "clip flags";
        }
    }
}

TEST_F(Geometry, FixedPointMatricesAndReplacements) {
    // Integer halves 1 and fractions 0 on the diagonal: element k's halves sit
    // in the high half of word k/2 for even k, the low half for odd k.
    uint32_t words[16] = {0x00010000, 0, 0x00000001, 0, 0, 0x00010000, 0, 0x00000001};
    MtxS identity;
    // The words are written out as literals instead of coming from Fixed, so this first check does
    // not depend on the helper's own packing being right.
    std::memcpy(&identity, words, sizeof(words));
    mGfx->GfxSpMatrix(kProjection | kLoad, &identity);
    const float one[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    ExpectMatrix(Rsp().P_matrix, one, "identity");

    // -1.5 is integer half 0xFFFE and fraction 0x8000.
    const float negative[4][4] = {{-1.5f, 0.25f, 0, 0}, {0, 2, 0, 0}, {0, 0, -0.0078125f, 0}, {3, -4, 5, 1}};
    // The small element covers a value whose integer half is only sign: -0.0078125 x 65536 is
    // -512, or 0xFFFFFE00, giving halves 0xFFFF and 0xFE00.
    const MtxS packed = Fixed(negative);
    mGfx->GfxSpMatrix(kProjection | kLoad, &packed);
    ExpectMatrix(Rsp().P_matrix, negative, "negative fractions");

    // A replacement for the address is used instead, cut to 1/65536 steps.
    std::unordered_map<MtxS*, MtxF> replacements;
    MtxF tenth{};
    for (int i = 0; i < 4; i++) {
        tenth.mf[i][i] = 0.1f;
    }
    tenth.mf[3][0] = -0.1f;
    // The key is the address of the matrix, not its contents, so the lookup matches only when this
    // very object is passed to GfxSpMatrix. The cast is needed because the map's key type is a
    // pointer to non-const.
    replacements[const_cast<MtxS*>(&packed)] = tenth;
    mGfx->mCurMtxReplacements = &replacements;
    mGfx->GfxSpMatrix(kProjection | kLoad, &packed);
    // The interpreter holds a bare pointer to a local map, so it is cleared before anything else
    // can look a matrix up through it.
    mGfx->mCurMtxReplacements = nullptr;
    // 0.1 x 65536 is 6553.6, cut to 6553. The cut is towards zero, so -0.1 gives -6553 where a
    // floor would give -6554; the -q in the last row checks that.
    const float q = std::trunc(0.1f * 65536.0f) / 65536.0f;
    const float quantised[4][4] = {{q, 0, 0, 0}, {0, q, 0, 0}, {0, 0, q, 0}, {-q, 0, 0, q}};
    ExpectMatrix(Rsp().P_matrix, quantised, "replacement");

    // A frame's map lives only for its Run: afterwards the stored matrix counts again.
    {
        std::unordered_map<MtxS*, MtxF> frameReplacements{{const_cast<MtxS*>(&packed), tenth}};
        std::vector<Fast::F3DGfx> list = {FastKit::Gbi::SPEndDisplayList(ucode_f3dex2)};
        mGfx->StartFrame();
        // The list holds just its end command, so the only effect of interest is that the map is
        // installed for the run and dropped after it.
        mGfx->Run(list.data(), frameReplacements);
        mGfx->EndFrame();
    }
    // Same address as the key of both maps, both of which gave 0.1 on the diagonal; getting -1.5
    // back shows that no map is consulted any more.
    mGfx->GfxSpMatrix(kProjection | kLoad, &packed);
    ExpectMatrix(Rsp().P_matrix, negative, "after the frame");
}

// Follows one stack from full to empty and back. With every matrix a scale by 2, entry i holds a
// power of two that tells how many multiplies reached it.
TEST_F(Geometry, ModelviewStackPushLoadMultiplyAndPop) {
    LoadIdentities();
    const MtxS two = Scale(2.0f);
    mGfx->GfxSpMatrix(kLoad, &two);
    ASSERT_EQ(Rsp().modelview_matrix_stack_size, 1);
    // Ten pushes fill the stack; the eleventh push is skipped and multiplies into the top.
    for (int i = 0; i < 11; i++) {
        // A push copies the top and multiplies the copy, so after ten pushes entry i holds 2^(i+1)
        // and entry 10 holds 2^11. The eleventh call doubles entry 10 to 2^12 and leaves entry 9
        // at 2^10.
        mGfx->GfxSpMatrix(kPush, &two);
    }
    EXPECT_EQ(Rsp().modelview_matrix_stack_size, 11);
    const float top = std::pow(2.0f, 12.0f);
    EXPECT_FLOAT_EQ(Rsp().modelview_matrix_stack[10][0][0], top);
    EXPECT_FLOAT_EQ(Rsp().modelview_matrix_stack[9][0][0], std::pow(2.0f, 10.0f));
    EXPECT_FLOAT_EQ(Rsp().MP_matrix[0][0], top) << "MP = top x P";

    // Pop 5 of a stack of 3 empties it; MP stays as computed with the last non-empty top.
    mGfx->GfxSpPopMatrix(8);
    ASSERT_EQ(Rsp().modelview_matrix_stack_size, 3);
    Rsp().lights_changed = false;
    mGfx->GfxSpPopMatrix(5);
    EXPECT_EQ(Rsp().modelview_matrix_stack_size, 0);
    // The pops expose 4 and then 2 as the top; the last one leaves no top to multiply with, so MP
    // keeps the 2.
    EXPECT_FLOAT_EQ(Rsp().MP_matrix[0][0], 2.0f);
    EXPECT_TRUE(Rsp().lights_changed);
    Rsp().lights_changed = false;
    mGfx->GfxSpPopMatrix(0);
    EXPECT_TRUE(Rsp().lights_changed) << "set also for a pop of none";
    // A huge count from a command word ends as soon as the stack is empty.
    mGfx->GfxSpPopMatrix(0xFFFFFFFFu);

    // A multiply into an empty stack uses its bottom entry as the top again.
    mGfx->GfxSpMatrix(0, &two);
    EXPECT_EQ(Rsp().modelview_matrix_stack_size, 1);
    EXPECT_FLOAT_EQ(Rsp().modelview_matrix_stack[0][0][0], 4.0f);
    // Lighting on an emptied stack reads that bottom entry too.
    mGfx->GfxSpPopMatrix(1);
    mGfx->GfxSpGeometryMode(0, Fast::G_LIGHTING_BIT);
    const Fast::F3DVtx v = Vertex(1, 1, 1);
    // No value is checked afterwards: the load only has to get through with lighting on and a
    // stack size of 0.
    mGfx->GfxSpVertex(1, 0, &v);
}

// Loads 3 into the projection and then pushes 3 on the modelview with each microcode's own bits.
// If the bits were read the other way round, 0x03 would mean push and load instead of projection
// and load, and the first check would fail.
TEST_F(Geometry, MatrixFlagsFollowTheSelectedMicrocode) {
    const MtxS three = Scale(3.0f);
    // F3D: 0x01 projection, 0x02 load, 0x04 push; F3DEX2 the other way round.
    const struct {
        UcodeHandlers ucode;
        uint8_t projectionLoad;
        uint8_t pushLoad;
    } rows[] = {{ucode_f3d, 0x03, 0x06},
                {ucode_f3dex, 0x03, 0x06},
                {ucode_f3dex2, 0x06, 0x03},
                {ucode_s2dex, 0x06, 0x03},
                {static_cast<UcodeHandlers>(9), 0x06, 0x03}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ucode);
        Fast::gfx_set_target_ucode(row.ucode);
        // Each row needs a fresh stack of one entry, because the push below is checked by the size
        // becoming exactly 2.
        mGfx->SpReset();
        mGfx->GfxSpMatrix(row.projectionLoad, &three);
        EXPECT_FLOAT_EQ(Rsp().P_matrix[1][1], 3.0f);
        mGfx->GfxSpMatrix(row.pushLoad, &three);
        EXPECT_EQ(Rsp().modelview_matrix_stack_size, 2);
        EXPECT_FLOAT_EQ(Rsp().MP_matrix[1][1], 9.0f);
    }
}

TEST_F(Geometry, ClipFlagsFogAndTextureScale) {
    LoadIdentities();
    const MtxS half = Scale(0.5f);
    // Halving the position while W stays 1 puts the limit at an input of 2. So y = 3 becomes 1.5
    // and is flagged, while a coordinate exactly on the limit is not.
    mGfx->GfxSpMatrix(kLoad, &half);
    mGfx->GfxSpTexture(0xFFFF, 0x8000, 0, 0, 1);
    // Expected bits: 1 and 2 for x below -W and above W, 4 and 8 for y likewise, 0x20 for z above
    // W. A z below -W sets no bit, and (3, 3, 3) combines 2, 8 and 0x20 into 0x2A.
    const struct {
        Fast::F3DVtx vertex;
        uint8_t clip;
    } rows[] = {
        {Vertex(3, 0, 0), 2},  {Vertex(2, 0, 0), 0},    {Vertex(-3, 0, 0), 1},
        {Vertex(0, 3, 0), 8},  {Vertex(0, -3, 0), 4},   {Vertex(0, 0, 4), 0x20},
        {Vertex(0, 0, -4), 0}, {Vertex(3, 3, 3), 0x2A}, {Vertex(0, 0, 0, 32767, -32768), 0},
    };
    std::vector<Fast::F3DVtx> vertices;
    for (const auto& row : rows) {
        vertices.push_back(row.vertex);
    }
    mGfx->GfxSpVertex(vertices.size(), 0, vertices.data());
    for (size_t i = 0; i < std::size(rows); i++) {
        EXPECT_EQ(Rsp().loaded_vertices[i].clip_rej, rows[i].clip) << "row " << i;
        EXPECT_EQ(Rsp().loaded_vertices[i].color.a, 0x5A) << "alpha from the vertex without fog";
    }
    EXPECT_EQ(Rsp().loaded_vertices[8].u, 32766.0f) << "(32767 x 65535) >> 16";
    // -32768 x 0x8000 is -2^30, and shifting right by 16 gives -16384, so the product has to be
    // signed.
    EXPECT_EQ(Rsp().loaded_vertices[8].v, -16384.0f);

    // Fog: W = 0 divides by 0.001; a negative W uses 32767 as its reciprocal.
    mGfx->GfxSpGeometryMode(0, Fast::G_FOG_BIT);
    // The word packs two halves: a fog multiplier of 1 in the upper and an offset of 3 in the
    // lower.
    mGfx->GfxSpMovewordF3dex2(8, 0, (1u << 16) | 3);
    // Alpha is Z / W x 1 + 3, clamped to a byte and truncated. With Z = 1, W = 1 gives 4 and W = 4
    // gives 3.25, so 3; W = 0 gives 1000 + 3, which clamps to 255.
    const struct {
        float w;
        uint8_t alpha;
    } fogRows[] = {{0.0f, 255}, {-2.0f, 255}, {1.0f, 4}, {4.0f, 3}};
    for (const auto& row : fogRows) {
        // Z = 1 and W as wanted, through the projection's last row.
        const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1.0f, row.w}};
        const MtxS p = Fixed(m);
        mGfx->GfxSpMatrix(kProjection | kLoad, &p);
        const MtxS identity = Scale(1.0f);
        mGfx->GfxSpMatrix(kLoad, &identity);
        // A vertex at the origin picks out just the last row of the matrix, which is how Z and W
        // get exactly the values wanted.
        const Fast::F3DVtx v = Vertex(0, 0, 0);
        mGfx->GfxSpVertex(1, 0, &v);
        EXPECT_EQ(Rsp().loaded_vertices[0].color.a, row.alpha) << "W = " << row.w;
    }
}

TEST_F(Geometry, VertexDestinationsAndCountsStayInTheTable) {
    LoadIdentities();
    std::vector<Fast::F3DVtx> many(200, Vertex(7, 7, 7));
    // -99 marks entries that no load has touched; a written entry would read 7.
    for (auto& loaded : Rsp().loaded_vertices) {
        loaded.x = -99.0f;
    }
    // Asks for 200 vertices from index 60. Lists may fill only entries 0 to 63, so four are stored
    // and the rest of the request is dropped.
    mGfx->GfxSpVertex(many.size(), 60, many.data());
    for (int i = 0; i < Fast::kLoadedVertexCount; i++) {
        EXPECT_EQ(Rsp().loaded_vertices[i].x, i >= 60 && i < 64 ? 7.0f : -99.0f) << "vertex " << i;
    }
    mGfx->GfxSpVertex(5, 64, many.data());
    mGfx->GfxSpVertex(5, 127, many.data());
    // The largest 64-bit values for both count and destination, so a bounds check cannot depend on
    // their sum fitting. Neither this nor the null source below may write a vertex.
    mGfx->GfxSpVertex(~0ull, ~0ull, many.data());
    mGfx->GfxSpVertex(3, 0, nullptr);
    EXPECT_EQ(Rsp().loaded_vertices[64].x, -99.0f) << "the rectangles' vertices are never loaded from lists";
    EXPECT_EQ(Rsp().loaded_vertices[0].x, -99.0f);

    // The word holds two signed 16-bit coordinates, u in the upper half: 0xFFFE is -2 and 0x0010
    // is 16.
    mGfx->GfxSpModifyVertex(3, 0x14, 0xFFFE0010);
    EXPECT_EQ(Rsp().loaded_vertices[3].u, -2.0f);
    EXPECT_EQ(Rsp().loaded_vertices[3].v, 16.0f);
    mGfx->GfxSpModifyVertex(500, 0x14, 1);
}

TEST_F(Geometry, LightCountsSegmentsAndFogFromMoveWord) {
    // F3D counts (value - 0x80000000) / 32, so 0x40 gives 2; F3DEX2 counts value / 24 + 1, so 48
    // gives 3. Results are held between 1 and 33. The value 6120 gives 256, which would be 0 if
    // cut to eight bits before the limit is applied.
    const struct {
        bool f3d;
        uint64_t value;
        uint8_t lights;
    } rows[] = {
        {true, 0x80000040, 2},  {true, 0x80000020, 1}, {true, 0x80000000, 1}, {true, 0x80000420, 33},
        {true, 0x80001FE0, 33}, {false, 0, 1},         {false, 48, 3},        {false, 32 * 24, 33},
        {false, 6120, 33},      {false, ~0ull, 33},
    };
    for (const auto& row : rows) {
        Rsp().lights_changed = false;
        if (row.f3d) {
            mGfx->GfxSpMovewordF3d(2, 0, row.value);
        } else {
            mGfx->GfxSpMovewordF3dex2(2, 0, row.value);
        }
        EXPECT_EQ(Rsp().current_num_lights, row.lights) << (row.f3d ? "F3D " : "F3DEX2 ") << std::hex << row.value;
        EXPECT_TRUE(Rsp().lights_changed);
    }

    std::fill(std::begin(mGfx->mSegmentPointers), std::end(mGfx->mSegmentPointers), 0);
    // Segment offsets count in 4-byte words, so 15 * 4 is the last of the sixteen segments; the
    // next two calls lie past it and must change nothing.
    mGfx->GfxSpMovewordF3dex2(6, 15 * 4, 0x1234);
    mGfx->GfxSpMovewordF3d(6, 16 * 4, 0x5678);
    mGfx->GfxSpMovewordF3dex2(6, 0xFFFF, 0x5678);
    EXPECT_EQ(mGfx->mSegmentPointers[15], 0x1234u);
    for (int i = 0; i < 15; i++) {
        EXPECT_EQ(mGfx->mSegmentPointers[i], 0u) << "segment " << i;
    }
    mGfx->mInterpolationIndex = 2;
    // The offset combines an interpolation index and a segment as index x 16 + segment: 0x23 is
    // segment 3 for index 2, which is current, and 0x14 is segment 4 for index 1, which is not.
    mGfx->GfxSpMovewordF3dex2(7, 0x23, 0xAA);
    mGfx->GfxSpMovewordF3dex2(7, 0x14, 0xBB);
    EXPECT_EQ(mGfx->mSegmentPointers[3], 0xAAu);
    EXPECT_EQ(mGfx->mSegmentPointers[4], 0u) << "another interpolation index";

    mGfx->GfxSpMovewordF3d(8, 0, 0xFF38FE0C);
    // 0xFF38 and 0xFE0C read as signed halves are -200 and -500.
    EXPECT_EQ(Rsp().fog_mul, -200);
    EXPECT_EQ(Rsp().fog_offset, -500);
}

// gsSPLightColor: light n's colour word and its copy, at (n - 1) times 24
// bytes under F3DEX2 and 32 under F3D; other words of a light and lights past
// the records change nothing.
TEST_F(Geometry, LightColoursFromMoveWord) {
    const struct {
        bool f3d;
        uint16_t offset;
        int light; // -1: no light changes
        int byte;  // where the word lands in the light's record
    } rows[] = {
        {false, 0x00, 0, 0},       {false, 0x04, 0, 4},       {false, 0x18, 1, 0},  {false, 0x18 * 7 + 4, 7, 4},
        {false, 0x18 * 32, 32, 0}, {false, 0x18 * 33, -1, 0}, {false, 0x08, -1, 0}, {false, 0xFFFF, -1, 0},
        {true, 0x20, 1, 0},        {true, 0x24, 1, 4},        {true, 0x18, -1, 0},  {true, 0x20 * 33, -1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE((row.f3d ? "F3D offset " : "F3DEX2 offset ") + std::to_string(row.offset));
        for (Fast::F3DLight& light : Rsp().current_lights) {
            // 0x11 occurs nowhere in the word written below, so a changed byte cannot be mistaken
            // for an untouched one.
            std::fill(std::begin(light.raw), std::end(light.raw), uint8_t{0x11});
        }
        if (row.f3d) {
            mGfx->GfxSpMovewordF3d(10, row.offset, 0xFF804000);
        } else {
            mGfx->GfxSpMovewordF3dex2(10, row.offset, 0xFF804000);
        }
        for (int light = 0; light < Fast::kMaxLights + 1; light++) {
            for (int i = 0; i < 16; i++) {
                const bool written = light == row.light && i >= row.byte && i < row.byte + 4;
                // The word is expected most significant byte first, whatever the host's byte
                // order. The array is indexed only when written is true; otherwise i - row.byte
                // could be negative.
                const uint8_t expected = written ? std::array<uint8_t, 4>{0xFF, 0x80, 0x40, 0x00}[i - row.byte] : 0x11;
                ASSERT_EQ(Rsp().current_lights[light].raw[i], expected) << "light " << light << " byte " << i;
            }
        }
    }
}

TEST_F(Geometry, MoveMemoryLightsLookAtAndModes) {
    uint8_t record[16];
    for (int i = 0; i < 16; i++) {
        record[i] = static_cast<uint8_t>(0x10 + i);
    }
    // F3DEX2: offset / 24 picks look-at 0 and 1, then lights 0 to 32.
    mGfx->GfxSpMovememF3dex2(10, 24, record);
    EXPECT_EQ(Rsp().lookat[1].col[0], 0x10);
    // Record 2 is the first light, after the two look-at records. In the same way 255 / 24 is 10
    // and lands on light 8.
    mGfx->GfxSpMovememF3dex2(10, 2 * 24, record);
    EXPECT_EQ(Rsp().current_lights[0].raw[15], 0x1F) << "16 bytes per light";
    mGfx->GfxSpMovememF3dex2(10, 255, record); // record 10, light 8
    EXPECT_EQ(Rsp().current_lights[8].raw[0], 0x10);
    // F3D: 0x82/0x84 look-at, 0x86 to 0x94 lights 0 to 7, 12 bytes each.
    const uint8_t other[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    mGfx->GfxSpMovememF3d(0x94, 0, other);
    // The index steps by 2 per record: (0x94 - 0x86) / 2 is light 7. Copying 16 bytes would have
    // left 13 in byte 12.
    EXPECT_EQ(Rsp().current_lights[7].raw[11], 12);
    EXPECT_EQ(Rsp().current_lights[7].raw[12], 0) << "only 12 bytes";
    mGfx->GfxSpMovememF3d(0x84, 0, other);
    // The direction starts at byte 8 of the record, which holds 9.
    EXPECT_EQ(Rsp().lookat[1].dir[0], 9);
    mGfx->GfxSpMovememF3d(0x95, 0, record);
    mGfx->GfxSpMovememF3d(0x96, 0, record);
    EXPECT_EQ(Rsp().current_lights[8].raw[1], 0x11) << "untouched by indexes outside the table";

    mGfx->GfxSpGeometryMode(0, 0xF0F0);
    // The first argument is cleared before the second is set: 0xF0F0 loses 0x00F0 and gains 1,
    // giving 0xF001.
    mGfx->GfxSpGeometryMode(0x00F0, 0x1);
    EXPECT_EQ(Rsp().geometry_mode, 0xF001u);
    mGfx->GfxSpExtraGeometryMode(0, 3);
    mGfx->GfxSpExtraGeometryMode(1, 0);
    EXPECT_EQ(Rsp().extra_geometry_mode, 2u);

    mGfx->mRdp->other_mode_l = 0xFFFFFFFF;
    mGfx->mRdp->other_mode_h = 0;
    // The two mode words act as one 64-bit value with other_mode_h on top. Eight bits from bit 28
    // clear the top four of the low word and write 0xA into the lowest four of the high word.
    mGfx->GfxSpSetOtherMode(28, 8, 0x0000000A00000000ull);
    EXPECT_EQ(mGfx->mRdp->other_mode_l, 0x0FFFFFFFu);
    EXPECT_EQ(mGfx->mRdp->other_mode_h, 0x0000000Au);
    mGfx->GfxSpSetOtherMode(64, 8, 0);
    // A length of 64 replaces both words whole, an edge where a mask built by shifting 1 left by
    // the length would be undefined.
    mGfx->GfxSpSetOtherMode(0, 64, 0x5);
    EXPECT_EQ(mGfx->mRdp->other_mode_l, 5u);
    EXPECT_EQ(mGfx->mRdp->other_mode_h, 0u);

    mGfx->mRdp->first_tile_index = 0;
    mGfx->mRdp->textures_changed[0] = mGfx->mRdp->textures_changed[1] = false;
    // The tile index is already 0, so new scaling factors alone do not mark the textures as
    // changed; the move to tile 3 below marks both.
    mGfx->GfxSpTexture(1, 2, 0, 0, 1);
    EXPECT_FALSE(mGfx->mRdp->textures_changed[0]);
    mGfx->GfxSpTexture(1, 2, 0, 3, 1);
    EXPECT_TRUE(mGfx->mRdp->textures_changed[0] && mGfx->mRdp->textures_changed[1]);
    EXPECT_EQ(mGfx->mRdp->first_tile_index, 3);
    EXPECT_EQ(Rsp().texture_scaling_factor.t, 2);
}

// The viewport from quarter-pixel scale and translation, mapped to the render
// target under both clip conventions a renderer can report.
TEST_F(Geometry, ViewportAndScissorMapping) {
    mGfx->mWindowDimensions = {700, 560, 0, 0};
    // A 160 x 120 native viewport at (40, 30) from the top.
    Fast::F3DVp_t vp{};
    // The scale is half the size in quarter pixels: 320 / 4 x 2 is 160 wide. The centre is 480 / 4
    // = 120, so the left edge is 120 - 80 = 40, and vertically 90 - 60 gives a top of 30 and a
    // bottom of 150.
    vp.vscale[0] = 320;
    vp.vscale[1] = 240;
    vp.vtrans[0] = 480;
    vp.vtrans[1] = 360;
    const struct {
        const char* name;
        bool invertY;
        bool gameFramebuffer;
        uint32_t msaa;
        uint32_t viewWidth; // the render size is 640 x 480 throughout
        // Rendering is twice the native size. The window offset is added only when drawing to the
        // window, or when anti-aliasing with a view as large as the render size; the other
        // framebuffer rows start at 0.
        Fast::XYWidthHeight expected;
    } rows[] = {
        // from the bottom: 240 - 150 = 90 native, x2 = 180, then 560 - 480 - 20 + 180
        {"window, y up", false, false, 1, 640, {80 + 10, 240, 320, 240}},
        // from the top: 150 - 120 = 30 native, x2 = 60, then 560 - 480 - 20 + 60
        {"window, y inverted", true, false, 1, 640, {80 + 10, 120, 320, 240}},
        {"game framebuffer, y up", false, true, 1, 800, {80, 180, 320, 240}},
        {"game framebuffer, y inverted", true, true, 1, 800, {80, 60, 320, 240}},
        {"anti-aliased at the view's size", false, true, 4, 640, {80 + 10, 240, 320, 240}},
        {"anti-aliased, view of another size", true, true, 4, 800, {80, 60, 320, 240}},
    };
    // The depth convention must not affect the rectangle, so both settings share the same expected
    // values.
    for (const bool zFrom0 : {true, false}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (zFrom0 ? ", z 0..1" : ", z -1..1"));
            mApi.mClip = {zFrom0, row.invertY};
            mGfx->mCurDimensions.width = 640;
            mGfx->mCurDimensions.height = 480;
            mGfx->mGameWindowViewport = {10, 20, row.viewWidth, 480};
            mGfx->mUseGameFramebuffer = row.gameFramebuffer;
            mGfx->mMsaaLevel = row.msaa;
            // Cleared for each row, so the check at the end sees this call's change and not an
            // earlier one's.
            mGfx->mRdp->viewport_or_scissor_changed = false;
            mGfx->CalcAndSetViewport(&vp);
            const Fast::XYWidthHeight& got = mGfx->mRdp->viewport;
            EXPECT_EQ(got.x, row.expected.x);
            EXPECT_EQ(got.y, row.expected.y);
            EXPECT_EQ(got.width, row.expected.width);
            EXPECT_EQ(got.height, row.expected.height);
            EXPECT_TRUE(mGfx->mRdp->viewport_or_scissor_changed);
        }
    }

    // A scissor through the same mapping: odd native sizes count as the even
    // size below, and a native size of 0 leaves the rectangle unscaled.
    mApi.mClip = {true, true};
    mGfx->mUseGameFramebuffer = true;
    mGfx->mMsaaLevel = 1;
    // Uses the 640 x 480 render size left by the loop above. The y passed in is the lower edge
    // measured from the top, so 70 - 50 = 20 is the upper edge; 321 x 241 counts as 320 x 240 and
    // doubles it to 40.
    const struct {
        uint32_t nativeWidth, nativeHeight;
        Fast::XYWidthHeight expected;
    } natives[] = {{321, 241, {20, 40, 200, 100}}, {0, 0, {10, 20, 100, 50}}};
    for (const auto& row : natives) {
        mGfx->mNativeDimensions.width = row.nativeWidth;
        mGfx->mNativeDimensions.height = row.nativeHeight;
        // Built anew for each row because the call rewrites the rectangle in place.
        Fast::XYWidthHeight scissor = {10, 70, 100, 50};
        mGfx->AdjustVIewportOrScissor(&scissor);
        EXPECT_EQ(scissor.x, row.expected.x) << row.nativeWidth;
        EXPECT_EQ(scissor.y, row.expected.y) << row.nativeWidth;
        EXPECT_EQ(scissor.width, row.expected.width) << row.nativeWidth;
        EXPECT_EQ(scissor.height, row.expected.height) << row.nativeWidth;
    }
}

TEST_F(Geometry, AspectCorrectionOfX) {
    SetGameView(960, 480, 960, 480);
    // The factor is (4/3) / (960/480), or two thirds, so 3 becomes 2.
    EXPECT_FLOAT_EQ(mGfx->AdjXForAspectRatio(3.0f), 2.0f) << "4:3 content in a 2:1 image";
    SetGameView(640, 0, 640, 0);
    EXPECT_TRUE(std::isfinite(mGfx->AdjXForAspectRatio(1.0f))) << "a height of 0 counts as 1";
}
