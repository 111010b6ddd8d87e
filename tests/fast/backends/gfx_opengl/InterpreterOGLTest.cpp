/*
 * Draws one textured perspective quad through the interpreter and the real OpenGL API, then
 * compares the picture with colours computed by a Python script. The script's JSON holds both the
 * inputs (matrices, vertices, texels, tile and mode settings) and the expected colour of each
 * probed pixel. The test encodes the inputs once as a display list and plays it at two MSAA
 * values, each time with a fresh API and interpreter. Both readbacks through OpenGL come before
 * the swap, and the X server's screen file is read after it.
 */
#include "fast/backends/gfx_opengl/GlFixture.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fast/kit/GbiEncode.h"
#include "fast/kit/NullWindowBackend.h"
#include "support/Command.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/GfxExecStack.h"
#include "vorn/fast/Interpreter.h"

namespace {

using GlTest::GlFixture;
using GlTest::Rgb;
namespace Gbi = FastKit::Gbi;

// The list's commands are encoded for the same microcode the interpreter is told to decode, so the
// two cannot drift apart.
constexpr UcodeHandlers kUcode = ucode_f3dex2;

// The interpreter on the real OpenGL API, in the window, as the window drives it.
class InterpreterOGL : public GlFixture {
protected:
    void StartInterpreter(int32_t msaa) {
        Vorn::Context::GetRawInstance()->GetConsoleVariables()->SetInteger("gSettings.MSAAValue", msaa);
        // The interpreter initialises its API itself.
        mApi = std::make_unique<Fast::GfxRenderingAPIOGL>();
        Fast::gfx_set_target_ucode(kUcode);
        mGfx = std::make_shared<Fast::Interpreter>();
        Fast::GfxSetInstance(mGfx);
        mGfx->Init(&mBackend, mApi.get(), "gl test", false, kWidth, kHeight, 0, 0);
        // What the GUI writes before a frame: the game view fills the window.
        mGfx->mCurDimensions.width = kWidth;
        mGfx->mCurDimensions.height = kHeight;
        mGfx->mGameWindowViewport = {0, 0, kWidth, kHeight};
    }

    void TearDown() override {
        // The interpreter was handed a raw pointer to mApi, so it goes before GlFixture::TearDown
        // frees the API and the context. After a full run it is already null; after a failed
        // assertion inside the loop it is not.
        mGfx.reset();
        Fast::g_exec_stack.stop();
        Fast::GfxSetInstance(nullptr);
        GlFixture::TearDown();
    }

    void Frame(std::vector<Fast::F3DGfx>& list) {
        mGfx->StartFrame();
        mGfx->Run(list.data(), {});
        mGfx->EndFrame();
    }

