/*
 * Feeds encoded display-list commands to the interpreter and checks the RDP state they leave
 * behind, so a wrong bit position in a command decoder shows up as a wrong field. Most tests build
 * a short list, step it to its end and then read the RdpState; state carries over from one list to
 * the next within a test. Texture images get the closest look: segmented addresses, addresses that
 * resolve to nothing, resources named by path, missing resources and images stored at a larger
 * scale than the game expects.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "kit/InterpreterFixture.h"
#include "support/Command.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/GfxCommands.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/resource/ResourceInitData.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "SampleResourceTypes.h"
#include "fast/kit/RdpCodes.h"

using FastKit::InterpreterFixture;
using FastKit::List;
namespace Gbi = FastKit::Gbi;

namespace {

using FastKit::kSiz16;

// Keeps the list under test, a block of plain texel memory and the resource setup together. The
// interpreter receives raw pointers into mList and mImage, so both are members that outlive each
// run instead of locals of the helpers.
class RdpHandlersTest : public InterpreterFixture {
protected:
    Fast::RdpState& Rdp() { return *mGfx->mRdp; }

    // Runs the commands as one F3DEX2 list; returns the executed commands.
    std::vector<const Fast::F3DGfx*> RunList(std::vector<Fast::F3DGfx> commands) {
        commands.push_back(Gbi::SPEndDisplayList(ucode_f3dex2));
        // The list moves into the member because the returned step pointers refer to its storage.
        // They stay usable until the next RunList replaces it, so callers that need positions turn
        // them into indexes first.
        mList = std::move(commands);
        std::vector<const Fast::F3DGfx*> executed;
        for (const FastKit::Step& step : StepTrace(mList.data())) {
            executed.push_back(step.cmd);
        }
        return executed;
    }
    // Valid just for commands of the current mList. The end command that RunList appends counts
    // too: after three given commands it has index 3.
    size_t IndexOf(const Fast::F3DGfx* cmd) const { return static_cast<size_t>(cmd - mList.data()); }
    std::vector<size_t> Executed(const std::vector<Fast::F3DGfx>& commands) {
        std::vector<size_t> indexes;
        for (const Fast::F3DGfx* cmd : RunList(commands)) {
            indexes.push_back(IndexOf(cmd));
        }
        return indexes;
    }

    // Texture resources served by path through the active resource manager.
    std::shared_ptr<Fast::Texture> ServeTexture(const std::string& path, size_t bytes, float scale = 1.0f) {
        // The cache call below needs an active resource manager, which ServeLists provides here
        // through a placeholder list. The flag keeps a second texture in the same test from
        // setting it up again.
        if (!mServing) {
            ServeLists({{"lists/none", {Gbi::SPEndDisplayList(ucode_f3dex2)}}});
            mServing = true;
        }
        auto initData = std::make_shared<Vorn::ResourceInitData>();
        initData->Path = path;
        auto texture = std::make_shared<Fast::Texture>(initData);
        // The bytes are zero-filled, and ImageData points into this buffer, so the buffer must not
        // be resized or replaced afterwards. Width and height are fixed at 64 x 32 whatever the
        // byte count.
        texture->Buffer = std::make_shared<std::vector<char>>(bytes);
        texture->ImageData = reinterpret_cast<uint8_t*>(texture->Buffer->data());
        texture->ImageDataSize = static_cast<uint32_t>(bytes);
        texture->Width = 64;
        texture->Height = 32;
        texture->HByteScale = scale;
        texture->VPixelScale = scale;
        texture->Type = static_cast<uint32_t>(Fast::TextureType::RGBA16bpp);
        texture->Flags = Fast::TEX_FLAG_LOAD_AS_IMG;
        Vorn::ActiveResourceManager()->CacheExternalResource(path, texture);
        return texture;
    }

    std::vector<Fast::F3DGfx> mList;
    bool mServing = false;
    // Host texels lie at even addresses: an odd one is a segmented address.
    alignas(8) std::array<uint8_t, 4096> mImage{};
};

TEST_F(RdpHandlersTest, SetTileDecodesEveryField) {
    // The SDK's own words for a 16-bit tile 7 with 16-byte rows at address 0.
    RunList({Gbi::Cmd(0xF5100400, 0x07080200)});
    // Traced through the words: bits 19-20 of the first hold size 2, and bits 9-17 hold 2 rows
    // words of 8 bytes, giving 16. In the second, bits 24-26 give tile 7, while 0x80000 and 0x200
    // give 2 for cmt and cms.
    const Fast::RdpTile& seven = Rdp().tiles[7];
    EXPECT_EQ(seven.fmt, 0);
    EXPECT_EQ(seven.siz, 2);
    EXPECT_EQ(seven.line_size_bytes, 16u);
    EXPECT_EQ(seven.tmem, 0);
    EXPECT_EQ(seven.tmem_index, 0);
    EXPECT_EQ(seven.cmt, 2);
    EXPECT_EQ(seven.cms, 2);
    EXPECT_EQ(seven.maskt, 0);
    EXPECT_EQ(seven.masks, 0);

    // Line and texture-memory address are at their 9-bit maximum and the other fields differ
    // between the two axes, so a swapped S and T or a mask one bit short changes a result. The
    // line becomes 511 x 8 = 4088 bytes.
    RunList({Gbi::DPSetTile(2, 1, 0x1FF, 0x1FF, 3, 11, 1, 9, 12, 3, 7, 13)});
    const Fast::RdpTile& three = Rdp().tiles[3];
    EXPECT_EQ(three.fmt, 2);
    EXPECT_EQ(three.siz, 1);
    EXPECT_EQ(three.line_size_bytes, 0x1FFu * 8);
    EXPECT_EQ(three.tmem, 0x1FF);
    EXPECT_EQ(three.tmem_index, 1);
    EXPECT_EQ(three.palette, 11);
    EXPECT_EQ(three.cmt, 1);
    EXPECT_EQ(three.maskt, 9);
    EXPECT_EQ(three.shiftt, 12);
    EXPECT_EQ(three.cms, 3);
    EXPECT_EQ(three.masks, 7);
    EXPECT_EQ(three.shifts, 13);
}

TEST_F(RdpHandlersTest, TileSizeAndTextureLoadsDecodeTheirCorners) {
    // Both loads reach the image through segment 6 at offset 0x100, so the expected addresses also
    // prove that the segment base was added.
    mGfx->mSegmentPointers[6] = reinterpret_cast<uintptr_t>(mImage.data());
    RunList({Gbi::DPSetTextureImage(0, kSiz16, 32, Gbi::SegmentAddress(6, 0x100)),
             Gbi::DPSetTile(0, kSiz16, 0, 0x100, 7, 0, 0, 0, 0, 0, 0, 0),
             Gbi::DPSetTile(0, kSiz16, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0), Gbi::DPLoadBlock(7, 0, 0, 2047, 256),
             Gbi::DPLoadTile(6, 8 * 4, 4 * 4, 23 * 4, 11 * 4), Gbi::DPSetTileSize(2, 4095, 1, 2, 4094)});
    EXPECT_EQ(Rdp().texture_image.addr, mImage.data() + 0x100);
    EXPECT_EQ(Rdp().texture_image.siz, kSiz16);
    EXPECT_EQ(Rdp().texture_image.width, 32u);

    // Tile 7 sits at word 0x100, which is not zero, so its load is recorded in slot 1. Texels 0 to
    // 2047 are 2048 x 2 = 4096 bytes, in rows of 32 x 2 = 64.
    const Fast::LoadedTexture& block = Rdp().loaded_textures[1];
    EXPECT_EQ(block.addr, mImage.data() + 0x100);
    EXPECT_EQ(block.size_bytes, 4096u);
    EXPECT_EQ(block.line_size_bytes, 64u);

    // Tile 6 sits at word 0 and uses slot 0. Columns 8 to 23 are 16 texels, or 32 bytes, and rows
    // 4 to 11 are 8 rows, so 256 bytes are recorded. The start skips 4 rows of 64 bytes and 8
    // texels of 2.
    const Fast::LoadedTexture& rect = Rdp().loaded_textures[0];
    EXPECT_EQ(rect.addr, mImage.data() + 0x100 + 4 * 64 + 8 * 2);
    EXPECT_EQ(rect.line_size_bytes, 32u);
    EXPECT_EQ(rect.size_bytes, 256u);
    EXPECT_EQ(Rdp().tiles[6].lrs, 23.0f * 4);

    // The four corners are different numbers near both ends of the 12-bit range, so exchanged or
    // truncated coordinates cannot pass. They stay in quarter texels.
    const Fast::RdpTile& two = Rdp().tiles[2];
    EXPECT_EQ(two.uls, 4095.0f);
    EXPECT_EQ(two.ult, 1.0f);
    EXPECT_EQ(two.lrs, 2.0f);
    EXPECT_EQ(two.lrt, 4094.0f);
}

TEST_F(RdpHandlersTest, PaletteLoadDecodesTileAndCount) {
    std::iota(mImage.begin(), mImage.end(), 0);
    RunList({Gbi::DPSetTextureImage(0, kSiz16, 1, Gbi::Ptr(mImage.data())),
             Gbi::DPSetTile(0, 0, 0, 320, 5, 0, 0, 0, 0, 0, 0, 0), Gbi::DPLoadTLUTCmd(5, 15)});
    // Word 320 is 64 words past the palette area at 256, and each word holds one 2-byte entry
    // there, so the copy starts at byte 128. A high index of 15 means 16 entries, 32 bytes. Bytes
    // 127 and 160 are the neighbours on either side and must keep their initial zero.
    EXPECT_EQ(Rdp().palettes[0], Rdp().palette_memory);
    EXPECT_EQ(Rdp().palette_memory[127], 0);
    for (int i = 0; i < 32; i++) {
        ASSERT_EQ(Rdp().palette_memory[128 + i], i) << i;
    }
    EXPECT_EQ(Rdp().palette_memory[160], 0);
}

TEST_F(RdpHandlersTest, CombineFieldsLandInTheirPlaces) {
    // gsDPSetCombineLERP with a different value in every input.
    RunList({Gbi::DPSetCombineLERP(1, 2, 3, 4, 5, 6, 7, 1, 8, 9, 10, 2, 3, 2, 1, 4)});
    const uint64_t mode = Rdp().combine_mode;
    const auto field = [mode](int low, int width) { return (mode >> low) & ((1ull << width) - 1); };
    struct Field {
        int low, width;
        uint64_t value;
    };
    // Each entry is lowest bit, width and expected value. A cycle takes 28 bits, 16 for colour and
    // 12 for alpha, so the second cycle starts at bit 28. The last entry checks that bits 56 to 63
    // stay clear.
    const Field fields[] = {{0, 4, 1},  {4, 4, 2},  {8, 5, 3},  {13, 3, 4}, {16, 3, 5},  {19, 3, 6},
                            {22, 3, 7}, {25, 3, 1}, {28, 4, 8}, {32, 4, 9}, {36, 5, 10}, {41, 3, 2},
                            {44, 3, 3}, {47, 3, 2}, {50, 3, 1}, {53, 3, 4}, {56, 8, 0}};
    for (const Field& f : fields) {
        EXPECT_EQ(field(f.low, f.width), f.value) << "bits from " << f.low;
    }
    // The widest values of every input fill bits 0 to 55 exactly.
    RunList({Gbi::DPSetCombineLERP(15, 15, 31, 7, 7, 7, 7, 7, 15, 15, 31, 7, 7, 7, 7, 7)});
    EXPECT_EQ(Rdp().combine_mode, 0x00FFFFFFFFFFFFFFull);
}

TEST_F(RdpHandlersTest, ColourKeyConvertAndModeCommands) {
    RunList({Gbi::DPSetEnvColor(1, 2, 3, 4), Gbi::DPSetPrimColor(0x55, 0x66, 11, 12, 13, 14),
             Gbi::DPSetFogColor(21, 22, 23, 24), Gbi::DPSetBlendColor(31, 32, 33, 34), Gbi::DPSetFillColor(0xF801F801),
             Gbi::Cmd(0x40000000, Gbi::RGBA(41, 42, 43, 44)), Gbi::Cmd(0x39000000, 0x100),
             Gbi::DPSetKeyR(0xA1, 0xA2, 0xFFF), Gbi::DPSetKeyGB(0xB1, 0xB2, 0x123, 0xC1, 0xC2, 0x456),
             Gbi::DPSetConvert(-1, 255, -256, 100, -100, 0), Gbi::Cmd(0xEFABCDEF, 0x12345678)});
    // Widening to int lets a whole colour be compared at once and printed as numbers instead of
    // characters on failure.
    const auto bytes = [](const Fast::RGBA& c) { return std::vector<int>{c.r, c.g, c.b, c.a}; };
    EXPECT_EQ(bytes(Rdp().env_color), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(bytes(Rdp().prim_color), (std::vector<int>{11, 12, 13, 14}));
    EXPECT_EQ(Rdp().prim_lod_fraction, 0x66);
    EXPECT_EQ(bytes(Rdp().fog_color), (std::vector<int>{21, 22, 23, 24}));
    EXPECT_EQ(bytes(Rdp().blend_color), (std::vector<int>{31, 32, 33, 34}));
    // The fill word holds two equal 16-bit pixels. 0xF801 is red 31, green 0, blue 0 and alpha 1,
    // which expands to 255, 0, 0, 255.
    EXPECT_EQ(bytes(Rdp().fill_color), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(bytes(Rdp().grayscale_color), (std::vector<int>{41, 42, 43, 44}));
    EXPECT_TRUE(Rdp().grayscale);
    EXPECT_EQ(Rdp().key_center.r, 0xA1);
    EXPECT_EQ(Rdp().key_scale.r, 0xA2);
    EXPECT_EQ(Rdp().key_center.g, 0xB1);
    EXPECT_EQ(Rdp().key_scale.g, 0xB2);
    EXPECT_EQ(Rdp().key_center.b, 0xC1);
    EXPECT_EQ(Rdp().key_scale.b, 0xC2);
    // The coefficients are signed 9-bit numbers, so 255 and -256 are the two limits. -1 travels as
    // 0x1FF and comes back negative just when the decoder extends its sign.
    const int16_t k[6] = {-1, 255, -256, 100, -100, 0};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(Rdp().convert_k[i], k[i]) << "k" << i;
    }
    // The top byte 0xEF of the first word is the command code, which leaves 24 bits for the high
    // mode half.
    EXPECT_EQ(Rdp().other_mode_h, 0xABCDEFu);
    EXPECT_EQ(Rdp().other_mode_l, 0x12345678u);

    RunList({Gbi::Cmd(0x39000000, 0)});
    EXPECT_FALSE(Rdp().grayscale);
}

TEST_F(RdpHandlersTest, ScissorAndImageAddressesDecode) {
    mGfx->mSegmentPointers[3] = reinterpret_cast<uintptr_t>(mImage.data());
    int depth = 0;
    mGfx->StartFrame();
    RunList({Gbi::DPSetScissor(2, 10, 20, 110, 70), Gbi::DPSetDepthImage(Gbi::Ptr(&depth)),
             Gbi::DPSetColorImage(0, kSiz16, 320, Gbi::SegmentAddress(3, 0x40))});
    const Fast::XYWidthHeight& scissor = Rdp().scissor;
    // The fixture draws the 320 x 240 game at 640 x 480, y from the bottom.
    EXPECT_EQ(scissor.x, 20);
    // The scale is 2 on both axes. The lower edge at game row 70 is 140 pixels down, and 480 - 140
    // = 340 counted from the bottom.
    EXPECT_EQ(scissor.y, 340);
    EXPECT_EQ(scissor.width, 200u);
    EXPECT_EQ(scissor.height, 100u);
    EXPECT_TRUE(Rdp().viewport_or_scissor_changed);
    EXPECT_EQ(Rdp().z_buf_address, &depth);
    EXPECT_EQ(Rdp().color_image_address, mImage.data() + 0x40);
}

TEST_F(RdpHandlersTest, TextureImagesAtAddressesNoModuleHoldsAreDropped) {
    // Size and width here differ from the 3 and 8 of the refused commands below, so a partial
    // update would show as well as a changed address.
    RunList({Gbi::DPSetTextureImage(0, kSiz16, 16, Gbi::Ptr(mImage.data()))});
    ASSERT_EQ(Rdp().texture_image.addr, mImage.data());
    // An unset segment, a small number and null all leave the image as it was.
    RunList({Gbi::DPSetTextureImage(0, 3, 8, Gbi::SegmentAddress(9, 0x10)), Gbi::DPSetTextureImage(0, 3, 8, 0x2000),
             Gbi::DPSetTextureImage(0, 3, 8, 0)});
    EXPECT_EQ(Rdp().texture_image.addr, mImage.data());
    EXPECT_EQ(Rdp().texture_image.siz, kSiz16);
    EXPECT_EQ(Rdp().texture_image.width, 16u);
}

TEST_F(RdpHandlersTest, TextureImagesThroughNoSetSegmentAreRefusedWithAnErrorLine) {
    // Past segment 15 an unresolved address lies above 0x0FFFFFFF, where the
    // module check takes every address: it must never reach the texel reads.
    const uint64_t addresses[] = {
        Gbi::SegmentAddress(16, 0x10), 0x20000101, 0xFF000001, 0x0001'0000'0000'0041ULL, 0x1234'5600'0001ULL,
        Gbi::SegmentAddress(9, 0x10),  0x41,
    };
    // This good image is the value that each refused command must leave in place. It is set once,
    // so damage done by one address would also fail the rounds after it.
    RunList({Gbi::DPSetTextureImage(0, kSiz16, 16, Gbi::Ptr(mImage.data()))});
    for (const uint64_t address : addresses) {
        SCOPED_TRACE(address);
        // The line comes once while consecutive frames repeat the fault: each address starts afresh.
        mGfx->mListFaults.Reset();
        // A fresh capture in each round makes the line count belong to that one address.
        LogCapture log(spdlog::level::err);
        RunList({Gbi::DPSetTextureImage(0, 3, 8, address)});
        EXPECT_EQ(Rdp().texture_image.addr, mImage.data());
        EXPECT_EQ(Rdp().texture_image.width, 16u);
        EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_TRUE(log.Contains("G_SETTIMG")) << log.Text();
    }
}

// Lists that probes wrote from the public command encodings: a header
// ("IPRB", version, microcode, sizes; the command count at byte 0x44), then
// 16-byte commands, each word a little-endian 64-bit value. Each sets its
// texture image through a segment no table entry resolves, then loads and
// draws it as a texture rectangle.
TEST_F(RdpHandlersTest, ProbeListsWithUnresolvedTextureSegmentsDrawNothingFromThem) {
    const char* const probes[] = {"settimg-unresolved-segment-above-table.bin", "settimg-odd-64bit-address.bin",
                                  "settimg-unset-segment-in-table.bin"};
    for (const char* probe : probes) {
        SCOPED_TRACE(probe);
        const std::string bytes = ReadFileBytes(std::filesystem::path(QNZ_FAST_REGRESSIONS_DIR) / probe);
        // The header must be complete before the fields at 8 and 0x44 are read, and the later
        // check covers the commands before they are copied.
        ASSERT_GE(bytes.size(), 0x48u);
        ASSERT_EQ(bytes.substr(0, 4), "IPRB");
        uint32_t ucode = 0;
        uint32_t count = 0;
        std::memcpy(&ucode, bytes.data() + 8, 4);
        std::memcpy(&count, bytes.data() + 0x44, 4);
        ASSERT_GE(bytes.size(), 0x48u + count * 16u);
        std::vector<Fast::F3DGfx> list(count);
        // The copy takes the commands as they lie in the file, which relies on a 16-byte F3DGfx
        // and a little-endian host. No end command is added here, unlike in RunList.
        std::memcpy(list.data(), bytes.data() + 0x48, count * 16u);
        Fast::gfx_set_target_ucode(static_cast<UcodeHandlers>(ucode));
        *mGfx->mRdp = Fast::RdpState{};
        // The state was just replaced and the fault record is cleared too, so a null image
        // afterwards is this probe's result and not a leftover, and its error line is not held
        // back as a repeat.
        mGfx->mListFaults.Reset();
        LogCapture log(spdlog::level::err);
        Frame(list.data());
        EXPECT_EQ(Rdp().texture_image.addr, nullptr);
        EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
        EXPECT_TRUE(log.Contains("G_SETTIMG")) << log.Text();
    }
}

TEST_F(RdpHandlersTest, TextureImagesNamedByResourcePathCarryTheTexture) {
    // Four times the 64 x 32 x 2 bytes of the unscaled image, matching a scale of 2 on each axis.
    auto texture = ServeTexture("textures/wall", 64 * 32 * 2 * 4, 2.0f);
    // The prefix marks the string as a resource path; the name after it is the one the texture was
    // cached under. The alignment keeps the pointer even, since an odd value would be read as a
    // segmented address.
    alignas(2) static const char kPath[] = "__KVA__textures/wall";
    RunList({Gbi::DPSetTextureImage(0, kSiz16, 32, Gbi::Ptr(kPath))});
    const Fast::TextureImage& image = Rdp().texture_image;
    EXPECT_EQ(image.addr, texture->ImageData);
    EXPECT_EQ(image.siz, kSiz16);
    // The width stays the command's 32, while the metadata below carries the resource's own 64.
    EXPECT_EQ(image.width, 32u);
    EXPECT_EQ(image.tex_flags, Fast::TEX_FLAG_LOAD_AS_IMG);
    EXPECT_EQ(image.raw_tex_metadata.resource, texture);
    EXPECT_EQ(image.raw_tex_metadata.width, 64);
    EXPECT_EQ(image.raw_tex_metadata.height, 32);
    EXPECT_EQ(image.raw_tex_metadata.h_byte_scale, 2.0f);
    EXPECT_EQ(image.raw_tex_metadata.v_pixel_scale, 2.0f);
    EXPECT_EQ(image.raw_tex_metadata.type, static_cast<uint32_t>(Fast::TextureType::RGBA16bpp));

    // A plain image afterwards carries no metadata of the resource.
    RunList({Gbi::DPSetTextureImage(0, kSiz16, 32, Gbi::Ptr(mImage.data()))});
    // image is a reference into the RDP state, so it now shows the second command's result.
    EXPECT_EQ(image.raw_tex_metadata.resource, nullptr);
    EXPECT_EQ(image.raw_tex_metadata.h_byte_scale, 1.0f);
    EXPECT_EQ(image.tex_flags, 0u);
}

TEST_F(RdpHandlersTest, AMissingResourceImageAlsoPassesTheLoadAfterIt) {
    // Serving another texture sets up the resource manager, so the lookup below fails because of
    // the name and not for want of a manager.
    ServeTexture("textures/present", 16);
    alignas(2) static const char kMissing[] = "__KVA__textures/missing";
    const Fast::F3DGfx missing = Gbi::DPSetTextureImage(0, kSiz16, 32, Gbi::Ptr(kMissing));
    const Fast::F3DGfx env = Gbi::DPSetEnvColor(9, 9, 9, 9);

    // The command after it is passed unexecuted.
    EXPECT_EQ(Executed({missing, env, Gbi::DPPipeSync()}), (std::vector<size_t>{0, 2, 3}));
    // Index 1, the colour command, is absent from the steps above, so the colour keeps its initial
    // zero. Normally that place holds the load that would read the missing image.
    EXPECT_EQ(Rdp().env_color.r, 0);
    EXPECT_EQ(Rdp().texture_image.addr, nullptr);

    // But never the end of the list, a call or a command with data after it.
    EXPECT_EQ(Executed({missing}), (std::vector<size_t>{0, 1}));
    // The rectangle takes three commands, the last two being its data. Skipping its first one
    // would run that data as commands, so it must execute: missing is 0, the rectangle 1, the
    // colour 4 and the end 5.
    const auto rect = Gbi::SPTextureRectangle(ucode_f3dex2, 0, 0, 16, 16, 0, 0, 0, 1024, 1024);
    EXPECT_EQ(Executed(List(missing, rect, env)), (std::vector<size_t>{0, 1, 4, 5}));
    EXPECT_EQ(Rdp().env_color.r, 9);
    // The callee lies outside mList and has no index of its own there, so just the number of steps
    // is compared: the missing image, the call, the callee's end and the outer end.
    static Fast::F3DGfx callee[] = {Gbi::SPEndDisplayList(ucode_f3dex2)};
    EXPECT_EQ(Executed({missing, Gbi::SPDisplayList(ucode_f3dex2, Gbi::Ptr(callee))}).size(), 4u);
}

TEST_F(RdpHandlersTest, ARescaledTextureFileLoadsItsScaledBytesAndRows) {
    // A texture file as an asset tool writes it: the 64-byte header, then type
    // RGBA16, a 64 x 64 image standing for the game's 32 x 32 one (scales 2 and 2), raw flag.
    int exitCode = -1;
    // The resource type number is spliced into the script so that the file and the factory
    // registered below agree on it. Image byte i is i x 5 modulo 256, and the image is 64 x 64 x 2
    // = 8192 bytes.
    const std::string output = RunPython(R"(
import os, struct
os.makedirs("lists/textures", exist_ok=True)
head = bytes([0, 0, 0, 0]) + struct.pack("<IiQ", )" +
                                             std::to_string(SampleResourceTypes::kTexture) +
                                             R"(, 1, 7)
head += bytes(64 - len(head))
image = bytes((i * 5) & 0xFF for i in range(64 * 64 * 2))
body = struct.pack("<IIIIffI", 2, 64, 64, 1, 2.0, 2.0, len(image)) + image
open("lists/textures/scaled", "wb").write(head + body)
)",
                                         &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    ServeLists({{"lists/none", {Gbi::SPEndDisplayList(ucode_f3dex2)}}});
    // The final 1 is the resource version and must equal the version the script packs after the
    // type, or this factory would not match the file.
    ASSERT_TRUE(Vorn::ActiveResourceManager()->GetResourceLoader()->RegisterResourceFactory(
        std::make_shared<Fast::ResourceFactoryBinaryTextureV1>(), 0, "TestTexture", SampleResourceTypes::kTexture, 1));

    alignas(2) static const char kPath[] = "__KVA__textures/scaled";
    RunList({Gbi::DPSetTextureImage(0, kSiz16, 32, Gbi::Ptr(kPath)),
             Gbi::DPSetTile(0, kSiz16, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0), Gbi::DPLoadBlock(7, 0, 0, 1023, 256),
             Gbi::DPSetTile(0, kSiz16, 0, 256, 6, 0, 0, 0, 0, 0, 0, 0),
             Gbi::DPLoadTile(6, 8 * 4, 4 * 4, 23 * 4, 11 * 4)});
    const uint8_t* image = Rdp().texture_image.addr;
    ASSERT_NE(image, nullptr);
    // 3 x 5 = 15 shows that the pointer is at the first texel and not still at a header.
    EXPECT_EQ(image[3], 15);
    EXPECT_EQ(Rdp().texture_image.tex_flags, Fast::TEX_FLAG_LOAD_AS_RAW);

    // The command asks for 1024 texels, 2048 bytes in the game's units. Both scales apply to the
    // size: 2048 x 2 x 2 = 8192.
    const Fast::LoadedTexture& block = Rdp().loaded_textures[0];
    EXPECT_EQ(block.addr, image);
    EXPECT_EQ(block.orig_size_bytes, 2048u);
    EXPECT_EQ(block.size_bytes, 8192u);
    EXPECT_EQ(block.line_size_bytes, 128u); // the file's rows: 8192 bytes over 64 rows
    EXPECT_EQ(Fast::Interpreter::TextureSourceBytes(block.raw_tex_metadata, block.addr), 8192u);

    // Rows 4 to 11, columns 8 to 23 of the game's image are rows 8 to 23,
    // columns 16 to 47 of the file's.
    const Fast::LoadedTexture& rect = Rdp().loaded_textures[1];
    // In the game's units the rectangle is 8 rows of 32 bytes, 256 in all. Scaling doubles the row
    // to 64 bytes and the row count to 16, hence 1024, while a full row of the image grows from 64
    // to 128.
    EXPECT_EQ(rect.addr, image + 8 * 128 + 16 * 2);
    EXPECT_EQ(rect.orig_size_bytes, 256u);
    EXPECT_EQ(rect.size_bytes, 1024u);
    EXPECT_EQ(rect.line_size_bytes, 64u);
    EXPECT_EQ(rect.full_image_line_size_bytes, 128u);
}

} // namespace
