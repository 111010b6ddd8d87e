// The sample engines' archive packer, checked through the runtime: pictures
// in text are packed by pack_sample_archive.py into a K2A, which a context's
// resource manager opens; the runtime's texture reader reads each texture
// back and the runtime's texel decoders turn it into RGBA, compared with the
// colours the text gave, expanded as the console's formats define.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fast/TextureDecode.h"
#include "support/Command.h"
#include "support/ContextFixture.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/DisplayListXML.h"
#include "vorn/fast/resource/Texture.h"
#include "vorn/fast/resource/Vertex.h"
#include "vorn/resource/ResourceInitData.h"
#include "vorn/resource/ResourceLoader.h"
#include "vorn/resource/ResourceManager.h"
#include "vorn/resource/type/Shader.h"
#include "SampleResourceTypes.h"

namespace {

// The engines' type codes for their archives' resources.
constexpr uint32_t kTextureType = SampleResourceTypes::kTexture;
constexpr uint32_t kVertexType = SampleResourceTypes::kVertex;
constexpr uint32_t kDisplayListType = SampleResourceTypes::kDisplayList;

using Rgba = std::array<int, 4>;

// One 4 x 2 picture, the same colours in every format: each format keeps of
// them what it can.
const std::map<char, Rgba> kColours = {
    {'r', {0xF8, 0x10, 0x20, 0xFF}}, {'g', {0x30, 0xC0, 0x48, 0xFF}}, {'b', {0x08, 0x28, 0xE8, 0xFF}},
    {'h', {0x88, 0x88, 0x88, 0x40}}, {'w', {0xFF, 0xFF, 0xFF, 0xFF}}, {'k', {0x00, 0x00, 0x00, 0x00}},
};
// Each character is a key of kColours, so kRows[y][x] gives the source colour of texel x,y.
// PictureText's header and the tests' loops repeat the 4 x 2 shape and must change with it.
const std::vector<std::string> kRows = {"rgbh", "wkrg"};

// Writes the packer's text form: a header, one colour line per character in the map's key order,
// then the rows. The header keeps the unscaled size, so PictureText("RGBA16", 3) begins with
// "RGBA16 4 2 scale 3", followed by "b #0828E8FF".
std::string PictureText(const std::string& format, int scale = 1) {
    std::string text = format + " 4 2" + (scale > 1 ? " scale " + std::to_string(scale) : "") + "\n";
    for (const auto& [c, colour] : kColours) {
        char line[32];
        std::snprintf(line, sizeof(line), "%c #%02X%02X%02X%02X\n", c, colour[0], colour[1], colour[2], colour[3]);
        text += line;
    }
    for (const std::string& row : kRows) {
        text += row + "\n";
    }
    return text;
}

// The console's expansions: 5-bit channels to 8 bits by v x 255 / 31 (the
// runtime's rounding; bit replication differs by at most 4), 1-bit alpha,
// 4-bit values by v x 17.
int Five(int c) {
    // The low three bits drop out first: 0x88 is 136, which becomes 17 and then 17 * 255 / 31 =
    // 139.
    return (c >> 3) * 255 / 31;
}
// Gives the RGBA a texel should decode to. Colour 'h', 0x88 grey with alpha 0x40, becomes 139,
// 139, 139, 0 as RGBA16, because 64 is below the threshold of 128, and 136, 136, 136, 68 as IA8.
// The indexed formats share the RGBA16 case since their palette entries have two bytes each.
Rgba Expected(const std::string& format, const Rgba& c) {
    if (format == "RGBA16" || format == "CI4" || format == "CI8") {
        return {Five(c[0]), Five(c[1]), Five(c[2]), c[3] >= 128 ? 255 : 0};
    }
    if (format == "RGBA32") {
        return c;
    }
    // The intensity formats take the red channel alone, and I4 and I8 repeat it in alpha: 'g' with
    // red 0x30 becomes 3 * 17 = 51 in all four channels, whatever its green, blue and alpha are.
    if (format == "I4") {
        const int i = (c[0] >> 4) * 17;
        return {i, i, i, i};
    }
    if (format == "I8") {
        return {c[0], c[0], c[0], c[0]};
    }
    if (format == "IA8") {
        const int i = (c[0] >> 4) * 17;
        return {i, i, i, (c[3] >> 4) * 17};
    }
    return {c[0], c[0], c[0], c[3]}; // IA16
}

// Carries pictures from text to decoded texels. Pack sets mArchive; Open then builds the context
// that Texture and Decode load through, so neither may be called before Open. A test of
// ready-built archives skips Pack.
class SampleArchive : public ContextFixture {
protected:
    // Packs `pictures` (archive name -> text) from a data folder of their own.
    void Pack(const std::map<std::string, std::string>& pictures, int expectedExit = 0) {
        // The path below root, without .txt, becomes the name in the archive:
        // data/pictures/CI4.txt is later loaded as pictures/CI4.
        const auto root = mFolder.Path() / "data";
        std::string files;
        for (const auto& [name, text] : pictures) {
            const auto path = root / (name + ".txt");
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << text;
            files += " " + ShellQuote(path.string());
        }
        mArchive = (mFolder.Path() / "pictures.k2a").string();
        int exitCode = -1;
        mPackerOutput = CommandOutput("/usr/bin/python3 " QNZ_SAMPLE_PACKER " " + ShellQuote(mArchive) + " " +
                                          ShellQuote(root.string()) + files + " 2>&1",
                                      &exitCode);
        ASSERT_EQ(exitCode, expectedExit) << mPackerOutput;
    }

