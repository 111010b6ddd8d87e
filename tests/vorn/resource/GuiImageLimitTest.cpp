#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vorn/resource/factory/ImageDecoder.h"

namespace {

// Inputs of the graphics-resources fuzz target: after its one selector byte,
// a TGA header of a few dozen bytes declaring tens of thousands of pixels a
// side, which the decoder would have spent up to 1.5 GiB and minutes filling.
TEST(GuiImageLimit, ImagesDeclaringHugeSizesAreRefusedBeforeDecoding) {
    const auto folder = std::filesystem::path(QNZ_TEST_SOURCE_DIR) / "vorn" / "resource" / "data" / "image-bombs";
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 1u);
        int32_t width = -1;
        int32_t height = -1;
        const char* reason = nullptr;
        uint8_t* pixels = Vorn::ImageDecoder::DecodeRgba(bytes.data() + 1, bytes.size() - 1, width, height, reason);
        Vorn::ImageDecoder::Free(pixels);
        EXPECT_EQ(pixels, nullptr);
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, "image too large");
        seen++;
    }
    EXPECT_EQ(seen, 9);
}

} // namespace
