// Decodes fuzzed bytes as a GUI image, as the GUI texture factory does. No
// input may make the decoder read past it, and what it returns must be the
// RGBA pixels of the size it reports, which every byte of is read here. The
// decoder refuses more than 16 Mi pixels and any PNG data that inflates past
// its declared scanlines, so no input may reach libFuzzer's memory limit.
//
// Seeds: PNGs made here in every colour type and depth, plain and interlaced,
// and the files in seeds/ that ffmpeg wrote in the other formats.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_harness/FuzzTarget.h"
#include "vorn/resource/factory/ImageDecoder.h"
#include "vorn/resource/factory/PngFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t width = 0;
    int32_t height = 0;
    const char* reason = nullptr;
    uint8_t* pixels = Vorn::ImageDecoder::DecodeRgba(data, size, width, height, reason);
    if (pixels != nullptr) {
        if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > (int64_t{1} << 24)) {
            __builtin_trap();
        }
        uint8_t sum = 0;
        for (int64_t i = 0; i < int64_t{width} * height * 4; i++) {
            sum = static_cast<uint8_t>(sum + pixels[i]);
        }
        asm volatile("" : : "r"(sum));
    } else if (reason == nullptr) {
        __builtin_trap();
    }
    Vorn::ImageDecoder::Free(pixels);
    return 0;
}

std::vector<std::string> FuzzSeeds() {
    using PngFiles::PngShape;
    std::vector<std::string> seeds;
    const PngShape shapes[] = {{3, 2, 8, 6, 0},  {5, 3, 1, 0, 1},  {4, 4, 2, 3, 0}, {7, 5, 4, 3, 1},
                               {2, 9, 16, 2, 1}, {6, 1, 16, 4, 0}, {9, 9, 8, 0, 1}};
    for (const PngShape& shape : shapes) {
        // Bytes that vary, so that the filters have something to undo.
        std::string raw;
        for (uint32_t i = 0; raw.size() < 4096; i++) {
            raw.push_back(static_cast<char>(i * 37 % 5));
        }
        raw.resize(PngFiles::ScanlineBytes(shape));
        // Every byte below 5, so that whichever starts a row is a filter type.
        for (size_t at = 0; at < raw.size(); at++) {
            raw[at] = static_cast<char>(raw[at] % 5);
        }
        seeds.push_back(PngFiles::Png(shape, PngFiles::Deflate(raw)));
    }
    seeds.push_back(PngFiles::Png({2, 2, 8, 6, 0}, PngFiles::Deflate(std::string(18, '\0'), false), 2, true));
    for (const auto& entry : std::filesystem::directory_iterator(QNZ_FUZZ_SEEDS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}