    // A context whose resources come from `archives`, with the engines' readers.
    void Open(const std::vector<std::string>& archives) {
        // The readers below must be registered before anything is loaded, since a load needs the
        // reader for its type.
        mContext = MakeSettingsContext("archive", "archive.json");
        ASSERT_TRUE(mContext->InitResourceManager(archives, {}, 0, false));
        auto& loader = *mContext->GetResourceManager()->GetResourceLoader();
        loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryBinaryTextureV0>(), 0, "Texture",
                                       kTextureType, 0);
        loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLVertexV0>(), 1, "Vertex", kVertexType,
                                       0);
        loader.RegisterResourceFactory(std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>(), 1, "DisplayList",
                                       kDisplayListType, 0);
    }

    // A null result means either that nothing loaded or that the resource is not a texture, so a
    // non-null one checks the type as well.
    std::shared_ptr<Fast::Texture> Texture(const std::string& path) {
        return std::dynamic_pointer_cast<Fast::Texture>(mContext->GetResourceManager()->LoadResourceProcess(path));
    }

    // The texture at `path` decoded by the runtime as a tile of `format` would be.
    std::vector<uint8_t> Decode(const std::string& path, const std::string& format) {
        const auto texture = Texture(path);
        EXPECT_NE(texture, nullptr) << path;
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded and an empty vector returned; the callers' ASSERT on the size then stops them
        // before they index it.
        if (texture == nullptr) {
            return {};
        }
        const uint32_t w = texture->Width, h = texture->Height;
        const uint8_t* src = texture->ImageData;
        std::vector<uint8_t> out(size_t{w} * h * 4);
        if (format == "RGBA16") {
            // The second argument is the length of a source row in bytes: two or four per texel
            // here, one for the 8-bit formats, and (w + 1) / 2 for the 4-bit ones, which rounds an
            // odd width up, so 5 texels take 3 bytes.
            Fast::DecodeRgba16(src, w * 2, w, h, out.data());
        } else if (format == "RGBA32") {
            Fast::DecodeRgba32(src, w * 4, w, h, out.data());
        } else if (format == "I4") {
            Fast::DecodeI4(src, (w + 1) / 2, w, h, out.data());
        } else if (format == "I8") {
            Fast::DecodeI8(src, w, w, h, out.data());
        } else if (format == "IA8") {
            Fast::DecodeIA8(src, w, w, h, out.data());
        } else if (format == "IA16") {
            Fast::DecodeIA16(src, w * 2, w, h, out.data());
        } else {
            const auto palette = Texture(path + "-tlut");
            EXPECT_NE(palette, nullptr) << path << "-tlut";
            if (palette == nullptr) {
                return {};
            }
            // Room for 256 entries of two bytes. A CI4 palette fills only the first 32 bytes and
            // the rest stays zero; the min keeps a larger palette from running past the buffer.
            std::vector<uint8_t> halves(512, 0);
            std::memcpy(halves.data(), palette->ImageData, std::min<size_t>(palette->ImageDataSize, halves.size()));
            if (format == "CI4") {
                EXPECT_EQ(palette->ImageDataSize, 32u);
                Fast::DecodeCi4(src, (w + 1) / 2, w, h, halves.data(), out.data());
            } else {
                EXPECT_EQ(palette->ImageDataSize, 512u);
                // The palette goes in as two halves of 256 bytes, entries 0 to 127 and 128 to 255.
                Fast::DecodeCi8(src, w, w, h, halves.data(), halves.data() + 256, out.data());
            }
        }
        return out;
    }

    Vorn::Context* mContext = nullptr;
    std::string mArchive;
    std::string mPackerOutput;
};

TEST_F(SampleArchive, EveryFormatReadsBackThroughTheRuntime) {
    const std::vector<std::string> formats = {"RGBA16", "RGBA32", "CI4", "CI8", "I4", "I8", "IA8", "IA16"};
    std::map<std::string, std::string> pictures;
    for (const std::string& format : formats) {
        pictures["pictures/" + format] = PictureText(format);
    }
    Pack(pictures);
    Open({mArchive});
    for (const std::string& format : formats) {
        const auto texture = Texture("pictures/" + format);
        ASSERT_NE(texture, nullptr) << format;
        EXPECT_EQ(texture->Width, 4) << format;
        EXPECT_EQ(texture->Height, 2) << format;
        const std::vector<uint8_t> texels = Decode("pictures/" + format, format);
        ASSERT_EQ(texels.size(), 4u * 2 * 4) << format;
        for (int y = 0; y < 2; y++) {
            for (int x = 0; x < 4; x++) {
                const Rgba want = Expected(format, kColours.at(kRows[y][x]));
                for (int k = 0; k < 4; k++) {
                    // Texel bytes lie row by row, four to a texel: x 2, y 1, channel 3 is byte (1
                    // * 4 + 2) * 4 + 3 = 27. The tolerance of 4 allows for either way of widening
                    // 5-bit channels.
                    EXPECT_NEAR(texels[(y * 4 + x) * 4 + k], want[k], 4)
                        << format << " texel " << x << "," << y << " channel " << k;
                }
            }
        }
    }
}

