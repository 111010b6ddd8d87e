#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fast/TextureDecode.h"

namespace {

using Fast::TexelSimd;

struct Format {
    const char* name;
    uint32_t siz; // texel size code
    int palettes; // 0, 1 (CI4) or 2 (CI8)
};

constexpr Format kFormats[] = {{"RGBA16", 2, 0}, {"RGBA32", 3, 0}, {"IA4", 0, 0}, {"IA8", 1, 0}, {"IA16", 2, 0},
                               {"I4", 0, 0},     {"I8", 1, 0},     {"CI4", 0, 1}, {"CI8", 1, 2}};

void Decode(const Fast::TextureDecoders& d, const Format& f, const uint8_t* src, size_t stride, uint32_t width,
            uint32_t rows, const uint8_t* palette, uint8_t* out) {
    const std::string name = f.name;
    if (name == "RGBA16") {
        d.rgba16(src, stride, width, rows, out);
    } else if (name == "RGBA32") {
        d.rgba32(src, stride, width, rows, out);
    } else if (name == "IA4") {
        d.ia4(src, stride, width, rows, out);
    } else if (name == "IA8") {
        d.ia8(src, stride, width, rows, out);
    } else if (name == "IA16") {
        d.ia16(src, stride, width, rows, out);
    } else if (name == "I4") {
        d.i4(src, stride, width, rows, out);
    } else if (name == "I8") {
        d.i8(src, stride, width, rows, out);
    } else if (name == "CI4") {
        d.ci4(src, stride, width, rows, palette, out);
    } else {
        d.ci8(src, stride, width, rows, palette, palette + 256, out);
    }
}

// `size` bytes that end where the readable memory ends: the page after them
// has no access, so that a read or write of one byte past them faults.
class BytesBeforeGuardPage {
public:
    explicit BytesBeforeGuardPage(size_t size) {
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mapped_ = (size + page - 1) / page * page + page;
        void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            return;
        }
        base_ = static_cast<uint8_t*>(base);
        if (mprotect(base_ + mapped_ - page, page, PROT_NONE) != 0) {
            munmap(base_, mapped_);
            base_ = nullptr;
            return;
        }
        data_ = base_ + mapped_ - page - size;
    }
    ~BytesBeforeGuardPage() {
        if (base_ != nullptr) {
            munmap(base_, mapped_);
        }
    }
    BytesBeforeGuardPage(const BytesBeforeGuardPage&) = delete;
    BytesBeforeGuardPage& operator=(const BytesBeforeGuardPage&) = delete;

    // Null when the pages could not be mapped.
    uint8_t* Data() const { return data_; }

private:
    size_t mapped_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

// Every vector form the processor runs, against the scalar form, on random
// texels and palettes: widths around each form's step (8, 16 and 32 texels)
// so that both the vector body and the scalar row end run, strides with
// slack, and source and output buffers sized exactly, so that a read or write
// past a row trips the sanitizer.
TEST(TextureDecode, EveryVectorFormMatchesTheScalarOne) {
    const TexelSimd best = Fast::TexelSimdSupported();
    const Fast::TextureDecoders& scalar = Fast::TextureDecodersFor(TexelSimd::Scalar);
    std::mt19937 rng(51);
    int compared = 0;
    for (int level = static_cast<int>(TexelSimd::Sse2); level <= static_cast<int>(best); level++) {
        const Fast::TextureDecoders& vector = Fast::TextureDecodersFor(static_cast<TexelSimd>(level));
        for (const Format& f : kFormats) {
            for (const uint32_t width : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 64u, 65u, 100u, 257u}) {
                const uint32_t rows = 1 + rng() % 4;
                const size_t rowBytes = Fast::TexelRowBytes(f.siz, width);
                const size_t stride = rowBytes + rng() % 6;
                std::vector<uint8_t> src(stride * (rows - 1) + rowBytes);
                for (uint8_t& b : src) {
                    b = static_cast<uint8_t>(rng());
                }
                std::vector<uint8_t> palette(512);
                for (uint8_t& b : palette) {
                    b = static_cast<uint8_t>(rng());
                }
                // A CI4 palette is 32 bytes: no more may be read.
                const std::vector<uint8_t> ci4Palette(palette.begin(), palette.begin() + 32);
                const uint8_t* pal = f.palettes == 1 ? ci4Palette.data() : palette.data();
                std::vector<uint8_t> expected(size_t{width} * rows * 4), got(expected.size());
                Decode(scalar, f, src.data(), stride, width, rows, pal, expected.data());
                Decode(vector, f, src.data(), stride, width, rows, pal, got.data());
                ASSERT_EQ(got, expected) << f.name << " form " << level << ", " << width << " x " << rows << ", stride "
                                         << stride;
                compared++;
            }
        }
    }
    if (best == TexelSimd::Scalar) {
        GTEST_SKIP() << "no vector forms on this processor";
    }
    EXPECT_GT(compared, 0);
}

