// The GUI image decoder: what it holds follows from what the image's header
// declares. PNGs are made here with zlib, sized exactly at and one byte past
// the filtered scanlines their header declares (Adam7 passes included);
// images of the other formats come from ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PngFiles.h"
#include "support/Command.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "vorn/resource/File.h"
#include "vorn/resource/ResourceInitData.h"
#include "vorn/resource/factory/GuiTextureFactory.h"
#include "vorn/resource/factory/ImageDecoder.h"
#include "vorn/resource/stream/BinaryReader.h"

namespace {

using PngFiles::BigEndian32;
using PngFiles::Chunk;
using PngFiles::Deflate;
using PngFiles::Png;
using PngFiles::PngShape;
using PngFiles::ScanlineBytes;

struct Decoded {
    uint8_t* Pixels;
    int32_t Width = 0;
    int32_t Height = 0;
    std::string Reason;
};

Decoded Decode(const std::string& bytes) {
    Decoded result;
    const char* reason = nullptr;
    result.Pixels = Vorn::ImageDecoder::DecodeRgba(bytes.data(), bytes.size(), result.Width, result.Height, reason);
    result.Reason = reason != nullptr ? reason : "";
    Vorn::ImageDecoder::Free(result.Pixels);
    return result;
}

TEST(ImageDecoder, PngDataMayInflateToExactlyItsDeclaredScanlinesAndNoFurther) {
    const std::vector<PngShape> shapes = {
        {1, 1, 8, 6, 0},  {5, 2, 1, 0, 0},  {3, 3, 8, 2, 1}, {7, 5, 2, 3, 1},   {9, 9, 16, 6, 1}, {1, 1, 16, 4, 1},
        {33, 1, 4, 0, 1}, {1, 33, 8, 0, 1}, {8, 8, 8, 2, 1}, {17, 3, 16, 2, 0}, {6, 10, 1, 3, 1},
    };
    for (const PngShape& shape : shapes) {
        const uint64_t exact = ScanlineBytes(shape);
        SCOPED_TRACE(testing::Message() << shape.Width << "x" << shape.Height << " depth " << int{shape.Depth}
                                        << " colour type " << int{shape.ColourType} << " interlace "
                                        << int{shape.Interlace} << ": " << exact << " bytes");
        const Decoded fits = Decode(Png(shape, Deflate(std::string(exact, '\0'))));
        EXPECT_NE(fits.Pixels, nullptr) << fits.Reason;
        EXPECT_EQ(fits.Width, static_cast<int32_t>(shape.Width));
        EXPECT_EQ(fits.Height, static_cast<int32_t>(shape.Height));

        const Decoded over = Decode(Png(shape, Deflate(std::string(exact + 1, '\0'))));
        EXPECT_EQ(over.Pixels, nullptr);
        EXPECT_EQ(over.Reason, "image data inflates past the " + std::to_string(exact) + " bytes its header declares");
    }
}

// A 1x1 image whose few kilobytes of data inflate to 4 MiB, in one chunk, in
// many, and raw as Apple stores it: refused while inflating, before the
// decoder's buffer grows to hold it.
TEST(ImageDecoder, PngBombsAreRefusedWhileInflating) {
    const PngShape pixel{1, 1, 8, 6, 0};
    const std::string bomb(4 << 20, '\0');
    struct Case {
        const char* Name;
        std::string Png;
    };
    const Case cases[] = {
        {"one chunk", Png(pixel, Deflate(bomb))},
        {"seven chunks", Png(pixel, Deflate(bomb), 7)},
        {"Apple's raw deflate", Png(pixel, Deflate(bomb, false), 1, true)},
        {"interlaced", Png({1, 1, 8, 6, 1}, Deflate(bomb))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_LT(c.Png.size(), 16384u);
        const Decoded decoded = Decode(c.Png);
        EXPECT_EQ(decoded.Pixels, nullptr);
        EXPECT_EQ(decoded.Reason, "image data inflates past the 5 bytes its header declares");
    }
}

TEST(ImageDecoder, DamagedPngsAreRefusedBeforeDecoding) {
    const PngShape pixel{1, 1, 8, 6, 0};
    const std::string good = Png(pixel, Deflate(std::string(5, '\0')));
    ASSERT_NE(Decode(good).Pixels, nullptr);

    // The IDAT chunk's length field claims nearly 2 GiB.
    std::string longChunk = good;
    const size_t idat = longChunk.find("IDAT") - 4;
    longChunk.replace(idat, 4, BigEndian32(0x7FFFFFF0));
    EXPECT_EQ(Decode(longChunk).Reason, "image chunk of 2147483632 bytes runs past the end of the file");

    std::string corrupt = good;
    corrupt[idat + 10] ^= 0x55;
    EXPECT_EQ(Decode(corrupt).Pixels, nullptr);
}

// Empty IDAT chunks are valid PNG and add nothing to the image data; the
// decoder has no buffer for the data before it meets some, and the ones that
// come first must not reach it. Each variant holds the image data of a 2 x 2
// image split over two chunks, with empty chunks around them.
TEST(ImageDecoder, EmptyPngDataChunksAddNothing) {
    const PngShape shape{2, 2, 8, 6, 0};
    std::string raw;
    for (int row = 0; row < 2; row++) {
        raw += '\0';
        for (int byte = 0; byte < 8; byte++) {
            raw += static_cast<char>(row * 100 + byte * 17);
        }
    }
    const std::string data = Deflate(raw);
    const std::string first = Chunk("IDAT", data.substr(0, 5));
    const std::string second = Chunk("IDAT", data.substr(5));
    const std::string empty = Chunk("IDAT", "");
    const std::string header = Png(shape, data).substr(0, 33);
    const std::string end = Chunk("IEND", "");
    struct Case {
        const char* Name;
        std::string Png;
        bool Decodes;
    };
    const Case cases[] = {
        {"one empty chunk first", header + empty + first + second + end, true},
        {"empty chunks first, between and after", header + empty + empty + empty + first + empty + second + empty + end,
         true},
        {"only an empty chunk", header + empty + end, false},
        {"an empty chunk, then the end, then the data", header + empty + end + first + second, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        int32_t width = 0;
        int32_t height = 0;
        const char* reason = nullptr;
        uint8_t* pixels = Vorn::ImageDecoder::DecodeRgba(c.Png.data(), c.Png.size(), width, height, reason);
        EXPECT_EQ(pixels != nullptr, c.Decodes) << (reason != nullptr ? reason : "");
        if (pixels != nullptr) {
            EXPECT_EQ(width, 2);
            EXPECT_EQ(height, 2);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(pixels), 8), raw.substr(1, 8));
            EXPECT_EQ(std::string(reinterpret_cast<char*>(pixels) + 8, 8), raw.substr(10, 8));
        } else {
            EXPECT_NE(reason, nullptr);
        }
        Vorn::ImageDecoder::Free(pixels);
    }
}

// Every format the decoder takes, written by ffmpeg, still decodes to the size
// it was written at. Radiance images, which would hold four floats a pixel,
// are not taken, nor images with a side of 0, which the PNM reader would
// return as an empty image, nor 16-bit PNM.
TEST(ImageDecoder, FormatsWrittenByFfmpegDecode) {
    TempFolder folder;
    const std::vector<std::pair<std::string, std::string>> formats = {
        {"png", "rgba"}, {"png", "pal8"}, {"png", "gray16be"}, {"jpg", "yuvj420p"}, {"bmp", "bgr24"},
        {"tga", "bgra"}, {"gif", "pal8"}, {"ppm", "rgb24"},    {"pgm", "gray"},
    };
    std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=37x21";
    for (const auto& [extension, pixelFormat] : formats) {
        command += " -frames:v 1 -pix_fmt " + pixelFormat + " " +
                   ShellQuote(folder.Path() + "/image-" + pixelFormat + "." + extension);
    }
    int status = -1;
    CommandOutput(command + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    for (const auto& [extension, pixelFormat] : formats) {
        SCOPED_TRACE(extension + " " + pixelFormat);
        const Decoded decoded = Decode(ReadFileBytes(folder.Path() + "/image-" + pixelFormat + "." + extension));
        EXPECT_NE(decoded.Pixels, nullptr) << decoded.Reason;
        EXPECT_EQ(decoded.Width, 37);
        EXPECT_EQ(decoded.Height, 21);
    }
    const std::string radiance = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n" + std::string(4, '\x80');
    EXPECT_EQ(Decode(radiance).Pixels, nullptr);
    EXPECT_EQ(Decode("P5\n19 0\n255\n").Reason, "image has no pixels");
    // 16-bit PNM, which the decoder would read past its own buffer to convert.
    CommandOutput(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=37x21 -frames:v 1 -pix_fmt gray16be " +
            ShellQuote(folder.Path() + "/deep.pgm") + " -frames:v 1 -pix_fmt rgb48be " +
            ShellQuote(folder.Path() + "/deep.ppm") + " 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    for (const char* name : {"/deep.pgm", "/deep.ppm"}) {
        EXPECT_EQ(Decode(ReadFileBytes(folder.Path() + name)).Reason, "16-bit PNM images are not taken") << name;
    }
}

// The numbers of a binary PNM header, which the decoder reads into an int
// with no bound: each of the three, in both formats and after comments, past
// 65535 and far past what an int holds; up to 65535 they go on to the
// decoder (which refuses the sides and the 16-bit samples itself).
TEST(ImageDecoder, PnmHeaderNumbersPast65535AreRefused) {
    const std::string digits(60, '5');
    for (const std::string& header :
         {"P5\n" + digits + " 1\n255\n", "P6 1\n" + digits + "\n255\n", "P5\n# a comment\n1 1\n" + digits + "\n",
          std::string("P6\n1 65536\n255\n"), "P5 " + digits}) {
        EXPECT_EQ(Decode(header + std::string(6, '\x40')).Reason, "PNM header number past 65535") << header;
    }
    const Decoded pixel = Decode("P5\n# a comment\n1 1\n255\n\x40");
    EXPECT_NE(pixel.Pixels, nullptr) << pixel.Reason;
    EXPECT_EQ(Decode("P5\n1 65535\n255\n").Reason.find("PNM header"), std::string::npos);
}

// A JPEG Huffman table whose 16 code counts add up past 256, which the
// decoder would write past its arrays of 256 codes: a table of ffmpeg's
// JPEG with its last counts raised, and the same table's counts spread so
// that they add up to exactly 256, which passes the check.
TEST(ImageDecoder, JpegHuffmanTablesOfMoreThan256CodesAreRefused) {
    TempFolder folder;
    int status = -1;
    CommandOutput(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=16x16 -frames:v 1 -pix_fmt yuvj444p " +
            ShellQuote(folder.Path() + "/image.jpg") + " 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    const std::string jpeg = ReadFileBytes(folder.Path() + "/image.jpg");
    ASSERT_NE(Decode(jpeg).Pixels, nullptr);
    const size_t table = jpeg.find("\xFF\xC4") + 5;
    ASSERT_LT(table, jpeg.size());
    for (const int codes : {257, 511, 16 * 255}) {
        SCOPED_TRACE(codes);
        std::string damaged = jpeg;
        int left = codes;
        for (int i = 15; i >= 0; i--) {
            damaged[table + i] = static_cast<char>(std::min(left, 255));
            left -= std::min(left, 255);
        }
        EXPECT_EQ(Decode(damaged).Reason, "JPEG Huffman table of " + std::to_string(codes) + " codes, past 256");
    }
    std::string full = jpeg;
    for (int i = 0; i < 16; i++) {
        full[table + i] = 16;
    }
    EXPECT_NE(Decode(full).Reason.substr(0, 12), "JPEG Huffman");
}

// The factory's line names the entry and the limit.
TEST(ImageDecoder, TheGuiTextureFactoryLogsTheEntryAndTheLimit) {
    auto file = std::make_shared<Vorn::File>();
    const std::string bomb = Png({1, 1, 8, 6, 0}, Deflate(std::string(1 << 20, '\0')));
    file->Buffer = std::make_shared<std::vector<char>>(bomb.begin(), bomb.end());
    file->Reader = std::make_shared<Vorn::BinaryReader>(file->Buffer->data(), file->Buffer->size());
    file->IsLoaded = true;
    auto initData = std::make_shared<Vorn::ResourceInitData>();
    initData->Path = "textures/bomb.png";
    LogCapture log;
    EXPECT_EQ(Vorn::ResourceFactoryBinaryGuiTextureV0().ReadResource(file, initData), nullptr);
    EXPECT_TRUE(log.Contains(
        "Error loading imgui texture textures/bomb.png: image data inflates past the 5 bytes its header declares"))
        << log.Text();
}

} // namespace
