/*
 * Drives display list commands through the interpreter one at a time and inspects its state, or
 * the renderer's log, straight after the step. ProbeFor turns a command name and a microcode into
 * a Probe; RunProbe resets the interpreter state, steps the list up to the probed command, calls
 * the check and then closes the frame. The commands carry raw addresses of the fixture's vertices,
 * matrices and texels, and the global exec stack points into mList, so both have to outlive the
 * run. The last test looks at the table and the list ends for a microcode number that has no table
 * of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fast/GfxDispatch.h"
#include "fast/GfxOpcodes.h"
#include <fmt/format.h>

#include "fast/kit/InterpreterFixture.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxExecStack.h"
#include "vorn/fast/resource/Light.h"
#include "vorn/fast/resource/Matrix.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/fast/resource/Vertex.h"
#include "vorn/resource/ResourceInitData.h"
#include "vorn/resource/ResourceManager.h"

// Every opcode of every microcode's dispatch table, reached by a small list
// built with the public encoders: the list runs up to the command, and what
// its handler does shows right after it ran. A table entry without a list
// here, or a list whose command never runs, fails.
using namespace FastKit;
namespace Gbi = FastKit::Gbi;
using Fast::F3DGfx;

namespace {

// A diagonal fixed-point matrix of whole numbers (elements 0, 5, 10 and 15).
MtxS DiagonalMatrix(int16_t s) {
    // Each 32-bit word packs the whole parts of two elements, the even one in the high half. For s
    // = 2, words[0] is 0x00020000 (element 0) and words[2] is 0x00000002 (element 5). The
    // fractions lie in the words from 8 on and stay zero.
    MtxS m{};
    auto* words = reinterpret_cast<uint32_t*>(&m);
    words[0] = uint32_t(uint16_t(s)) << 16;
    // The cast through uint16_t stops a negative s from spilling into element 4's half: -1 gives
    // 0x0000FFFF, where plain sign extension would give 0xFFFFFFFF.
    words[2] = uint16_t(s);
    words[5] = uint32_t(uint16_t(s)) << 16;
    // Element 15 stays 1 whatever s is, so the matrix scales x, y and z without the perspective
    // divide cancelling the scale.
    words[7] = 1;
    return m;
}

// Bytes of any record as the commands of a served resource.
template <class T> std::vector<F3DGfx> AsCommands(const T* records, size_t count) {
    // The byte count is rounded up to whole commands: with 16-byte commands, 40 bytes of records
    // take three, and the last one's unused tail keeps the vector's initial value. T must be
    // trivially copyable, as its bytes are copied raw.
    std::vector<F3DGfx> commands((count * sizeof(T) + sizeof(F3DGfx) - 1) / sizeof(F3DGfx));
    std::memcpy(commands.data(), records, count * sizeof(T));
    return commands;
}

constexpr uint8_t kCalleeRed = 0x5A;
// The red of each fixture vertex. The vertex probes look for it in the slot their command names,
// so a load into another slot shows.
constexpr uint8_t kVertexRed = 0x55;

// Commands carry these strings by address, so they have static storage, and alignas(8) keeps the
// low three bits of each address zero.
alignas(8) const char kPushedDir[] = "cov/dir/file";
alignas(8) const char kShaderName[] = "__KVA__cov/shader";
alignas(8) const char kSourceFile[] = "cov.c";
alignas(8) const char kTexturePath[] = "cov/tex";
alignas(8) const char kBlendedName[] = "__KVA__cov/blended";
alignas(8) const char kCalleeF3D[] = "cov/callee-f3d";
alignas(8) const char kCalleeF3DEX2[] = "cov/callee-ex2";
alignas(8) const char kMatrixPath[] = "cov/mtx";
alignas(8) const char kVertexPath[] = "cov/vtx";

// How a probe's command leaves: on to the command after its span, or
// somewhere the check itself states.
enum class Leaves { Next, Elsewhere };

// One test case. RunProbe runs prefix, then calls before, steps command and calls check. A
// default-made Probe has an empty command, which RunProbe reports as a name without a list.
struct Probe {
    Probe() = default;
    // The optional arguments come last, so a usual probe is only prefix, command and check. A
    // probe that needs before has to spell out Leaves::Next, as G_POPMTX does.
    Probe(std::vector<F3DGfx> prefix, std::vector<F3DGfx> command, std::function<void()> check,
          Leaves leaves = Leaves::Next, std::function<void()> before = {})
        : prefix(std::move(prefix)), command(std::move(command)), check(std::move(check)), leaves(leaves),
          before(std::move(before)) {}

    std::vector<F3DGfx> prefix;  // commands that set up what the command needs
    // Its size is also the expected span: RunProbe compares it with how far the interpreter moved,
    // so a missing or extra data command here fails the probe.
    std::vector<F3DGfx> command; // the command under test and its data commands
    std::function<void()> check; // what shows that the handler ran, right after it
    Leaves leaves = Leaves::Next;
    std::function<void()> before; // the state just before, when the check needs it
};

// The parameter is the microcode. One fixture instance serves a whole table, so whatever a probe
// leaves behind in mGfx or in globals is still there for the next unless RunProbe resets it.
class OpcodeCoverage : public InterpreterFixture, public ::testing::WithParamInterface<UcodeHandlers> {
protected:
    void SetUp() override {
        InterpreterFixture::SetUp();
        for (int i = 0; i < 4; i++) {
            Fast::F3DVtx v{};
            // The four corners of a unit square, (0,0), (1,0), (0,1) and (1,1), at z 0. Their s
            // values 0, 32, 64 and 96 lie one texel apart, since a texel is 32 units.
            v.v.ob[0] = static_cast<int16_t>(i & 1);
            v.v.ob[1] = static_cast<int16_t>(i >> 1);
            v.v.tc[0] = static_cast<int16_t>(32 * i);
            v.v.cn[0] = kVertexRed;
            v.v.cn[3] = 0xFF;
            mVertices[i] = v;
        }
        // Scale and centre are in quarter pixels: 640 / 4 = 160 and 480 / 4 = 120, which makes a
        // 320 x 240 viewport centred at (160, 120).
        mViewport = {{640, 480, 511, 0}, {640, 480, 511, 0}};
        // An 8 x 4 sprite at (10, 20), unscaled; an 8 x 8 16-bit background of mTexels.
        mSprite.s.objX = 10 << 2;
        mSprite.s.objY = 20 << 2;
        // Sprite positions have two fraction bits, scales ten and image sizes five, so 1 << 10 is
        // a scale of 1 and 8 << 5 is 8 texels.
        mSprite.s.scaleW = mSprite.s.scaleH = 1 << 10;
        mSprite.s.imageW = 8 << 5;
        mSprite.s.imageH = 4 << 5;
        // Background sizes have two fraction bits, unlike the sprite's five. Frame and image are
        // equal, so the whole image is drawn once.
        mBg.b.imageW = mBg.b.imageH = 8 << 2;
        mBg.b.frameW = mBg.b.frameH = 8 << 2;
        mBg.b.imagePtr = reinterpret_cast<uintptr_t>(mTexels);
        // Size code 2 means 16 bits a texel: 8 x 8 texels take 128 bytes, half of mTexels.
        mBg.b.imageSiz = 2;
        for (size_t i = 0; i < sizeof(mTexels); i++) {
            // As 7 is odd, i * 7 + 1 gives a different byte for each of the 256 positions, so a
            // copy from a wrong offset cannot compare equal.
            mTexels[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        const MtxS twice = DiagonalMatrix(2);
        // Each callee ends with its own family's end command, because F3D and F3DEX2 give G_ENDDL
        // different opcodes. The vertex, matrix and viewport paths served here get typed resources
        // further down, after this call.
        ServeLists({
            {"cov/callee-f3d", List(Gbi::DPSetEnvColor(kCalleeRed, 0, 0, 0), Gbi::SPEndDisplayList(ucode_f3d))},
            {"cov/callee-ex2", List(Gbi::DPSetEnvColor(kCalleeRed, 0, 0, 0), Gbi::SPEndDisplayList(ucode_f3dex2))},
            {"cov/vtx", AsCommands(mVertices, 4)},
            {"cov/mtx", AsCommands(&twice, 1)},
            {"cov/vp", AsCommands(&mViewport, 1)},
            {kTexturePath, {}},
        });
        // The vertices, the matrix and the viewport as the resource types
        // their commands take (a light's record carries the viewport).
        auto vertices = std::make_shared<Fast::Vertex>(std::make_shared<Vorn::ResourceInitData>());
        vertices->VertexList.assign(std::begin(mVertices), std::end(mVertices));
        auto matrix = std::make_shared<Fast::Matrix>(std::make_shared<Vorn::ResourceInitData>());
        matrix->Data = twice;
        auto viewport = std::make_shared<Fast::Light>(std::make_shared<Vorn::ResourceInitData>());
        // The copy below writes a viewport over a light's record. Should the viewport ever outgrow
        // that record, the build stops here and the copy cannot run past Data.
        static_assert(sizeof(mViewport) <= sizeof(viewport->Data));
        std::memcpy(&viewport->Data, &mViewport, sizeof(mViewport));
        Vorn::ActiveResourceManager()->CacheExternalResource("cov/vtx", vertices);
        Vorn::ActiveResourceManager()->CacheExternalResource("cov/mtx", matrix);
        Vorn::ActiveResourceManager()->CacheExternalResource("cov/vp", viewport);
        // A 4 x 4 RGBA16 texture resource, by path and by hash.
        mTexture = std::make_shared<Fast::Texture>(std::make_shared<Vorn::ResourceInitData>());
        mTexture->Type = 2;
        mTexture->Width = mTexture->Height = 4;
        // 4 x 4 texels of two bytes make the 32 bytes. ImageData points into this buffer, so
        // replacing or resizing Buffer means setting ImageData again.
        mTexture->Buffer = std::make_shared<std::vector<char>>(32, '\x11');
        mTexture->ImageData = reinterpret_cast<uint8_t*>(mTexture->Buffer->data());
        mTexture->ImageDataSize = 32;
        // mTexture keeps its own reference, so the texture image probes can compare the address
        // the interpreter took with ImageData.
        Vorn::ActiveResourceManager()->CacheExternalResource(kTexturePath, mTexture);
        // Made once for the fixture and shared by the framebuffer probes, which pass its id in
        // their commands and look for it in the renderer's log.
        mFramebuffer = mGfx->CreateFrameBuffer(160, 120, 320, 240, 0, false);
    }

    // Looks the object up on each call, because RunProbe replaces both state objects for each
    // probe. A reference kept from one probe to the next would dangle.
    Fast::RspState& Rsp() { return *mGfx->mRsp; }
    Fast::RdpState& Rdp() { return *mGfx->mRdp; }
    // The command to run next, by reference. Once a step is done it already points past the
    // command that ran, or into the list it entered.
    F3DGfx*& Top() { return Fast::g_exec_stack.currCmd(); }

    // S2DEX counts as outside the F3D family here, so it gets the callee that ends with F3DEX2's
    // end command.
    const char* CalleePath(UcodeHandlers u) const { return Gbi::IsF3DFamily(u) ? kCalleeF3D : kCalleeF3DEX2; }
    F3DGfx* Callee(UcodeHandlers u) { return ListOf(CalleePath(u)); }

    // The next command is the callee's first, entered from the probe's command.
    std::function<void()> EntersCallee(UcodeHandlers u) {
        // u is captured by value, as the check runs after ProbeFor has returned.
        return [this, u] {
            ASSERT_FALSE(Fast::g_exec_stack.cmd_stack.empty());
            EXPECT_EQ(Top(), Callee(u));
            ASSERT_FALSE(Fast::g_exec_stack.gfx_path.empty());
            // The path's last entry has to be the calling command itself. For a call that spans
            // several commands, such as the one by hash, that is the first of them.
            EXPECT_EQ(Fast::g_exec_stack.gfx_path.back(), mProbeCommand);
        };
    }

    // The matrix flag bits differ between the families, so probes take them from these helpers and
    // do not write them out; S2DEX uses F3DEX2's.
    uint32_t Load(UcodeHandlers u) const { return Gbi::IsF3DFamily(u) ? Gbi::F3D_MTX_LOAD : Gbi::F3DEX2_MTX_LOAD; }
    uint32_t Push(UcodeHandlers u) const { return Gbi::IsF3DFamily(u) ? Gbi::F3D_MTX_PUSH : Gbi::F3DEX2_MTX_PUSH; }
    uint32_t Projection(UcodeHandlers u) const {
        return Gbi::IsF3DFamily(u) ? Gbi::F3D_MTX_PROJECTION : Gbi::F3DEX2_MTX_PROJECTION;
    }

    // Identity matrices, no culling, four vertices in slots 0 to 3.
    std::vector<F3DGfx> Geometry(UcodeHandlers u) {
        // The order counts: vertices are transformed as they are loaded, so both matrices have to
        // be in place before SPVertex. Clearing all the mode bits turns culling off, and triangles
        // of either winding then reach the buffer.
        return List(Gbi::SPMatrix(u, Gbi::Ptr(&mIdentity), Load(u) | Projection(u)),
                    Gbi::SPMatrix(u, Gbi::Ptr(&mIdentity), Load(u)), Gbi::SPGeometryMode(u, ~0u, 0),
                    Gbi::SPVertex(u, Gbi::Ptr(mVertices), 4, 0));
    }
    std::function<void()> Buffers(size_t triangles) {
        // Counts the triangles still waiting to be drawn. It works because RunProbe calls the
        // check before its Flush.
        return [this, triangles] { EXPECT_EQ(mGfx->mBufVboNumTris, triangles); };
    }
    // A texture image of mTexels, 16-bit, 8 texels wide.
    F3DGfx TextureImage() { return Gbi::DPSetTextureImage(0, 2, 8, Gbi::Ptr(mTexels)); }
    std::function<void()> Loads() {
        return [this] {
            // Either of the first two slots may hold the image; the check does not fix which one a
            // load fills.
            const auto& slots = Rdp().loaded_textures;
            EXPECT_TRUE(slots[0].addr == mTexels || slots[1].addr == mTexels);
        };
    }
    // A command that passes with its data commands (the check of its span is common to all).
    static std::function<void()> Passes() {
        return [] {};
    }

    Probe ProbeFor(UcodeHandlers u, const std::string& name);
    void RunProbe(UcodeHandlers u, uint8_t opcode, const char* name);

    // A renderer log line of the probe's frame starts with the text.
    bool Logged(const std::string& start) const { return !mLog.Matching(start).empty(); }

    // The lists hold addresses of the data members from here on. They belong to the fixture and
    // not to ProbeFor's locals, because the commands run after ProbeFor has returned.
    MtxS mIdentity = DiagonalMatrix(1);
    std::shared_ptr<Fast::Texture> mTexture;
    int mFramebuffer = 0;
    bool mCopied = false;
    uint16_t mReadBack[4] = {};
    MtxS mTwice = DiagonalMatrix(2);
    Fast::F3DVtx mVertices[4] = {};
    Fast::F3DVp_t mViewport = {};
    alignas(8) uint8_t mTexels[256] = {};
    Fast::F3DuObjSprite mSprite = {};
    Fast::F3DuObjBg mBg = {};
    alignas(8) uint8_t mDepthImage[64] = {};
    alignas(8) uint8_t mColorImage[64] = {};
    // The commands of the running probe. mProbeCommand and the exec stack point into this vector,
    // so it must not grow or be reassigned between start and stop.
    std::vector<F3DGfx> mList;
    F3DGfx* mProbeCommand = nullptr;
    // The modelview stack's depth just before the pop, stored by the G_POPMTX probe's before step
    // for its check.
    size_t mBeforeSize = 0;
};

// Picks by name because one command has different opcodes in different microcodes. It only builds
// the lists and closures: the interpreter state is reset afterwards, so anything a probe needs in
// that state belongs in its prefix or before.
Probe OpcodeCoverage::ProbeFor(UcodeHandlers u, const std::string& name) {
    const Gbi::Opcodes ops = Gbi::OpsOf(u);
    // --- Flow of a list
    if (name == "G_DL") {
        // Elsewhere is needed as the next command lies in the callee's list. The span check would
        // subtract pointers into two different arrays.
        return {{}, {Gbi::SPDisplayList(u, Gbi::Ptr(Callee(u)))}, EntersCallee(u), Leaves::Elsewhere};
    }
    if (name == "G_ENDDL") {
        // The probe's list is the only one on the stack, so ending it empties the stack. With
        // Leaves::Next, RunProbe would then fail for want of a next command.
        return {{},
                {Gbi::SPEndDisplayList(u)},
                [] { EXPECT_TRUE(Fast::g_exec_stack.cmd_stack.empty()); },
                Leaves::Elsewhere};
    }
    if (name == "G_DL_KVA_FILEPATH") {
        return {{}, {Gbi::DLKvaFilePath(CalleePath(u))}, EntersCallee(u), Leaves::Elsewhere};
    }
    if (name == "G_DL_KVA_HASH") {
        return {{}, Gbi::DLKvaHash(HashOf(CalleePath(u))), EntersCallee(u), Leaves::Elsewhere};
    }
    if (name == "G_DL_INDEX") {
        // Command 0 of segment 3 is the callee's start (S2DEX has no command that sets a segment).
        return {{}, {Gbi::DLIndex(3, 0)}, EntersCallee(u), Leaves::Elsewhere, [this, u] {
                    // Set in before, so that it comes after RunProbe's resets and the start of the
                    // frame.
                    mGfx->mSegmentPointers[3] = reinterpret_cast<uintptr_t>(Callee(u));
                }};
    }
    if (name == "G_BRANCH_Z_KVA") {
        // Vertex 0 lies at depth 0, below the threshold: the branch is taken.
        return {Geometry(u), Gbi::BranchZKva(0, 100, HashOf(CalleePath(u))), EntersCallee(u), Leaves::Elsewhere};
    }
    if (name == "G_NOOP") {
        // A bare no-op would leave nothing to check. This form carries a source file and a line,
        // and its handler adds an entry with that line to disp_stack.
        return {{}, {Gbi::DPNoOpOpenDisp(u, kSourceFile, 42)}, [] {
                    ASSERT_EQ(Fast::g_exec_stack.disp_stack.size(), 1u);
                    EXPECT_EQ(Fast::g_exec_stack.disp_stack.back().line, 42);
                }};
    }
    if (name == "G_SPNOOP" || name == "G_CULLDL" || name == "G_RDPHALF_1" || name == "G_RDPLOADSYNC" ||
        name == "G_RDPPIPESYNC" || name == "G_RDPTILESYNC" || name == "G_RDPFULLSYNC" || name == "G_OBJ_RENDERMODE" ||
        name == "G_OBJ_RECTANGLE_R") {
        // Commands the runtime has no work for.
        F3DGfx command = name == "G_SPNOOP"           ? Gbi::SPNoOp(u)
                         : name == "G_CULLDL"         ? Gbi::SPCullDisplayList(u, 0, 3)
                         : name == "G_RDPHALF_1"      ? Gbi::Cmd(Gbi::Sh(ops.rdphalf_1, 24, 8), 0x1234)
                         : name == "G_RDPLOADSYNC"    ? Gbi::DPLoadSync()
                         : name == "G_RDPPIPESYNC"    ? Gbi::DPPipeSync()
                         : name == "G_RDPTILESYNC"    ? Gbi::DPTileSync()
                         : name == "G_RDPFULLSYNC"    ? Gbi::DPFullSync()
                         : name == "G_OBJ_RENDERMODE" ? Gbi::SPObjRenderMode(0)
                                                      : Gbi::Cmd(Gbi::Sh(0xDA, 24, 8), Gbi::Ptr(mTexels));
        // With nothing to observe in the state, these rest on RunProbe's own checks: the opcode
        // matches, the command ran, and the next one follows directly.
        return {{}, {command}, Passes()};
    }
    if (name == "G_PUSHCD") {
        return {{}, {Gbi::PushCd(kPushedDir)}, [] {
                    ASSERT_FALSE(currentDir.empty());
                    // The path loses its last component: "cov/dir/file" leaves "cov/dir" on the
                    // stack.
                    EXPECT_EQ(currentDir.top(), "cov/dir");
                }};
    }
    if (name == "G_MARKER") {
        return {{}, Gbi::Marker(0x1234), [this] { EXPECT_TRUE(mGfx->mMarkerOn); }};
    }
    if (name == "G_LOAD_UCODE") {
        // The target has to differ from u or the switch would not show: S2DEX changes to F3D, and
        // the others change to S2DEX. RunProbe selects u again for the next probe.
        const UcodeHandlers other = u == ucode_s2dex ? ucode_f3d : ucode_s2dex;
        return {{}, {Gbi::SelectUcode(other)}, [other] { EXPECT_EQ(Fast::gfx_get_target_ucode(), other); }};
    }

    // --- Geometry
    if (name == "G_MTX") {
        // No projection flag is given, so the load goes to the modelview matrix, whose first
        // element becomes 2.
        return {{}, {Gbi::SPMatrix(u, Gbi::Ptr(&mTwice), Load(u))}, [this] {
                    EXPECT_EQ(mGfx->TopModelview()[0][0], 2.0f);
                }};
    }
    if (name == "G_MTX_KVA_FILEPATH") {
        // Read with the selected microcode's matrix bits: F3D's under the F3D
        // family, F3DEX2's under F3DEX2 and S2DEX.
        const UcodeHandlers bits = Gbi::IsF3DFamily(u) ? ucode_f3d : ucode_f3dex2;
        return {{}, {Gbi::MtxKvaFilePath(bits, kMatrixPath, Load(bits))}, [this] {
                    EXPECT_EQ(mGfx->TopModelview()[0][0], 2.0f);
                }};
    }
    if (name == "G_MTX_KVA") {
        const UcodeHandlers bits = Gbi::IsF3DFamily(u) ? ucode_f3d : ucode_f3dex2;
        return {{}, Gbi::MtxKva(bits, HashOf(kMatrixPath), Load(bits)), [this] {
                    EXPECT_EQ(mGfx->TopModelview()[0][0], 2.0f);
                }};
    }
    if (name == "G_POPMTX") {
        // The push comes first so that the pop has a matrix to remove. The check compares depths,
        // not matrices: one less than the size stored just before the command.
        return {{Gbi::SPMatrix(u, Gbi::Ptr(&mIdentity), Load(u)), Gbi::SPMatrix(u, Gbi::Ptr(&mTwice), Push(u))},
                {Gbi::SPPopMatrixN(u, 1)},
                [this] { EXPECT_EQ(Rsp().modelview_matrix_stack_size + 1u, mBeforeSize); },
                Leaves::Next,
                [this] { mBeforeSize = Rsp().modelview_matrix_stack_size; }};
    }
    if (name == "G_VTX") {
        // Two vertices go to slots 3 and 4. A handler that ignored the first slot would fill 0 and
        // 1 and fail here.
        return {{}, {Gbi::SPVertex(u, Gbi::Ptr(mVertices), 2, 3)}, [this] {
                    EXPECT_EQ(Rsp().loaded_vertices[3].color.r, kVertexRed);
                    EXPECT_EQ(Rsp().loaded_vertices[4].color.r, kVertexRed);
                }};
    }
    if (name == "G_VTX_WIDE") {
        return {{}, {Gbi::VtxWide(Gbi::Ptr(mVertices), 1, 7)}, [this] {
                    EXPECT_EQ(Rsp().loaded_vertices[7].color.r, kVertexRed);
                }};
    }
    if (name == "G_VTX_KVA_FILEPATH") {
        return {{}, Gbi::VtxKvaFilePath(Gbi::Ptr(kVertexPath), 1, 5, 2), [this] {
                    EXPECT_EQ(Rsp().loaded_vertices[5].color.r, kVertexRed);
                }};
    }
    if (name == "G_VTX_KVA_HASH") {
        return {{}, Gbi::VtxKvaHash(HashOf(kVertexPath), 1, 6), [this] {
                    EXPECT_EQ(Rsp().loaded_vertices[6].color.r, kVertexRed);
                }};
    }
    if (name == "G_MODIFYVTX") {
        // 0x01000200 packs s = 0x100 (256) and t = 0x200 (512), while vertex 1 of the fixture has
        // s 32 and t 0.
        return {Geometry(u), {Gbi::SPModifyVertex(u, 1, Gbi::G_MWO_POINT_ST, 0x01000200)}, [this] {
                    EXPECT_NE(Rsp().loaded_vertices[1].u, 32.0f);
                    EXPECT_NE(Rsp().loaded_vertices[1].v, 0.0f);
                }};
    }
    if (name == "G_TRI1") {
        return {Geometry(u), {Gbi::SP1Triangle(u, 0, 1, 2)}, Buffers(1)};
    }
    if (name == "G_TRI2") {
        // The fourth and the last arguments are flags, so the triangles are 0, 1, 2 and 1, 2, 3.
        return {Geometry(u), {Gbi::SP2Triangles(u, 0, 1, 2, 0, 1, 2, 3, 0)}, Buffers(2)};
    }
    if (name == "G_QUAD") {
        // F3DEX's quadrangle has no public macro; its two triangles share the first vertex.
        const F3DGfx quad = Gbi::IsF3DFamily(u) ? Gbi::Cmd(0xB5000000, 0x06040200) : Gbi::SP1Quadrangle(0, 1, 3, 2);
        // Each byte of the F3DEX word above is a vertex slot doubled: 0x06040200 names slots 3, 2,
        // 1 and 0.
        return {Geometry(u), {quad}, Buffers(2)};
    }
    if (name == "G_TRI1_KVA") {
        return {Geometry(u), {Gbi::Tri1Kva(0, 1, 2)}, Buffers(1)};
    }
    if (name == "G_TRI1_WIDE") {
        return {Geometry(u), {Gbi::Tri1Wide(1, 2, 3)}, Buffers(1)};
    }
    if (name == "G_GEOMETRYMODE" || name == "G_SETGEOMETRYMODE") {
        // back() takes the command that sets bits, and the next probe's front() the one that
        // clears them. Picking the wrong one of a pair would trip RunProbe's opcode check.
        return {{}, {Gbi::SPGeometryMode(u, 0, Gbi::G_FOG).back()}, [this] {
                    EXPECT_TRUE(Rsp().geometry_mode & Gbi::G_FOG);
                }};
    }
    if (name == "G_CLEARGEOMETRYMODE") {
        // Two bits are set and one is cleared, and the whole mode word is compared, so a handler
        // that cleared everything would fail as well.
        return {{Gbi::SPGeometryMode(u, 0, Gbi::G_FOG | Gbi::G_ZBUFFER).back()},
                {Gbi::SPGeometryMode(u, Gbi::G_FOG, 0).front()},
                [this] { EXPECT_EQ(Rsp().geometry_mode, Gbi::G_ZBUFFER); }};
    }
    // Shift 2 and length 1 select bit 2 alone. The data is passed already in position: 4 is 1 <<
    // 2, not 1. The high word's probe below does the same with two bits from bit 20.
    if (name == "G_SETOTHERMODE_L") {
        // G_MDSFT_ZSRCSEL: primitive depth.
        return {{}, {Gbi::SPSetOtherMode(u, false, 2, 1, 4)}, [this] { EXPECT_EQ(Rdp().other_mode_l & 4, 4u); }};
    }
    if (name == "G_SETOTHERMODE_H") {
        // G_MDSFT_CYCLETYPE: two cycles.
        return {{}, {Gbi::SPSetOtherMode(u, true, 20, 2, 1u << 20)}, [this] {
                    EXPECT_EQ(Rdp().other_mode_h & (3u << 20), 1u << 20);
                }};
    }
    if (name == "G_TEXTURE") {
        // The two scales differ (a half and a quarter in 0.16 fixed point), so s and t swapped
        // would show.
        return {{}, {Gbi::SPTexture(u, 0x8000, 0x4000, 0, 1, 1)}, [this] {
                    EXPECT_EQ(Rsp().texture_scaling_factor.s, 0x8000);
                    EXPECT_EQ(Rsp().texture_scaling_factor.t, 0x4000);
                }};
    }
    if (name == "G_MOVEWORD") {
        // Both values travel in one word as 16-bit halves; the negative offset shows that the low
        // half is read as signed.
        return {{}, {Gbi::SPFogFactor(u, 0x100, -0x80)}, [this] {
                    EXPECT_EQ(Rsp().fog_mul, 0x100);
                    EXPECT_EQ(Rsp().fog_offset, -0x80);
                }};
    }
    if (name == "G_MOVEMEM") {
        return {{}, {Gbi::SPViewport(u, Gbi::Ptr(&mViewport))}, [this] { EXPECT_GT(Rdp().viewport.width, 0); }};
    }
    if (name == "KVA_G_MOVEMEM_HASH") {
        // This choice follows the exact microcode and not the family split of the matrix probes:
        // anything but F3DEX2, S2DEX included, gets F3D's viewport index.
        const uint32_t index = u == ucode_f3dex2 ? Gbi::F3DEX2_MV_VIEWPORT : Gbi::F3D_MV_VIEWPORT;
        return {{}, Gbi::MoveMemKvaHash(HashOf("cov/vp"), index, 0, 0), [this] { EXPECT_GT(Rdp().viewport.width, 0); }};
    }
    if (name == "G_PUSH_SHADER") {
        return {{}, {Gbi::PushShader(Gbi::Ptr(kShaderName))}, [this] { EXPECT_EQ(mGfx->mShaderStack.size(), 1u); }};
    }
    if (name == "G_POP_SHADER") {
        // The push in the prefix gives the pop something to remove; the stack starts empty, so
        // without it the check would pass by itself.
        return {{Gbi::PushShader(Gbi::Ptr(kShaderName))}, {Gbi::PopShader()}, [this] {
                    EXPECT_TRUE(mGfx->mShaderStack.empty());
                }};
    }
    if (name == "G_INVALTEXCACHE") {
        return {{},
                {Gbi::InvalTexCache(0)},
                [this] { EXPECT_TRUE(mGfx->mTextureCache.map.empty()); },
                Leaves::Next,
                [this] {
                    // One entry is put in the cache first, or finding it empty afterwards would
                    // prove nothing. The count of exactly one also needs earlier probes to have
                    // left no entry there.
                    Fast::TextureCacheKey key{};
                    key.texture_addr = mTexels;
                    mGfx->TextureCacheLookup(0, key);
                    ASSERT_EQ(mGfx->mTextureCache.map.size(), 1u);
                }};
    }
    if (name == "G_SETPRIMDEPTH") {
        return {{}, {Gbi::DPSetPrimDepth(0x1234, 0)}, [this] { EXPECT_EQ(Rdp().prim_depth_z, 0x1234); }};
    }

    // --- Rasteriser state
    if (name == "G_SETTIMG") {
        return {{}, {TextureImage()}, [this] {
                    EXPECT_EQ(Rdp().texture_image.addr, mTexels);
                    EXPECT_EQ(Rdp().texture_image.width, 8u);
                }};
    }
    if (name == "G_SETTILE") {
        return {{}, {Gbi::DPSetTile(2, 1, 1, 0x40, 3, 5, 0, 0, 0, 0, 0, 0)}, [this] {
                    EXPECT_EQ(Rdp().tiles[3].fmt, 2);
                    EXPECT_EQ(Rdp().tiles[3].palette, 5);
                }};
    }
    if (name == "G_SETTILESIZE") {
        // Tile corners stay in quarter texels: 31 * 4 is stored as 124 and not turned back into
        // 31.
        return {{}, {Gbi::DPSetTileSize(2, 0, 0, 31 * 4, 15 * 4)}, [this] {
                    EXPECT_EQ(Rdp().tiles[2].lrs, 124.0f);
                    EXPECT_EQ(Rdp().tiles[2].lrt, 60.0f);
                }};
    }
    if (name == "G_LOADBLOCK") {
        // The load needs an image and a tile set first. 63 is the last texel's index, so 64 texels
        // of 16 bits, 128 bytes, are read from mTexels.
        return {{TextureImage(), Gbi::DPSetTile(0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0)},
                {Gbi::DPLoadBlock(7, 0, 0, 63, 0)},
                Loads()};
    }
    if (name == "G_LOADTILE") {
        // The far corner is inclusive and in quarter texels, so 7 * 4 loads 8 x 8 texels. The
        // tile's line of 2 is two 64-bit words, one row of eight 16-bit texels.
        return {{TextureImage(), Gbi::DPSetTile(0, 2, 2, 0, 7, 0, 0, 0, 0, 0, 0, 0)},
                {Gbi::DPLoadTile(7, 0, 0, 7 * 4, 7 * 4)},
                Loads()};
    }
    if (name == "G_LOADTLUT") {
        // 15 is the last colour's index: 16 colours of two bytes are the 32 bytes compared. The
        // comparison is raw, so the palette has to keep the image's byte order.
        return {{TextureImage(), Gbi::DPSetTile(0, 2, 0, 256, 7, 0, 0, 0, 0, 0, 0, 0)},
                {Gbi::DPLoadTLUTCmd(7, 15)},
                [this] { EXPECT_EQ(0, std::memcmp(Rdp().palette_memory, mTexels, 32)); }};
    }
    if (name == "G_SETFILLCOLOR") {
        // The fill word holds one 16-bit colour twice. 0xFFFE is five full bits each of red, green
        // and blue with the alpha bit clear.
        return {{}, {Gbi::DPSetFillColor(0xFFFEFFFE)}, [this] { EXPECT_NE(Rdp().fill_color.r, 0); }};
    }
    if (name == "G_SETFOGCOLOR") {
        // Here and in the colour probes below the four channels get different values, so a mix-up
        // that touches the checked channel shows.
        return {{}, {Gbi::DPSetFogColor(1, 2, 3, 4)}, [this] { EXPECT_EQ(Rdp().fog_color.b, 3); }};
    }
    if (name == "G_SETBLENDCOLOR") {
        return {{}, {Gbi::DPSetBlendColor(1, 2, 3, 4)}, [this] { EXPECT_EQ(Rdp().blend_color.g, 2); }};
    }
    if (name == "G_SETPRIMCOLOR") {
        return {{}, {Gbi::DPSetPrimColor(0, 9, 1, 2, 3, 4)}, [this] {
                    EXPECT_EQ(Rdp().prim_color.a, 4);
                    EXPECT_EQ(Rdp().prim_lod_fraction, 9);
                }};
    }
    if (name == "G_SETENVCOLOR") {
        return {{}, {Gbi::DPSetEnvColor(1, 2, 3, 4)}, [this] { EXPECT_EQ(Rdp().env_color.r, 1); }};
    }
    if (name == "G_SETGRAYSCALE") {
        return {{}, {Gbi::SetGrayscale(true)}, [this] { EXPECT_TRUE(Rdp().grayscale); }};
    }
    if (name == "G_SETINTENSITY") {
        return {{}, {Gbi::SetIntensity(10, 20, 30, 40)}, [this] { EXPECT_EQ(Rdp().grayscale_color.g, 20); }};
    }
    if (name == "G_SETCOMBINE") {
        // (TEXEL0 - 0) * SHADE + 0 in both cycles.
        return {{}, {Gbi::DPSetCombineLERP(1, 15, 4, 7, 1, 7, 4, 7, 1, 15, 4, 7, 1, 7, 4, 7)}, [this] {
                    EXPECT_NE(Rdp().combine_mode, 0u);
                }};
    }
    if (name == "G_SETSCISSOR") {
        return {{}, {Gbi::DPSetScissor(0, 10, 20, 110, 220)}, [this] { EXPECT_GT(Rdp().scissor.width, 0); }};
    }
    if (name == "G_RDPSETOTHERMODE") {
        // This command replaces both mode words at once: the low 24 bits of its first word go to
        // the high mode, and the second word becomes the low mode.
        return {{}, {Gbi::Cmd(Gbi::Sh(0xEF, 24, 8) | (1u << 20), 4)}, [this] {
                    EXPECT_EQ(Rdp().other_mode_h & (3u << 20), 1u << 20);
                    EXPECT_EQ(Rdp().other_mode_l, 4u);
                }};
    }
    if (name == "G_SETKEYR") {
        return {{}, {Gbi::DPSetKeyR(7, 8, 9)}, [this] { EXPECT_EQ(Rdp().key_center.r, 7); }};
    }
    if (name == "G_SETKEYGB") {
        // The arguments run centre, scale and width for green and then for blue, so blue's scale
        // is the fifth, 5.
        return {{}, {Gbi::DPSetKeyGB(1, 2, 3, 4, 5, 6)}, [this] { EXPECT_EQ(Rdp().key_scale.b, 5); }};
    }
    if (name == "G_SETCONVERT") {
        // The third coefficient is the telling one: its nine signed bits are split between the
        // command's two words, so -3 comes out only if they are joined and then sign-extended.
        return {{}, {Gbi::DPSetConvert(-1, 2, -3, 4, 5, -6)}, [this] { EXPECT_EQ(Rdp().convert_k[2], -3); }};
    }
    if (name == "G_SETZIMG") {
        return {
            {}, {Gbi::DPSetDepthImage(Gbi::Ptr(mDepthImage))}, [this] { EXPECT_EQ(Rdp().z_buf_address, mDepthImage); }};
    }
    if (name == "G_SETCIMG") {
        return {{}, {Gbi::DPSetColorImage(0, 2, 320, Gbi::Ptr(mColorImage))}, [this] {
                    EXPECT_EQ(Rdp().color_image_address, mColorImage);
                }};
    }

    // --- Rectangles (two triangles waiting in the buffer, or a depth clear),
    // framebuffers and the extended texture and tile commands.
    if (name == "G_TEXRECT" || name == "G_TEXRECTFLIP") {
        const bool flip = name == "G_TEXRECTFLIP";
        // 10 x 10 pixels from s 0 at one texel per pixel: the far corner is 10 texels on.
        return {{}, Gbi::SPTextureRectangle(u, 40, 40, 80, 80, 0, 0, 0, 1 << 10, 1 << 10, flip), [this, flip] {
                    EXPECT_EQ(mGfx->mBufVboNumTris, 2u);
                    // A rectangle's corners are written to vertex slots from 64 on, with the near
                    // corner in 64 and the far one in 66. Ten texels of 32 units give 320, and the
                    // flipped form has it negative.
                    EXPECT_EQ(Rsp().loaded_vertices[66].u, flip ? -320.0f : 320.0f);
                }};
    }
    if (name == "G_FILLRECT") {
        // No colour image set: the depth image is the one filled.
        return {{}, {Gbi::DPFillRectangle(10, 10, 20, 20)}, [this] {
                    // The clear goes to the renderer at once, so it shows in the log while no
                    // triangle waits in the buffer.
                    EXPECT_TRUE(Logged("ClearDepthRegion("));
                    EXPECT_EQ(mGfx->mBufVboNumTris, 0u);
                }};
    }
    if (name == "G_TEXRECT_WIDE") {
        // From x -40 (quarter pixels, 24-bit signed) with s one texel in.
        return {{},
                {Gbi::Cmd(Gbi::Sh(Fast::Op::G_TEXRECT_WIDE, 24, 8) | 160, Gbi::Sh(2, 24, 3) | 160),
                 Gbi::Cmd(0xFFFFD8, 0), Gbi::Cmd(Gbi::Sh(32, 16, 16), Gbi::Sh(1 << 10, 16, 16) | (1 << 10))},
                [this] {
                    // The 24-bit 0xFFFFD8 is -40. Divided by 640, half the 320-pixel width in
                    // quarter pixels, and less 1, it gives x = -1.0625, just left of the screen;
                    // read as unsigned it would land far to the right.
                    EXPECT_EQ(mGfx->mBufVboNumTris, 2u);
                    EXPECT_EQ(Rsp().loaded_vertices[64].u, 32.0f);
                    EXPECT_FLOAT_EQ(Rsp().loaded_vertices[64].x, -40 / 640.0f - 1);
                }};
    }
    if (name == "G_IMAGERECT") {
        return {{TextureImage(), Gbi::DPSetTile(0, 2, 2, 0, 7, 0, 0, 0, 0, 0, 0, 0), Gbi::DPLoadBlock(7, 0, 0, 63, 0)},
                {Gbi::Cmd(Gbi::Sh(Fast::Op::G_IMAGERECT, 24, 8) | 7, Gbi::Sh(8, 16, 16) | 4),
                 Gbi::Cmd(Gbi::Sh(0, 16, 16) | 0, Gbi::Sh(1, 16, 16) | 1),
                 Gbi::Cmd(Gbi::Sh(32, 16, 16) | 16, Gbi::Sh(8, 16, 16) | 4)},
                [this] {
                    EXPECT_EQ(mGfx->mBufVboNumTris, 2u);
                    // Tile corners count quarter texels and vertex coordinates 32nds of a texel,
                    // so the image's width of 8 reads 32 here and 256 below.
                    EXPECT_EQ(Rdp().tiles[7].lrs, 32.0f) << "the tile covers the whole 8 x 4 image";
                    EXPECT_EQ(Rdp().loaded_textures[0].size_bytes, 32u);
                    EXPECT_EQ(Rsp().loaded_vertices[66].u, 8 * 32.0f);
                }};
    }
    if (name == "G_FILLWIDERECT") {
        // With a colour image set, unlike in the G_FILLRECT probe, the fill is drawn as two
        // triangles. 0xF801 has all five red bits set, which widen to 255, and 0xFFFFF0 is x = -16
        // in quarter pixels.
        return {{Gbi::DPSetColorImage(0, 2, 320, Gbi::Ptr(mTexels)), Gbi::DPSetFillColor(0xF801)},
                {Gbi::Cmd(Gbi::Sh(Fast::Op::G_FILLWIDERECT, 24, 8) | 400, 300), Gbi::Cmd(0xFFFFF0, 8)},
                [this] {
                    EXPECT_EQ(mGfx->mBufVboNumTris, 2u);
                    EXPECT_EQ(Rsp().loaded_vertices[64].color.r, 255);
                    EXPECT_FLOAT_EQ(Rsp().loaded_vertices[64].x, -16 / 640.0f - 1);
                }};
    }
    if (name == "G_SETTILESIZE_INTERP") {
        // The command carries whole corners (0, 0, 4, 4) and fractional ones; the check wants the
        // fractional ones, with both interpolation indices at the 0 that RunProbe gives them.
        return {{}, Gbi::SetTileSizeInterp(2, 0, 0, 4, 4, 1.5f, 2.5f, 3.5f, 4.5f), [this] {
                    EXPECT_EQ(Rdp().tiles[2].uls, 1.5f);
                    EXPECT_EQ(Rdp().tiles[2].lrt, 4.5f);
                }};
    }
    if (name == "G_SETTILESIZE_LERP") {
        // At the default weight 1 the second corners are taken.
        return {{}, Gbi::SetTileSizeLerp(3, {1, 2, 3, 4}, {5, 6, 7, 8}), [this] {
                    EXPECT_EQ(Rdp().tiles[3].ult, 6.0f);
                    EXPECT_EQ(Rdp().tiles[3].lrs, 7.0f);
                }};
    }
    if (name == "G_SETTARGETINTERPINDEX") {
        return {{}, {Gbi::SetTargetInterpIndex(7)}, [this] { EXPECT_EQ(mGfx->mInterpolationIndexTarget, 7u); }};
    }
    if (name == "G_LOADBLOCK_WIDE") {
        return {{TextureImage(), Gbi::DPSetTile(0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0)},
                Gbi::LoadBlockWide(7, 0, 0, 63, 0),
                Loads()};
    }
    if (name == "G_SETTIMG_KVA_HASH") {
        return {{}, Gbi::SetTimgKvaHash(0, 2, 4, HashOf(kTexturePath)), [this] {
                    EXPECT_EQ(Rdp().texture_image.addr, mTexture->ImageData);
                }};
    }
    if (name == "G_SETTIMG_KVA_FILEPATH") {
        return {{}, {Gbi::SetTimgKvaFilePath(0, 2, 4, kTexturePath)}, [this] {
                    EXPECT_EQ(Rdp().texture_image.addr, mTexture->ImageData);
                }};
    }
    if (name == "G_REGBLENDEDTEX") {
        return {{}, Gbi::RegBlendedTex(kBlendedName, mTexels, mColorImage), [this] {
                    EXPECT_EQ(mGfx->mMaskedTextures.size(), 1u);
                }};
    }
    if (name == "G_EXTRAGEOMETRYMODE") {
        return {{}, {Gbi::ExtraGeometryMode(0, Fast::EX_INVERT_CULLING)}, [this] {
                    EXPECT_TRUE(Rsp().extra_geometry_mode & Fast::EX_INVERT_CULLING);
                }};
    }
    if (name == "G_SETFB") {
        return {{}, {Gbi::SetFb(mFramebuffer)}, [this] {
                    EXPECT_TRUE(mGfx->mDrawingToFramebuffer);
                    EXPECT_TRUE(Logged(fmt::format("StartDrawToFramebuffer({}, ", mFramebuffer)));
                }};
    }
    if (name == "G_RESETFB") {
        // SetFb runs first so that there is a redirection to end.
        return {{Gbi::SetFb(mFramebuffer)}, {Gbi::ResetFb()}, [this] { EXPECT_FALSE(mGfx->mDrawingToFramebuffer); }};
    }
    if (name == "G_SETTIMG_FB") {
        return {{}, {Gbi::SetTimgFb(mFramebuffer)}, [this] {
                    EXPECT_TRUE(Logged(fmt::format("SelectTextureFb({})", mFramebuffer)));
                }};
    }
    if (name == "G_COPYFB") {
        // The command holds mCopied's address and its handler sets the flag, which is why RunProbe
        // clears it before each list.
        return {{}, {Gbi::CopyFb(mFramebuffer, 0, true, &mCopied)}, [this] {
                    EXPECT_TRUE(Logged(fmt::format("CopyFramebuffer({}, ", mFramebuffer)));
                    EXPECT_TRUE(mCopied);
                }};
    }
    if (name == "G_READFB") {
        // 2 x 2 pixels of 16 bits match mReadBack's four entries; a larger read needs a larger
        // array.
        return {{}, Gbi::ReadFb(mFramebuffer, false, mReadBack, 2, 2), [this] {
                    EXPECT_TRUE(Logged(fmt::format("ReadFramebufferToCPU({}, 2, 2)", mFramebuffer)));
                }};
    }
    if (name == "G_OBJ_RECTANGLE") {
        return {{}, {Gbi::SPObjRectangle(&mSprite)}, [this] {
                    EXPECT_EQ(mGfx->mBufVboNumTris, 2u);
                    // 8 x 4 texels at one texel per pixel from (10, 20).
                    EXPECT_FLOAT_EQ(Rsp().loaded_vertices[66].x, 18 * 4 / 640.0f - 1);
                }};
    }
    if (name == "G_BG_1CYC" || name == "G_BG_COPY") {
        // Both commands take the same background record, so one check serves them: the image's
        // address, its 8 * 8 * 2 = 128 bytes, and the 16-bit size code on tile 7.
        const F3DGfx command = name == "G_BG_1CYC" ? Gbi::SPBgRect1Cyc(&mBg) : Gbi::SPBgRectCopy(&mBg);
        return {{}, {command}, [this] {
                    EXPECT_EQ(mGfx->mBufVboNumTris, 2u);
                    EXPECT_EQ(Rdp().texture_image.addr, mTexels);
                    EXPECT_EQ(Rdp().loaded_textures[0].orig_size_bytes, 8u * 8 * 2);
                    EXPECT_EQ(Rdp().tiles[7].siz, 2);
                }};
    }
    // No name matched. The empty command makes RunProbe fail, so a command added to a dispatch
    // table needs a probe above.
    return {};
}

// Runs the probe's list up to its command, checks, and ends the frame.
void OpcodeCoverage::RunProbe(UcodeHandlers u, uint8_t opcode, const char* name) {
    // A null name arrives only for G_LOAD_UCODE, as the calling loop skips the other unnamed
    // entries.
    const std::string label = name ? name : "G_LOAD_UCODE";
    SCOPED_TRACE(label);
    Probe probe = ProbeFor(u, label);
    // A failed ASSERT returns from this function only. The caller's loop goes on, so one run
    // reports each opcode that lacks a list.
    ASSERT_FALSE(probe.command.empty()) << "no list reaches " << label << " (0x" << std::hex << int{opcode} << ")";
    // The opcode is the top byte of the first 32-bit word. A probe encoded for another microcode
    // stops here, before it can run some other handler.
    ASSERT_EQ(probe.command.front().w0 >> 24, opcode) << "the public encoding gives another opcode";

    // Fresh state for each probe, so that a value left by an earlier one cannot satisfy this
    // check.
    mGfx->mRsp = std::make_unique<Fast::RspState>();
    mGfx->mRdp = std::make_unique<Fast::RdpState>();
    mGfx->mShaderStack = {};
    // currentDir is a global stack outside mGfx, so the new state objects do not reset it; the
    // G_PUSHCD probe leaves an entry there.
    while (!currentDir.empty()) {
        currentDir.pop();
    }
    Fast::gfx_set_target_ucode(u);
    mGfx->SpReset();
    // The closing command gives the probed one a successor, so there is a real next command to
    // compare with. A probe that leaves for Next never runs it, as the loop stops first.
    mList = List(probe.prefix, probe.command, Gbi::SPEndDisplayList(u));
    mProbeCommand = &mList[probe.prefix.size()];

    mGfx->mInterpolationIndex = 0;
    mGfx->mInterpolationIndexTarget = 0;
    mGfx->mMaskedTextures.clear();
    mCopied = false;
    mGfx->StartFrame();
    // Cleared after StartFrame, so that Logged finds only what the list itself made the renderer
    // do.
    mLog.lines.clear();
    Fast::g_exec_stack.start(mList.data());
    bool ran = false;
    // Each command of the list takes at most one step, so the list's length is a sufficient bound.
    // It also ends the loop if a prefix command wanders into another list and never reaches the
    // probe.
    for (size_t steps = 0; !ran && !Fast::g_exec_stack.cmd_stack.empty() && steps < mList.size(); steps++) {
        // Saved before the step, which moves the stack on to the next command.
        F3DGfx* current = Top();
        if (current == mProbeCommand && probe.before) {
            probe.before();
        }
        Fast::gfx_step();
        ran = current == mProbeCommand;
    }
    EXPECT_TRUE(ran) << label << " never ran";
    if (ran) {
        probe.check();
        if (probe.leaves == Leaves::Next) {
            ASSERT_FALSE(Fast::g_exec_stack.cmd_stack.empty());
            // For G_TEXRECT_WIDE the distance has to be 3, one command and its two data commands.
            // A distance of 1 would mean the data is about to be run as commands.
            EXPECT_EQ(Top() - mProbeCommand, static_cast<ptrdiff_t>(probe.command.size()))
                << "the next command run is not the one after the command's data";
        }
    }
    // The loop left the list part way, so the stack is dropped before the waiting triangles are
    // flushed and the frame opened above is closed.
    Fast::g_exec_stack.stop();
    mGfx->Flush();
    mGfx->EndFrame();
}

std::string UcodeName(const ::testing::TestParamInfo<UcodeHandlers>& info) {
    // Indexed by the enum's value, so the order has to follow UcodeHandlers. GoogleTest takes only
    // letters, digits and underscores here, and the names must differ.
    static const char* const names[] = {"F3D", "F3DAlt", "F3DEX", "F3DEXAlt", "F3DEX2", "S2DEX"};
    return names[info.param];
}

} // namespace

TEST_P(OpcodeCoverage, EveryOpcodeOfTheTableRunsItsHandler) {
    const UcodeHandlers u = GetParam();
    const Fast::GfxOpcodeTable& table = Fast::GfxDispatchTable(u);
    size_t reached = 0;
    for (int opcode = 0; opcode < 256; opcode++) {
        const Fast::GfxOpcodeEntry& entry = table[opcode];
        // G_LOAD_UCODE is probed even where the table has no name for it; other entries without a
        // name are not commands of this microcode.
        if (entry.name == nullptr && opcode != Fast::Op::G_LOAD_UCODE) {
            continue;
        }
        RunProbe(u, static_cast<uint8_t>(opcode), entry.name);
        // Counts the probes started, passed or not; failures are reported by RunProbe itself. The
        // count keeps a nearly empty table from passing unnoticed.
        reached++;
    }
    // The extended and rasteriser commands alone fill more than sixty slots.
    EXPECT_GT(reached, 60u);
}

INSTANTIATE_TEST_SUITE_P(EveryMicrocode, OpcodeCoverage,
                         ::testing::Values(ucode_f3d, ucode_f3d_alt, ucode_f3dex, ucode_f3dex_alt, ucode_f3dex2,
                                           ucode_s2dex),
                         UcodeName);

// A microcode number without a table keeps the commands every microcode
// shares, with the handlers the tests above reach, and ends its lists with
// either family's end.
class OpcodeCoverageWithoutTable : public InterpreterFixture {};

TEST_F(OpcodeCoverageWithoutTable, SharedCommandsAndBothListEnds) {
    const Fast::GfxOpcodeTable& none = Fast::GfxDispatchTable(0x7FF);
    const Fast::GfxOpcodeTable& f3d = Fast::GfxDispatchTable(ucode_f3d);
    const Fast::GfxOpcodeTable& f3dex2 = Fast::GfxDispatchTable(ucode_f3dex2);
    const Fast::GfxOpcodeTable& s2dex = Fast::GfxDispatchTable(ucode_s2dex);
    for (int opcode = 0; opcode < 256; opcode++) {
        SCOPED_TRACE(opcode);
        // Shared means named in F3D's table and handled by the same function in all three, so the
        // expected set comes from the tables and not from a list kept here.
        const bool shared = f3d[opcode].name != nullptr && f3d[opcode].handler == f3dex2[opcode].handler &&
                            f3d[opcode].handler == s2dex[opcode].handler;
        // 0xB8 is the F3D family's end of list and 0xDF is F3DEX2's. They are tested ahead of the
        // shared case because each belongs to one family's numbering.
        if (opcode == 0xB8 || opcode == 0xDF) {
            EXPECT_STREQ(none[opcode].name, "G_ENDDL");
        } else if (shared) {
            EXPECT_STREQ(none[opcode].name, f3d[opcode].name);
            EXPECT_EQ(none[opcode].handler, f3d[opcode].handler);
        } else if (opcode != Fast::Op::G_LOAD_UCODE) {
            EXPECT_EQ(none[opcode].name, nullptr) << none[opcode].name;
        }
    }
    Fast::gfx_set_target_ucode(static_cast<UcodeHandlers>(0x7FF));
    for (uint8_t end : {0xB8, 0xDF}) {
        // The colour command after the end is a tripwire: ten steps are allowed, so an end that
        // did not stop the list would make the trace longer than one.
        std::vector<F3DGfx> list = {Gbi::Cmd(uint64_t{end} << 24), Gbi::DPSetEnvColor(1, 2, 3, 4)};
        EXPECT_EQ(StepTrace(list.data(), 10).size(), 1u) << std::hex << int{end};
    }
}
