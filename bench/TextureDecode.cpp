#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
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

void Decode(benchmark::State& state, Format format) {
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
            Fast::DecodeRgba16(s, stride, side, side, o);
            break;
        case kRgba32:
            Fast::DecodeRgba32(s, stride, side, side, o);
            break;
        case kIA4:
            Fast::DecodeIA4(s, stride, side, side, o);
            break;
        case kIA8:
            Fast::DecodeIA8(s, stride, side, side, o);
            break;
        case kIA16:
            Fast::DecodeIA16(s, stride, side, side, o);
            break;
        case kI4:
            Fast::DecodeI4(s, stride, side, side, o);
            break;
        case kI8:
            Fast::DecodeI8(s, stride, side, side, o);
            break;
        case kCi4:
            Fast::DecodeCi4(s, stride, side, side, palette.data() + 96, o);
            break;
        case kCi8:
            Fast::DecodeCi8(s, stride, side, side, palette.data(), palette.data() + 256, o);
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

} // namespace

BENCHMARK(Memcpy)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(Decode, Rgba16, kRgba16)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(Decode, Rgba32, kRgba32)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(Decode, IA4, kIA4)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(Decode, IA8, kIA8)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(Decode, IA16, kIA16)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(Decode, I4, kI4)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(Decode, I8, kI8)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(Decode, Ci4, kCi4)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(Decode, Ci8, kCi8)->Arg(64)->Arg(256);
