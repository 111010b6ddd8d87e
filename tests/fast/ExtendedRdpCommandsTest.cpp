/*
 * Runs the extended texture, tile and geometry mode commands through the interpreter and checks
 * the RDP state, the log and the positions of the executed commands. Those positions show the
 * spans: a two-command form at 0 is followed by 2, and a jump to 3 means that one more command was
 * skipped. ExtendedRdpCommands keeps the running list as a member, so it can be inspected and run
 * again afterwards. TextureArchive adds an archive written during SetUp by a Python script, whose
 * JSON reply supplies the expected hashes and image bytes. The blended texture tests go on to a
 * drawn triangle and look at the textures the backend received.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TriangleFixture.h"
#include "support/Command.h"
#include "support/LogCapture.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "SampleResourceTypes.h"
#include "fast/kit/RdpCodes.h"

using namespace FastKit;
namespace Gbi = FastKit::Gbi;

namespace {

// The same number goes to the Python writer and to the factory registration; if the two differed,
// the textures in the archive would find no factory.
constexpr uint32_t kSampleTextureType = SampleResourceTypes::kTexture;

// Commands whose data words carry whole 32-bit values, floats among them.
class ExtendedRdpCommands : public TriangleFixture {
protected:
    // Appends the end command itself, so callers leave it out, yet its index shows up in the
    // result: two plain commands give {0, 1, 2}. The list moves into mList before it runs, because
    // Steps measures positions against that storage.
    std::vector<size_t> Run(std::vector<Fast::F3DGfx> commands) {
        commands.push_back(Gbi::SPEndDisplayList(ucode_f3dex2));
        mList = std::move(commands);
        return Steps();
    }
    // Runs mList again.
    std::vector<size_t> Steps() {
        std::vector<size_t> executed;
        for (const Step& step : StepTrace(mList.data())) {
            // The difference is only meaningful for steps inside mList. A test whose list enters
            // another one has to map those steps itself.
            executed.push_back(static_cast<size_t>(step.cmd - mList.data()));
        }
        return executed;
    }
    Fast::RdpTile& Tile(int i) { return mGfx->mRdp->tiles[i]; }

    // Outlives the run on purpose: a hashed image command writes its resolved address back into
    // this list, and a test reads it there.
    std::vector<Fast::F3DGfx> mList;
};

// Textures in a K2A that Python wrote, with the hashes Python computed.
class TextureArchive : public ExtendedRdpCommands {
protected:
    // The order matters: the script must have written the archive before it is opened, and the
    // factory must be registered before a test asks for a texture.
    void SetUp() override {
        ExtendedRdpCommands::SetUp();
        int exitCode = -1;
        const std::string output =
            CommandOutput("/usr/bin/python3 " QNZ_TEST_SOURCE_DIR "/fast/texture_archive.py textures.k2a " +
                              std::to_string(kSampleTextureType),
                          &exitCode);
        // Stops before the parse when the script fails, and shows what it printed instead of a
        // JSON error.
        ASSERT_EQ(exitCode, 0) << output;
        mFiles = nlohmann::json::parse(output);
        UseArchives({"textures.k2a"});
        ASSERT_TRUE(Vorn::ActiveResourceManager()->GetResourceLoader()->RegisterResourceFactory(
            std::make_shared<Fast::ResourceFactoryBinaryTextureV0>(), 0, "TestTexture", kSampleTextureType, 0));
    }
    uint64_t Hash(const std::string& path) {
        // The reply carries the hash as hexadecimal text, hence base 16. A path the script did not
        // list throws at at().
        return std::stoull(mFiles.at(path).at("hash").get<std::string>(), nullptr, 16);
    }
    std::vector<uint8_t> Image(const std::string& path) {
        return mFiles.at(path).at("image").get<std::vector<uint8_t>>();
    }
    // The bytes of the current texture image, as many as the file's image has.
    std::vector<uint8_t> CurrentImage(const std::string& path) {
        const uint8_t* addr = mGfx->mRdp->texture_image.addr;
        // Without an image the result is empty, so a comparison fails instead of reading through
        // null. Otherwise the image must hold at least as many bytes as the file's.
        return addr ? std::vector<uint8_t>(addr, addr + Image(path).size()) : std::vector<uint8_t>{};
    }

    // Maps each resource path to its "hash" and its "image" bytes, as the script reported them.
    nlohmann::json mFiles;
};

TEST_F(TextureArchive, ImagesNamedByHashLoadAndLeaveTheirAddressInTheList) {
    const std::vector<size_t> executed =
        Run(List(Gbi::SetTimgKvaHash(kFmtRgba, kSiz16, 8, Hash("textures/bricks")), Gbi::DPLoadSync()));
    // Index 1 is the hash's data command and is not executed; 2 is the sync and 3 the end that Run
    // added.
    EXPECT_EQ(executed, (std::vector<size_t>{0, 2, 3}));
    EXPECT_EQ(CurrentImage("textures/bricks"), Image("textures/bricks"));
    const Fast::TextureImage& image = mGfx->mRdp->texture_image;
    EXPECT_EQ(image.siz, kSiz16);
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.raw_tex_metadata.width, 8);
    EXPECT_EQ(image.raw_tex_metadata.height, 4);
    EXPECT_EQ(image.raw_tex_metadata.type, 2u);
    ASSERT_NE(image.raw_tex_metadata.resource, nullptr);
    EXPECT_EQ(image.raw_tex_metadata.resource->GetInitData()->Path, "textures/bricks");
    // The handler leaves the resolved address in the command's own second word, so the list is
    // changed by running it.
    EXPECT_EQ(mList[0].w1, reinterpret_cast<uintptr_t>(image.addr));

    // The stored address changes nothing: the hash finds the texture again.
    mGfx->mRdp->texture_image = {};
    EXPECT_EQ(Steps(), (std::vector<size_t>{0, 2, 3}));
    EXPECT_EQ(CurrentImage("textures/bricks"), Image("textures/bricks"));
}

TEST_F(TextureArchive, ImagesNamedByPathLoadAndAMissingOneSkipsNothing) {
    alignas(8) static const char glass[] = "__KVA__textures/glass";
    alignas(8) static const char missing[] = "__KVA__textures/none";
    LogCapture log;
    // The path form is a single command, so no index is missing here.
    EXPECT_EQ(Run({Gbi::SetTimgKvaFilePath(kFmtRgba, kSiz16, 4, glass), Gbi::DPLoadSync()}),
              (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(CurrentImage("textures/glass"), Image("textures/glass"));
    EXPECT_EQ(mGfx->mRdp->texture_image.width, 4u);
    EXPECT_EQ(mGfx->mRdp->texture_image.raw_tex_metadata.height, 4);

    // Unlike the hashed form, this one lets the next command run even though its texture is
    // missing: index 1 is still there.
    EXPECT_EQ(Run({Gbi::SetTimgKvaFilePath(kFmtRgba, kSiz16, 4, missing), Gbi::DPLoadSync()}),
              (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(log.Contains("[error] G_SETTIMG_KVA_FILEPATH: Texture is null")) << log.Text();
    EXPECT_EQ(CurrentImage("textures/glass"), Image("textures/glass")) << "the image before stays";
}

// A missing image passes the command after it too (its load), but never one
// that ends the list, enters another list or spans several commands.
TEST_F(TextureArchive, AMissingHashedImageSkipsTheLoadAfterItButNoFlowCommand) {
    // The alignment keeps the address even. The signature check turns odd pointers away, and the
    // plain image command below depends on the mark being recognised.
    alignas(8) static const char missing[] = "__KVA__textures/none";
    // As a command of its own, its data word is a pipe sync.
    const uint64_t unknown = 0xE700000012345678ull;
    std::vector<Fast::F3DGfx> sub = {Gbi::SPEndDisplayList(ucode_f3dex2)};
    struct Case {
        const char* what;
        std::vector<Fast::F3DGfx> image; // one or two commands
        Fast::F3DGfx next;
        // The expected start of the run, as indices into the list; 99 stands for the one command
        // of the sub list. After a hashed image the list is: 0 and 1 the image, 2 the next
        // command, 3 the hash data, 4 the sync, 5 the end. So {0, 3} means the load at 2 was
        // skipped, while {0, 2, 4} means the hashed call at 2 ran, found nothing and consumed its
        // data.
        std::vector<size_t> executed;
    };
    const Case cases[] = {
        {"unknown hash, a load", Gbi::SetTimgKvaHash(kFmtRgba, kSiz16, 8, unknown), Gbi::DPLoadSync(), {0, 3}},
        {"a file that is no texture",
         Gbi::SetTimgKvaHash(kFmtRgba, kSiz16, 8, Hash("textures/broken")),
         Gbi::DPLoadSync(),
         {0, 3}},
        {"unknown hash, the end",
         Gbi::SetTimgKvaHash(kFmtRgba, kSiz16, 8, unknown),
         Gbi::SPEndDisplayList(ucode_f3dex2),
         {0, 2}},
        {"unknown hash, a call",
         Gbi::SetTimgKvaHash(kFmtRgba, kSiz16, 8, unknown),
         Gbi::SPDisplayList(ucode_f3dex2, Gbi::Ptr(sub.data())),
         {0, 2, 99, 3}},
        {"unknown hash, a branch",
         Gbi::SetTimgKvaHash(kFmtRgba, kSiz16, 8, unknown),
         Gbi::SPBranchList(ucode_f3dex2, Gbi::Ptr(sub.data())),
         {0, 2, 99}},
        {"unknown hash, a hashed call",
         Gbi::SetTimgKvaHash(kFmtRgba, kSiz16, 8, unknown),
         Gbi::DLKvaHash(unknown)[0],
         {0, 2, 4}},
        {"missing path, a load",
         {Gbi::DPSetTextureImage(kFmtRgba, kSiz16, 8, Gbi::Ptr(missing))},
         Gbi::DPLoadSync(),
         {0, 2}},
        {"missing path, a call",
         {Gbi::DPSetTextureImage(kFmtRgba, kSiz16, 8, Gbi::Ptr(missing))},
         Gbi::SPDisplayList(ucode_f3dex2, Gbi::Ptr(sub.data())),
         {0, 1, 99, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        std::vector<Fast::F3DGfx> list = c.image;
        list.push_back(c.next);
        list.push_back(Gbi::HashData(unknown)); // data of a hashed call; a no-op for the rest
        list.push_back(Gbi::DPPipeSync());
        mList = list;
        mList.push_back(Gbi::SPEndDisplayList(ucode_f3dex2));
        std::vector<size_t> executed;
        for (const Step& step : StepTrace(mList.data())) {
            // The sub list has one command, so comparing with its start is enough. Subtracting
            // pointers into different arrays would have no meaning.
            const bool inSub = step.cmd == sub.data();
            executed.push_back(inSub ? 99 : static_cast<size_t>(step.cmd - mList.data()));
        }
        // Only the first steps matter: the rest of the list runs as usual.
        executed.resize(std::min(executed.size(), c.executed.size()));
        EXPECT_EQ(executed, c.executed);
        if (std::string(c.what) == "a file that is no texture") {
            EXPECT_TRUE(log.Contains("[error] G_SETTIMG_KVA_HASH: Texture is null")) << log.Text();
        }
    }
}

// Registrations by name reach the triangle path: the mask in slot 2, the
// replacement (here given as a texture resource path) in slot 4.
TEST_F(TextureArchive, BlendedTexturesReachTheMaskAndReplacementSlots) {
    alignas(8) static const char glass[] = "__KVA__textures/glass";
    alignas(8) static const char plainName[] = "textures/glass";
    alignas(8) static const char replacementPath[] = "__KVA__textures/replacement";
    alignas(8) static const char noSuchPath[] = "__KVA__textures/none";
    // One byte per texel of the 4 x 4 texture. The values 1 and 200 are there to show that the
    // size of a non-zero entry makes no difference.
    std::vector<uint8_t> mask(16, 0);
    mask[0] = 1;
    mask[5] = 200;

    LogCapture log;
    Run(List(Gbi::RegBlendedTex(plainName, mask.data(), replacementPath)));
    EXPECT_TRUE(log.Contains("[error] KVA_G_REGBLENDEDTEX: Texture is not a valid KVA resource name, unable to "
                             "register blended texture"))
        << log.Text();
    // The plain name lacks the resource mark, so nothing is registered under it.
    EXPECT_TRUE(mGfx->mMaskedTextures.empty());

    // The registration survives a replacement that cannot be loaded, only with a null replacement.
    // Index 1 is the command's second half.
    EXPECT_EQ(Run(List(Gbi::RegBlendedTex(glass, mask.data(), noSuchPath))), (std::vector<size_t>{0, 2}));
    ASSERT_TRUE(mGfx->mMaskedTextures.contains("textures/glass"));
    EXPECT_EQ(mGfx->mMaskedTextures.at("textures/glass").replacement, nullptr) << "a path that does not load";

    // Registering the same texture again fills in the entry made above.
    Run(List(Gbi::RegBlendedTex(glass, mask.data(), replacementPath)));
    const Fast::MaskedTextureEntry& entry = mGfx->mMaskedTextures.at("textures/glass");
    // The entry keeps the caller's pointer, not a copy, so the mask must stay alive until the
    // registration is gone.
    EXPECT_EQ(entry.mask, mask.data());
    ASSERT_NE(entry.replacement, nullptr);
    const std::vector<uint8_t> pixels = Image("textures/replacement");
    EXPECT_EQ(std::vector<uint8_t>(entry.replacement, entry.replacement + pixels.size()), pixels);

    // A 4 x 4 16-bit texture loaded as one block, drawn with TEXEL0.
    Run({Gbi::SetTimgKvaFilePath(kFmtRgba, kSiz16, 4, glass),
         Gbi::DPSetTile(kFmtRgba, kSiz16, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0), Gbi::DPLoadBlock(7, 0, 0, 15, 2048),
         Gbi::DPSetTile(kFmtRgba, kSiz16, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0), Gbi::DPSetTileSize(0, 0, 0, 3 << 2, 3 << 2)});
    // Tile 7 loads to texture memory 0, which is entry 0 here. Texels 0 to 15 are 16 texels of 2
    // bytes, a line of one 8-byte word holds four of them, and the extent 3 << 2 is 3 in quarter
    // texels, so the drawn tile is 4 x 4.
    ASSERT_TRUE(mGfx->mRdp->loaded_textures[0].masked);
    ASSERT_TRUE(mGfx->mRdp->loaded_textures[0].blended);
    // The colour works out as (TEXEL0 - ZERO) * SHADE + ZERO, and the alpha is that of TEXEL0. The
    // draw has to use the texture for its mask and replacement to be bound.
    SetCombine1(Cc::TEXEL0, Cc::ZERO, Cc::SHADE, Cc::ZERO, Cc::A_ZERO, Cc::A_ZERO, Cc::A_ZERO, Cc::A_TEXEL0);
    PlaceTriangle();
    mGfx->GfxSpTri1(0, 1, 2, false);
    ASSERT_EQ(Drawn().size(), 1u);
    const DrawRecord& draw = Drawn().back();
    ASSERT_NE(draw.textures[2], 0u) << "mask";
    ASSERT_NE(draw.textures[4], 0u) << "replacement";
    const TextureRecord& maskTexture = mApi.mTextures.at(draw.textures[2]);
    // The upload has four bytes per texel, so 16 texels make 64 bytes.
    ASSERT_EQ(maskTexture.pixels.size(), 16u * 4);
    for (size_t i = 0; i < 16; i++) {
        // The mask lands in the alpha byte as all or nothing: texel 5 with 200 gives 255, just
        // like texel 0 with 1.
        EXPECT_EQ(maskTexture.pixels[i * 4 + 3], mask[i] != 0 ? 255 : 0) << "texel " << i;
    }
    EXPECT_EQ(mApi.mTextures.at(draw.textures[4]).uploads, 1);

    // A null mask through the command removes the registration.
    Run(List(Gbi::RegBlendedTex(glass, nullptr, nullptr)));
    EXPECT_TRUE(mGfx->mMaskedTextures.empty());
    mGfx->RegisterBlendedTexture("textures/glass", mask.data(), mask.data());
    // Registered without the mark and removed with it: both spellings must lead to the same key.
    mGfx->UnregisterBlendedTexture("__KVA__textures/glass");
    EXPECT_TRUE(mGfx->mMaskedTextures.empty()) << "the same key with and without the signature";
}

// A replacement smaller than the texture it stands for is read only as far
// as it goes: the rows past its end stay transparent black.
TEST_F(TextureArchive, ASmallerBlendedReplacementIsReadOnlyAsFarAsItGoes) {
    alignas(8) static const char glass[] = "__KVA__textures/glass";
    alignas(8) static const char smallPath[] = "__KVA__textures/small-replacement";
    std::vector<uint8_t> mask(16, 1);
    Run(List(Gbi::RegBlendedTex(glass, mask.data(), smallPath)));
    const Fast::MaskedTextureEntry& entry = mGfx->mMaskedTextures.at("textures/glass");
    ASSERT_NE(entry.replacement, nullptr);
    // Half of what the glass needs: 4 x 4 texels of 2 bytes are 32 bytes.
    EXPECT_EQ(entry.replacement_size, 16u);

    LogCapture log;
    Run({Gbi::SetTimgKvaFilePath(kFmtRgba, kSiz16, 4, glass),
         Gbi::DPSetTile(kFmtRgba, kSiz16, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0), Gbi::DPLoadBlock(7, 0, 0, 15, 2048),
         Gbi::DPSetTile(kFmtRgba, kSiz16, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0), Gbi::DPSetTileSize(0, 0, 0, 3 << 2, 3 << 2)});
    ASSERT_TRUE(mGfx->mRdp->loaded_textures[0].blended);
    SetCombine1(Cc::TEXEL0, Cc::ZERO, Cc::SHADE, Cc::ZERO, Cc::A_ZERO, Cc::A_ZERO, Cc::A_ZERO, Cc::A_TEXEL0);
    PlaceTriangle();
    mGfx->GfxSpTri1(0, 1, 2, false);
    ASSERT_EQ(Drawn().size(), 1u);
    ASSERT_NE(Drawn().back().textures[4], 0u) << "replacement";
    const TextureRecord& replaced = mApi.mTextures.at(Drawn().back().textures[4]);
    // The upload takes its size from the texture being replaced, not from the smaller replacement.
    EXPECT_EQ(std::make_pair(replaced.width, replaced.height), std::make_pair(4u, 4u)) << "the glass's size";
    ASSERT_EQ(replaced.pixels.size(), 16u * 4);
    // 16 bytes are two rows of four 16-bit texels.
    EXPECT_NE(std::vector<uint8_t>(replaced.pixels.begin(), replaced.pixels.begin() + 32), std::vector<uint8_t>(32, 0));
    // Two rows of four texels fill 2 * 4 * 4 = 32 uploaded bytes; the other 32 belong to the rows
    // the replacement does not have.
    EXPECT_EQ(std::vector<uint8_t>(replaced.pixels.begin() + 32, replaced.pixels.end()), std::vector<uint8_t>(32, 0));
    EXPECT_TRUE(log.Contains("ImportTextureRgba16: tile 0 needs 4 rows of texels, its source holds 2")) << log.Text();
}

TEST_F(ExtendedRdpCommands, WideBlockLoadReadsItsFieldsFromBothCommands) {
    // Larger than the 0x20002 bytes the load covers, so the whole range lies inside the buffer.
    std::vector<uint8_t> texels(0x30000, 0x5A);
    // 16-bit texels: 0x10000 + 1 of them make 0x20002 bytes, past a 12-bit lrs.
    EXPECT_EQ(Run(List(Gbi::DPSetTextureImage(kFmtRgba, kSiz16, 1, Gbi::Ptr(texels.data())),
                       Gbi::DPSetTile(kFmtRgba, kSiz16, 0, 256, 6, 0, 0, 0, 0, 0, 0, 0),
                       Gbi::LoadBlockWide(6, 0, 0, 0x10000, 0), Gbi::DPPipeSync())),
              (std::vector<size_t>{0, 1, 2, 4, 5}));
    // Tile 6 was set to texture memory 256, and that half is entry 1.
    const Fast::LoadedTexture& loaded = mGfx->mRdp->loaded_textures[1];
    EXPECT_EQ(loaded.addr, texels.data());
    // The last texel is inclusive: 0x10000 - 0 + 1 = 0x10001 texels of 2 bytes are 0x20002 bytes.
    // A 12-bit field would stop at 4095.
    EXPECT_EQ(loaded.orig_size_bytes, 0x20002u);
    // The tile field is bits 0-2 of the first word only.
    Run({Gbi::DPSetTile(kFmtRgba, kSiz16, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0), Gbi::Cmd(Gbi::Sh(0x47, 24, 8) | 0xFFFFFF, 7),
         Gbi::Cmd(0, 0)});
    // All 24 bits below the opcode are set, yet the tile comes out as 7. The 7 in the second word
    // is the last texel, so 8 texels of 2 bytes make 16.
    EXPECT_EQ(mGfx->mRdp->loaded_textures[0].orig_size_bytes, 16u) << "tile 7, 8 texels";
}

TEST_F(ExtendedRdpCommands, InterpolatedTileSizesTakeRawFloatsForTheirTarget) {
    mGfx->mInterpolationIndex = 0;
    Run({Gbi::SetTargetInterpIndex(0xFFFFFF01)});
    // A target cut down to its low byte would read 1 here.
    EXPECT_EQ(mGfx->mInterpolationIndexTarget, 0xFFFFFF01u) << "all 32 bits";

    // Another index's sizes: three commands passed, nothing changed.
    Tile(3) = {};
    // Cleared first, so that a flag raised by an ignored command would show.
    mGfx->mRdp->textures_changed[0] = false;
    const auto interp = Gbi::SetTileSizeInterp(3, 4, 8, 60, 124, 1.25f, 2.5f, -3.75f, 1e9f);
    EXPECT_EQ(Run({Gbi::SetTargetInterpIndex(1), interp[0], interp[1], interp[2], Gbi::DPPipeSync()}),
              (std::vector<size_t>{0, 1, 4, 5}));
    // The floats in the command add up to far more than zero, so a zero sum means that they were
    // not stored.
    EXPECT_EQ(Tile(3).uls + Tile(3).ult + Tile(3).lrs + Tile(3).lrt, 0.0f);
    EXPECT_FALSE(mGfx->mRdp->textures_changed[0]);

    // Its own index: the sizes are the floats, bit for bit.
    EXPECT_EQ(Run({Gbi::SetTargetInterpIndex(0), interp[0], interp[1], interp[2]}), (std::vector<size_t>{0, 1, 4}));
    // Exact comparison is right here: the values are carried as raw bits and not computed.
    EXPECT_EQ(Tile(3).uls, 1.25f);
    EXPECT_EQ(Tile(3).ult, 2.5f);
    EXPECT_EQ(Tile(3).lrs, -3.75f);
    EXPECT_EQ(Tile(3).lrt, 1e9f);
    EXPECT_TRUE(mGfx->mRdp->textures_changed[0]);
    // A tile's size can matter to both texture units, so both flags go up.
    EXPECT_TRUE(mGfx->mRdp->textures_changed[1]);
}

TEST_F(ExtendedRdpCommands, LerpedTileSizesMeetBothEndsExactly) {
    const float from[4] = {100.3f, 4095.75f, -3.3f, 2.2f};
    const float to[4] = {7.7f, 0.1f, 3.0f, -2.5f};
    // The command spans five, itself and four data commands, so the sync is at 5.
    EXPECT_EQ(Run(List(Gbi::SetTileSizeLerp(5, from, to), Gbi::DPPipeSync())), (std::vector<size_t>{0, 5, 6}));
    EXPECT_EQ(mGfx->mTileSizeLerpWeight, 1.0f) << "the weight at construction";
    // A weight of 1 has to give the second set exactly. Computing from + (to - from) can round:
    // 100.3f + (7.7f - 100.3f) need not come back as 7.7f.
    EXPECT_EQ((std::vector<float>{Tile(5).uls, Tile(5).ult, Tile(5).lrs, Tile(5).lrt}),
              (std::vector<float>{7.7f, 0.1f, 3.0f, -2.5f}));
    EXPECT_TRUE(mGfx->mRdp->textures_changed[0] && mGfx->mRdp->textures_changed[1]);

    mGfx->mTileSizeLerpWeight = 0.0f;
    Run(List(Gbi::SetTileSizeLerp(5, from, to)));
    // A weight of 0 gives the first set, again without rounding.
    EXPECT_EQ((std::vector<float>{Tile(5).uls, Tile(5).ult, Tile(5).lrs, Tile(5).lrt}),
              (std::vector<float>{100.3f, 4095.75f, -3.3f, 2.2f}));

    const float a[4] = {0, 8, -8, 1};
    const float b[4] = {16, 0, 8, 2};
    mGfx->mTileSizeLerpWeight = 0.25f;
    Run(List(Gbi::SetTileSizeLerp(5, a, b)));
    // A quarter of the way: 0 + 16/4 = 4, 8 - 8/4 = 6, -8 + 16/4 = -4 and 1 + 1/4 = 1.25, all
    // exact in a float.
    EXPECT_EQ((std::vector<float>{Tile(5).uls, Tile(5).ult, Tile(5).lrs, Tile(5).lrt}),
              (std::vector<float>{4, 6, -4, 1.25f}));
}

TEST_F(ExtendedRdpCommands, ExtraGeometryModeKeepsTheFirstWordsBitsAndSetsTheSeconds) {
    mGfx->mRsp->extra_geometry_mode = 0xFF00FF0F;
    Run({Gbi::ExtraGeometryMode(0x0F, 0x30)});
    // The first word clears 0x0F and has only 24 bits to keep others with: 0xFF00FF0F & 0x00FFFFF0
    // = 0x0000FF00, and 0x30 set on top gives 0x0000FF30.
    EXPECT_EQ(mGfx->mRsp->extra_geometry_mode, 0x0000FF30u) << "bits 24-31 are never kept";
    Run({Gbi::Cmd(Gbi::Sh(0x3A, 24, 8), 0x80000001)});
    // With the low 24 bits of the first word at zero nothing is kept. The second word still sets
    // all 32 bits, bit 31 included.
    EXPECT_EQ(mGfx->mRsp->extra_geometry_mode, 0x80000001u);
}

} // namespace
