#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "kit/InterpreterFixture.h"
#include "support/Command.h"
#include "vorn/fast/resource/DisplayList.h"
#include "vorn/fast/resource/DisplayListXML.h"
#include "vorn/fast/resource/Texture.h"

using FastKit::InterpreterFixture;

namespace {

std::vector<uint8_t> BytesFromHex(const std::string& hex) {
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
    }
    return bytes;
}

std::shared_ptr<Fast::DisplayList> ReadXmlList(const std::string& body) {
    auto document = std::make_shared<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    EXPECT_EQ(document->Parse(body.c_str()), tinyxml2::XML_SUCCESS) << body;
    auto file = std::make_shared<Vorn::File>();
    file->Reader = document;
    auto init = std::make_shared<Vorn::ResourceInitData>();
    init->Path = "block";
    init->Format = 1;
    return std::dynamic_pointer_cast<Fast::DisplayList>(
        std::make_shared<Fast::ResourceFactoryXMLDisplayListV0>()->ReadResource(file, init));
}

// The texture resource a path names: the texels as the game stores them.
std::shared_ptr<Fast::Texture> RawTexture(const std::string& path, const std::vector<uint8_t>& texels, uint16_t width,
                                          uint16_t height) {
    auto init = std::make_shared<Vorn::ResourceInitData>();
    init->Path = path;
    auto texture = std::make_shared<Fast::Texture>(init);
    texture->Buffer = std::make_shared<std::vector<char>>(texels.begin(), texels.end());
    texture->ImageData = reinterpret_cast<uint8_t*>(texture->Buffer->data());
    texture->ImageDataSize = static_cast<uint32_t>(texels.size());
    texture->Width = width;
    texture->Height = height;
    return texture;
}

constexpr uint32_t Bits(uint64_t word, int low, int high) {
    return static_cast<uint32_t>((word >> low) & ((uint64_t{1} << (high - low + 1)) - 1));
}

} // namespace

class XmlTextureBlock : public InterpreterFixture {};

// A whole texture loaded by one "LoadTextureBlock" element of 4-, 8-, 16- or
// 32-bit texels: the texture-image command hands the texture to the
// rasteriser as its path command does, the other seven run through the
// rasteriser's own handlers, and the render tile's import must upload every
// texel of the texture, as an independent Python decoder reads them.
TEST_F(XmlTextureBlock, UploadsEveryTexelOfTheTexture) {
    int exitCode = -1;
    const std::string out =
        CommandOutput("/usr/bin/python3 " QNZ_TEST_SOURCE_DIR "/fast/xml_texture_blocks.py 5", &exitCode);
    ASSERT_EQ(exitCode, 0) << out;
    const auto cases = nlohmann::json::parse(out);
    ASSERT_GE(cases.size(), 12u);
    mLog.enabled = false;
    for (const auto& c : cases) {
        const std::string path = c["path"];
        SCOPED_TRACE(path);
        const auto list = ReadXmlList(c["xml"]);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->Instructions.size(), 8u);

        // The texture image, as the path command hands a texture resource over.
        const Fast::F3DGfx image = list->Instructions[0];
        ASSERT_EQ(Bits(image.w0, 24, 31), 0x25u);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(image.w1)), path);
        const std::vector<uint8_t> texels = BytesFromHex(c["texels"]);
        auto texture = RawTexture(path, texels, c["width"], c["height"]);
        Fast::RawTexMetadata metadata;
        metadata.width = texture->Width;
        metadata.height = texture->Height;
        metadata.resource = texture;
        mGfx->TextureCacheClear();
        mGfx->GfxDpSetTextureImage(Bits(image.w0, 21, 23), Bits(image.w0, 19, 20), Bits(image.w0, 0, 11) + 1,
                                   reinterpret_cast<const char*>(image.w1), 0, metadata, texture->ImageData);

        // The load tile, the load and the render tile through the handlers.
        std::vector<Fast::F3DGfx> rest(list->Instructions.begin() + 1, list->Instructions.end());
        rest.push_back({0xDF000000, 0});
        StepTrace(rest.data());
        mGfx->ImportTexture(0, 0, false);

        const Fast::TextureCacheNode* node = mGfx->mRenderingState.textures[0];
        ASSERT_NE(node, nullptr) << "nothing was bound for the render tile";
        const FastKit::TextureRecord& record = mApi.mTextures[node->second.texture_id];
        EXPECT_EQ(record.width, c["width"].get<uint32_t>());
        EXPECT_EQ(record.height, c["height"].get<uint32_t>());
        EXPECT_TRUE(record.pixels == BytesFromHex(c["rgba"])) << "the uploaded texels differ from the texture's";
    }
}