// Every value of each 4- and 8-bit format, in one long row (vector body) and
// in rows of 4 texels (scalar row ends only), against the formats' rules.
TEST(TextureDecode, FourAndEightBitFormatsCoverEveryValue) {
    std::vector<uint8_t> src(256);
    for (int v = 0; v < 256; v++) {
        src[v] = static_cast<uint8_t>(v);
    }
    // CI4 entries k: RGBA5551 with r = k, g = 31 - k, b = 2k mod 32, a = k & 1;
    // CI8 entry v: r = v >> 3, g = v & 31, b = 31 - (v >> 3), a = (v >> 2) & 1.
    std::vector<uint8_t> palette(512);
    auto entry = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return (r << 11) | (g << 6) | (b << 1) | a; };
    for (uint32_t v = 0; v < 256; v++) {
        const uint32_t e = entry(v >> 3, v & 31, 31 - (v >> 3), (v >> 2) & 1);
        palette[v * 2] = static_cast<uint8_t>(e >> 8);
        palette[v * 2 + 1] = static_cast<uint8_t>(e);
    }
    std::vector<uint8_t> ci4Palette(32);
    for (uint32_t k = 0; k < 16; k++) {
        const uint32_t e = entry(k, 31 - k, (2 * k) % 32, k & 1);
        ci4Palette[k * 2] = static_cast<uint8_t>(e >> 8);
        ci4Palette[k * 2 + 1] = static_cast<uint8_t>(e);
    }
    auto s5 = [](uint32_t v) { return static_cast<uint8_t>(v * 255 / 31); };
    auto rgba = [](uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return std::vector<uint8_t>{r, g, b, a}; };
    for (int level = 0; level <= static_cast<int>(Fast::TexelSimdSupported()); level++) {
        const Fast::TextureDecoders& d = Fast::TextureDecodersFor(static_cast<TexelSimd>(level));
        for (const bool longRows : {true, false}) {
            for (const Format& f : kFormats) {
                if (f.siz > 1) {
                    continue;
                }
                const uint32_t texels = f.siz == 0 ? 512 : 256; // the 256 bytes once
                const uint32_t width = longRows ? texels : 4;
                const uint32_t rows = texels / width;
                const size_t stride = Fast::TexelRowBytes(f.siz, width);
                std::vector<uint8_t> out(size_t{width} * rows * 4);
                Decode(d, f, src.data(), stride, width, rows, f.palettes == 1 ? ci4Palette.data() : palette.data(),
                       out.data());
                for (uint32_t t = 0; t < width * rows; t++) {
                    const uint32_t v = f.siz == 0 ? ((t & 1) ? src[t / 2] & 15 : src[t / 2] >> 4) : src[t];
                    std::vector<uint8_t> want;
                    const std::string name = f.name;
                    if (name == "IA4") {
                        const auto i = static_cast<uint8_t>((v >> 1) * 36);
                        want = rgba(i, i, i, (v & 1) ? 255 : 0);
                    } else if (name == "I4") {
                        const auto i = static_cast<uint8_t>(v * 17);
                        want = rgba(i, i, i, i);
                    } else if (name == "IA8") {
                        const auto i = static_cast<uint8_t>((v >> 4) * 17);
                        want = rgba(i, i, i, static_cast<uint8_t>((v & 15) * 17));
                    } else if (name == "I8") {
                        want = rgba(v, v, v, v);
                    } else if (name == "CI4") {
                        want = rgba(s5(v), s5(31 - v), s5((2 * v) % 32), (v & 1) ? 255 : 0);
                    } else {
                        want = rgba(s5(v >> 3), s5(v & 31), s5(31 - (v >> 3)), ((v >> 2) & 1) ? 255 : 0);
                    }
                    ASSERT_EQ(std::vector<uint8_t>(out.begin() + t * 4, out.begin() + t * 4 + 4), want)
                        << f.name << " form " << level << " value " << v << ", rows of " << width;
                }
            }
        }
    }
}

// The CI8 form of AVX-512 VBMI takes 64 texels per step and ends a row in
// masked loads and stores. Against the scalar form: every row length up to
// two steps and one (every remainder of 64), even and odd strides with slack,
// random indices from both palette halves, and the source and output each
// ending at a page with no access behind it, so that a read or write past the
// last row faults (masked stores and loads are not seen by the sanitizer).
TEST(TextureDecode, Avx512VbmiCi8MatchesTheScalarOne) {
    if (Fast::TexelSimdSupported() < TexelSimd::Avx512Vbmi) {
        GTEST_SKIP() << "no AVX-512 VBMI on this processor, or the system does not save its registers";
    }
    const Fast::TextureDecoders& scalar = Fast::TextureDecodersFor(TexelSimd::Scalar);
    const Fast::TextureDecoders& wide = Fast::TextureDecodersFor(TexelSimd::Avx512Vbmi);
    std::mt19937 rng(8);
    std::vector<uint8_t> palette(512);
    for (uint32_t width = 1; width <= 129; width++) {
        for (const uint32_t slack : {0u, 1u, 6u}) {
            std::generate(palette.begin(), palette.end(), [&rng] { return static_cast<uint8_t>(rng()); });
            const uint32_t rows = 3;
            const size_t stride = width + slack;
            const size_t srcSize = stride * (rows - 1) + width;
            BytesBeforeGuardPage src(srcSize), got(size_t{width} * rows * 4);
            ASSERT_NE(src.Data(), nullptr);
            ASSERT_NE(got.Data(), nullptr);
            std::generate(src.Data(), src.Data() + srcSize, [&rng] { return static_cast<uint8_t>(rng()); });
            std::vector<uint8_t> expected(size_t{width} * rows * 4);
            scalar.ci8(src.Data(), stride, width, rows, palette.data(), palette.data() + 256, expected.data());
            wide.ci8(src.Data(), stride, width, rows, palette.data(), palette.data() + 256, got.Data());
            ASSERT_EQ(std::vector<uint8_t>(got.Data(), got.Data() + expected.size()), expected)
                << width << " x " << rows << ", stride " << stride;
        }
    }
}

} // namespace