TEST_F(SampleArchive, ScaledPictureRepeatsEachTexel) {
    Pack({{"pictures/big", PictureText("RGBA16", 3)}});
    Open({mArchive});
    const auto texture = Texture("pictures/big");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Width, 12);
    EXPECT_EQ(texture->Height, 6);
    const std::vector<uint8_t> texels = Decode("pictures/big", "RGBA16");
    ASSERT_EQ(texels.size(), 12u * 6 * 4);
    for (int y = 0; y < 6; y++) {
        for (int x = 0; x < 12; x++) {
            // Dividing by the scale finds the source texel: x 7, y 4 comes from column 2 of row 1,
            // which is 'r'.
            const Rgba want = Expected("RGBA16", kColours.at(kRows[y / 3][x / 3]));
            EXPECT_NEAR(texels[(y * 12 + x) * 4], want[0], 4) << x << "," << y;
        }
    }
}

TEST_F(SampleArchive, BadPicturesStopThePacker) {
    // A character without a colour, a wrong row length, too many colours for CI4.
    std::string manyColours = "CI4 17 1\n";
    std::string row;
    // Characters 'a' to 'q', one more than the 16 entries a 4-bit index can reach. They share one
    // colour value, so the refusal expected here rests on the number of characters, not of
    // distinct colours.
    for (int i = 0; i < 17; i++) {
        const char c = static_cast<char>('a' + i);
        manyColours += std::string(1, c) + " #000000FF\n";
        row += c;
    }
    for (const std::string& text : {std::string("RGBA16 2 1\na #FF0000FF\nab\n"),
                                    std::string("RGBA16 2 1\na #FF0000FF\naaa\n"), manyColours + row + "\n"}) {
        // Each round overwrites bad.txt and aims at the same archive path, so a leftover from one
        // refusal would also show in the next.
        Pack({{"bad", text}}, 1);
        EXPECT_FALSE(std::filesystem::exists(mArchive)) << text;
        EXPECT_FALSE(std::filesystem::exists(mArchive + ".tmp")) << text;
    }
}

// What the scenes name is in each engine's archive as built: their pictures,
// palettes, vertex lists, kelv's display lists and both custom shaders.
TEST_F(SampleArchive, EngineArchivesHoldTheirScenes) {
    Open({QNZ_TEST_BIN_DIR "/kelv.k2a", QNZ_TEST_BIN_DIR "/dorr.k2a"});
    const auto manager = mContext->GetResourceManager();
    for (const std::string key : {"kelv", "dorr"}) {
        const std::string folder = key + "/scene/";
        const auto backdrop = Texture(folder + "backdrop");
        ASSERT_NE(backdrop, nullptr) << key;
        EXPECT_EQ(backdrop->Width, 320);
        EXPECT_EQ(backdrop->Height, 200);
        for (const std::string name : {"floor", "panel", "cube", "crate", "player"}) {
            EXPECT_NE(Texture(folder + name + "-texture"), nullptr) << key << " " << name;
            const auto vertices =
                std::dynamic_pointer_cast<Fast::Vertex>(manager->LoadResourceProcess(folder + name + "-vertices"));
            ASSERT_NE(vertices, nullptr) << key << " " << name;
            EXPECT_EQ(vertices->VertexList.size() % 4, 0u) << key << " " << name;
            if (key == "kelv") {
                const auto list =
                    std::dynamic_pointer_cast<Fast::DisplayList>(manager->LoadResourceProcess(folder + name));
                ASSERT_NE(list, nullptr) << name;
                // back() on an empty list is undefined, so this has to stop the test first.
                ASSERT_FALSE(list->Instructions.empty());
                // Only the top byte of the last instruction's first word is compared, so
                // 0xDF000000 passes, as does the same byte with other lower bits.
                EXPECT_EQ(list->Instructions.back().w0 >> 24, 0xDFu) << name;
            }
        }
        // The crate's picture must have a palette, stored under the same -tlut suffix Decode uses.
        EXPECT_NE(Texture(folder + "crate-texture-tlut"), nullptr) << key;
        auto shaderInit = std::make_shared<Vorn::ResourceInitData>();
        shaderInit->Type = 0x53484144;
        shaderInit->ByteOrder = Vorn::Endianness::Little;
        shaderInit->Format = 0;
        EXPECT_NE(manager->LoadResource(folder + "negative.glsl", true, shaderInit), nullptr) << key;
        EXPECT_NE(manager->LoadResource(folder + "negative.hlsl", true, shaderInit), nullptr) << key;
    }
}

} // namespace