    FastKit::NullWindowBackend mBackend;
    std::shared_ptr<Fast::Interpreter> mGfx;
};

// An F3DEX2 list draws a perspective quad with a texture of coloured blocks;
// the colours land where the numpy oracles put them, read through the API,
// through glReadPixels and from the X server's screen. With multisampling
// the picture is drawn off screen and resolved into the window.
TEST_F(InterpreterOGL, TexturedQuadMatchesTheOracle) {
    // Starts as a failure, so only a reported 0 passes the check.
    int exitCode = -1;
    const std::string output =
        CommandOutput("/usr/bin/python3 " QNZ_TEST_SOURCE_DIR "/fast/backends/gfx_opengl/textured_quad_oracle.py " +
                          std::to_string(kWidth) + " " + std::to_string(kHeight),
                      &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    const auto scene = nlohmann::json::parse(output);
    const auto& probes = scene["probes"];
    // With no probes the three mismatch counts below would be 0 and the test would pass without
    // comparing anything.
    ASSERT_GT(probes.size(), 100u) << "the quad covers too little to tell";

    MtxS projection;
    MtxS modelview;
    const std::vector<int32_t> p = scene["projection"];
    const std::vector<int32_t> mv = scene["modelview"];
    // The copy takes a whole matrix whatever the vector's length, so the script must supply that
    // many integers.
    std::memcpy(&projection, p.data(), sizeof(projection));
    std::memcpy(&modelview, mv.data(), sizeof(modelview));
    std::vector<Fast::F3DVtx> vertices;
    for (const auto& raw : scene["vertices"]) {
        const std::vector<uint8_t> bytes = raw;
        Fast::F3DVtx v;
        std::memcpy(&v, bytes.data(), sizeof(v));
        vertices.push_back(v);
    }
    const std::vector<uint8_t> texels = scene["texels"];
    // The whole 320 x 240 screen: scale and translation in quarter pixels.
    const int16_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};

    const auto& tile = scene["tile"];
    const auto& load = scene["load"];
    const std::vector<uint32_t> c = scene["combine"];
    std::vector<Fast::F3DGfx> list;
    // 640 / 4 = 160 and 480 / 4 = 120: the view reaches 160 either side of x = 160 and 120 either
    // side of y = 120, the same 320 x 240 as the scissor.
    FastKit::AppendTo(list, Gbi::SPViewport(kUcode, Gbi::Ptr(viewport)));
    FastKit::AppendTo(list, Gbi::DPSetScissor(0, 0, 0, 320, 240));
    FastKit::AppendTo(list,
                      Gbi::SPMatrix(kUcode, Gbi::Ptr(&projection), Gbi::F3DEX2_MTX_LOAD | Gbi::F3DEX2_MTX_PROJECTION));
    FastKit::AppendTo(list, Gbi::SPMatrix(kUcode, Gbi::Ptr(&modelview), Gbi::F3DEX2_MTX_LOAD));
    // Clears every bit before setting the scene's, so no default mode is left in.
    FastKit::AppendTo(list, Gbi::SPGeometryMode(kUcode, ~0u, scene["mode"].get<uint32_t>()));
    FastKit::AppendTo(list, Gbi::SPTexture(kUcode, scene["tex_scale"][0], scene["tex_scale"][1], 0, 0, 1));
    FastKit::AppendTo(list, Gbi::SPSetOtherMode(kUcode, true, 0, 32, scene["other_mode"][0]));
    FastKit::AppendTo(list, Gbi::SPSetOtherMode(kUcode, false, 0, 32, scene["other_mode"][1]));
    FastKit::AppendTo(list, Gbi::DPSetCombineLERP(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10],
                                                  c[11], c[12], c[13], c[14], c[15]));
    // Tile 7 describes the load and tile 0 the drawing. Both start at texture memory address 0, so
    // tile 0 samples what the block load wrote.
    FastKit::AppendTo(list, Gbi::DPSetTextureImage(0, load["siz"], load["image_width"], Gbi::Ptr(texels.data())));
    FastKit::AppendTo(list, Gbi::DPSetTile(0, load["siz"], 0, 0, 7, 0, 0, 0, 0, 0, 0, 0));
    FastKit::AppendTo(list, Gbi::DPLoadSync());
    FastKit::AppendTo(list, Gbi::DPLoadBlock(7, 0, 0, load["lrs"], 0));
    FastKit::AppendTo(list, Gbi::DPSetTile(0, tile["siz"], tile["line"], 0, 0, 0, tile["cmt"], tile["maskt"],
                                           tile["shiftt"], tile["cms"], tile["masks"], tile["shifts"]));
    FastKit::AppendTo(list, Gbi::DPSetTileSize(0, tile["uls"], tile["ult"], tile["lrs"], tile["lrt"]));
    // Vertices are transformed as they are loaded, so the matrices, modes and texture scale have
    // to come first. The command takes the vector's address: it must not grow from here on.
    FastKit::AppendTo(list, Gbi::SPVertex(kUcode, Gbi::Ptr(vertices.data()), vertices.size(), 0));
    for (const auto& t : scene["triangles"]) {
        FastKit::AppendTo(list, Gbi::SP1Triangle(kUcode, t[0], t[1], t[2]));
    }
    FastKit::AppendTo(list, Gbi::DPFullSync());
    FastKit::AppendTo(list, Gbi::SPEndDisplayList(kUcode));

    for (const int32_t msaa : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << "msaa " << msaa);
        StartInterpreter(msaa);
        Frame(list);
        ASSERT_GT(mBackend.mPresents, 0);

        std::vector<uint16_t> packed(kWidth * kHeight);
        // Both readbacks need the back buffer, whose contents are undefined once the buffers are
        // swapped.
        mApi->ReadFramebufferToCPU(0, kWidth, kHeight, packed.data());
        std::vector<uint8_t> rgba(kWidth * kHeight * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // A row is 64 * 4 = 256 bytes, a multiple of every pack alignment, so rows carry no
        // padding.
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        SwapAndSync();
        GlTest::XwdScreen screen;
        ASSERT_TRUE(screen.Load(mScreenDir / "Xvfb_screen0"));

        int wrong[3] = {};
        for (const auto& probe : probes) {
            const int x = probe[0];
            const int row = probe[1];
            const Rgb expected{probe[2], probe[3], probe[4]};
            // Five bits a channel with the alpha bit set: {255, 128, 0} gives 31 << 11 | 16 << 6 |
            // 0 | 1 = 0xFC01.
            const uint16_t expectedPacked =
                ((expected[0] >> 3) << 11) | ((expected[1] >> 3) << 6) | ((expected[2] >> 3) << 1) | 1;
            const size_t i = static_cast<size_t>(row) * kWidth + x;
            wrong[0] += packed[i] != expectedPacked;
            wrong[1] += Rgb{rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]} != expected;
            // Probe rows count from the bottom as OpenGL's do, but the screen's from the top: row
            // 0 is y = 47. The window sits at the screen's corner, so x needs no offset.
            wrong[2] += screen.At(x, kHeight - 1 - row) != expected;
        }
        EXPECT_EQ(wrong[0], 0) << "of " << probes.size() << " read back by the API";
        EXPECT_EQ(wrong[1], 0) << "of " << probes.size() << " read with glReadPixels";
        EXPECT_EQ(wrong[2], 0) << "of " << probes.size() << " on the screen";
        // Released before the next pass replaces the API it points to.
        mGfx.reset();
        Fast::GfxSetInstance(nullptr);
    }
}

} // namespace
