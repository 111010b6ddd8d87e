#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fast/TextureDecode.h"

// Decoding a square texture of each Nintendo 64 format into RGBA8, in bytes
// of output per second, beside memcpy of the same output size: the floor
// every converter competes with.
namespace {

enum Format { kRgba16, kRgba32, kIA4, kIA8, kIA16, kI4, kI8, kCi4, kCi8 };

constexpr uint32_t kBits[] = {16, 32, 4, 8, 16, 4, 8, 4, 8};

std::vector<uint8_t> RandomBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 rng(64);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(rng());
    }
    return bytes;
}

void Decode(benchmark::State& state, Format format, Fast::TexelSimd simd) {
    if (static_cast<int>(simd) > static_cast<int>(Fast::TexelSimdSupported())) {
        state.SkipWithError("not on this processor");
        return;
    }
    const Fast::TextureDecoders& d = Fast::TextureDecodersFor(simd);
    const auto side = static_cast<uint32_t>(state.range(0));
    const size_t stride = size_t{side} * kBits[format] / 8;
    const std::vector<uint8_t> src = RandomBytes(stride * side);
    const std::vector<uint8_t> palette = RandomBytes(512);
    std::vector<uint8_t> out(size_t{side} * side * 4);
    for (auto _ : state) {
        uint8_t* o = out.data();
        const uint8_t* s = src.data();
        switch (format) {
        case kRgba16:
            d.rgba16(s, stride, side, side, o);
            break;
        case kRgba32:
            d.rgba32(s, stride, side, side, o);
            break;
        case kIA4:
            d.ia4(s, stride, side, side, o);
            break;
        case kIA8:
            d.ia8(s, stride, side, side, o);
            break;
        case kIA16:
            d.ia16(s, stride, side, side, o);
            break;
        case kI4:
            d.i4(s, stride, side, side, o);
            break;
        case kI8:
            d.i8(s, stride, side, side, o);
            break;
        case kCi4:
            d.ci4(s, stride, side, side, palette.data() + 96, o);
            break;
        case kCi8:
            d.ci8(s, stride, side, side, palette.data(), palette.data() + 256, o);
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void Memcpy(benchmark::State& state) {
    const auto side = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> src = RandomBytes(side * side * 4);
    std::vector<uint8_t> out(src.size());
    for (auto _ : state) {
        std::memcpy(out.data(), src.data(), src.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

// Each format in every form: Scalar is the form the 4- and 8-bit and palette
// formats had before the vector forms (RGBA16 and IA16 had the SSE2 one
// already); Ci8/Avx2 is CI8's best form before the AVX-512 VBMI one; Active
// is the form the decoders choose on this processor.
// Compare with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true.
void RegisterDecoders() {
    const char* formats[] = {"Rgba16", "Rgba32", "IA4", "IA8", "IA16", "I4", "I8", "Ci4", "Ci8"};
    const std::pair<const char*, Fast::TexelSimd> forms[] = {
        {"Scalar", Fast::TexelSimd::Scalar},         {"Sse2", Fast::TexelSimd::Sse2},
        {"Ssse3", Fast::TexelSimd::Ssse3},           {"Avx2", Fast::TexelSimd::Avx2},
        {"Avx512Vbmi", Fast::TexelSimd::Avx512Vbmi}, {"Active", Fast::TexelSimdSupported()}};
    for (int f = 0; f <= kCi8; f++) {
        for (const auto& [name, simd] : forms) {
            benchmark::RegisterBenchmark((std::string("Decode/") + formats[f] + "/" + name).c_str(), Decode,
                                         static_cast<Format>(f), simd)
                ->Arg(64)
                ->Arg(256);
        }
    }
}

const bool kRegistered = (RegisterDecoders(), true);

} // namespace

BENCHMARK(Memcpy)->Arg(64)->Arg(256);
