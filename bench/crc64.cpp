/*
 * Measures the throughput of the 64-bit CRC on short resource paths and on random buffers. The
 * public hash runs beside the table and folding kernels called directly, with zlib's crc32 as an
 * outside reference. Fixed seeds give the variants the same input, so their bytes-per-second
 * figures can be compared. The last group runs the folding after an instruction that sets or
 * clears the upper vector halves, to show what that state costs.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "vorn/utils/CRC64.h"
#include "vorn/utils/Crc64Kernels.h"

namespace {

// The fixed seed gives the hash and the forced folding the same 4096 paths. The names draw on 37
// characters: 26 letters, the underscore and ten digits.
std::vector<std::string> ResourcePaths() {
    std::vector<std::string> paths;
    std::mt19937 rng(3);
    const char* folders[] = {"objects/gameplay_keep/", "textures/icon_item_static/", "overlays/ovl_En_Test/",
                             "scenes/shared/spot00_scene/", "misc/link_animetion/"};
    for (int i = 0; i < 4096; i++) {
        std::string path = folders[rng() % 5];
        const int tail = 4 + rng() % 40;
        for (int k = 0; k < tail; k++) {
            path.push_back("abcdefghijklmnopqrstuvwxyz_0123456789"[rng() % 37]);
        }
        paths.push_back(path); // 20 to 80 bytes
    }
    return paths;
}

void BM_CRC64_ResourcePath(benchmark::State& state) {
    const auto paths = ResourcePaths();
    size_t i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        // The mask works as a wrap-around only because the list holds 4096 paths, a power of two:
        // index 4096 comes back to 0. A different list size needs a different mask.
        const std::string& p = paths[i++ & 4095];
        // Only a pointer is passed, so finding the end of the string is part of the measured work;
        // the folded variant below gets the length handed to it.
        benchmark::DoNotOptimize(CRC64(p.c_str()));
        // Path lengths differ, so the bytes are summed as they are hashed instead of multiplied
        // out at the end.
        bytes += p.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CRC64_ResourcePath);

void BM_crc64_1MiB(benchmark::State& state) {
    std::vector<unsigned char> data(1 << 20);
    // The same seed and size as RandomMiB, so this run hashes the same bytes as the table and zlib
    // runs.
    std::mt19937 rng(5);
    for (auto& b : data) {
        b = static_cast<unsigned char>(rng());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc64(data.data(), static_cast<uint32_t>(data.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_crc64_1MiB);

std::vector<unsigned char> RandomMiB() {
    std::vector<unsigned char> data(1 << 20);
    std::mt19937 rng(5);
    for (auto& b : data) {
        b = static_cast<unsigned char>(rng());
    }
    return data;
}

// The table road alone, the form every length took before folding.
void BM_crc64_1MiB_Tables(benchmark::State& state) {
    const auto data = RandomMiB();
    for (auto _ : state) {
        // The kernel takes the starting register from its caller, here all ones. The result is
        // only kept alive, not compared with the hash's value.
        benchmark::DoNotOptimize(Vorn::Crc64Kernels::Table(~0ull, data.data(), data.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_crc64_1MiB_Tables);

// A 32-bit checksum does different arithmetic, so its figure is a yardstick for speed and its
// result has no counterpart here.
void BM_Reference_ZlibCrc32_1MiB(benchmark::State& state) {
    const auto data = RandomMiB();
    for (auto _ : state) {
        benchmark::DoNotOptimize(::crc32(0, data.data(), static_cast<uInt>(data.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Reference_ZlibCrc32_1MiB);

// Short paths stay on the tables; here beside the folding road forced onto
// them, to show where the road switches pays.
void BM_CRC64_ResourcePath_Folded(benchmark::State& state) {
    const auto paths = ResourcePaths();
    size_t i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string& p = paths[i++ & 4095];
        benchmark::DoNotOptimize(
            Vorn::Crc64Kernels::Folded(~0ull, reinterpret_cast<const unsigned char*>(p.data()), p.size()));
        bytes += p.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CRC64_ResourcePath_Folded);

// Around the switch: tables against folding at lengths near it.
void BM_crc64_Length_Tables(benchmark::State& state) {
    const auto data = RandomMiB();
    // Only the first `length` bytes of the buffer are hashed, so an argument may not exceed 1 MiB.
    const auto length = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vorn::Crc64Kernels::Table(~0ull, data.data(), length));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_crc64_Length_Tables)->Arg(64)->Arg(128)->Arg(256)->Arg(512);

void BM_crc64_Length_Folded(benchmark::State& state) {
    const auto data = RandomMiB();
    const auto length = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vorn::Crc64Kernels::Folded(~0ull, data.data(), length));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_crc64_Length_Folded)->Arg(64)->Arg(128)->Arg(256)->Arg(512);

// A wide-vector routine that returns without vzeroupper, as code built for
// AVX by other compilers or hand-written may: it leaves the upper halves of
// the vector registers dirty for whatever runs next.
void DirtyUpperVectorState() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx")) {
        // Comparing a register with itself sets all its bits, the upper half included. The clobber
        // tells the compiler that the register's old value is gone.
        asm volatile("vpcmpeqd %%ymm15, %%ymm15, %%ymm15" ::: "xmm15");
    }
#endif
}

// The counterpart of DirtyUpperVectorState: vzeroupper zeroes everything above the low 128 bits of
// the vector registers. The clobber list keeps the compiler from holding live vector values across
// it. Away from x86-64 both helpers do nothing.
void CleanUpperVectorState() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx")) {
        asm volatile("vzeroupper" ::
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                           "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
    }
#endif
}

// The folding after such a routine, 4 KiB at a time: the legacy SSE encoding
// (the form before) beside the VEX one and the hash as it now runs, each
// with clean and with dirty state. Compare with --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true.
enum class FoldForm { Legacy, Vex, Hash };

void BM_crc64_AfterWideVectors(benchmark::State& state, FoldForm form, bool dirty) {
    // Without folding all three forms are skipped, the hash included, since the comparison is
    // about folding; the VEX form also needs its own support. The return keeps the kernels from
    // being called on such a processor.
    if (!Vorn::Crc64Kernels::FoldingAvailable() ||
        (form == FoldForm::Vex && !Vorn::Crc64Kernels::VexFoldingAvailable())) {
        state.SkipWithError("not on this processor");
        return;
    }
    const auto data = RandomMiB();
    constexpr size_t kLength = 4096;
    for (auto _ : state) {
        // The state is set again in every iteration because the routine measured may change it.
        // Both branches are inside the timing, so clean and dirty runs each carry a small set-up
        // cost.
        if (dirty) {
            DirtyUpperVectorState();
        } else {
            CleanUpperVectorState();
        }
        uint64_t reg = 0;
        switch (form) {
        case FoldForm::Legacy:
            reg = Vorn::Crc64Kernels::Folded(~0ull, data.data(), kLength);
            break;
        case FoldForm::Vex:
            reg = Vorn::Crc64Kernels::FoldedVex(~0ull, data.data(), kLength);
            break;
        case FoldForm::Hash:
            reg = crc64(data.data(), kLength);
            break;
        }
        benchmark::DoNotOptimize(reg);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLength));
}
// Each capture binds a form and a state to the shared function under its own name, so the six
// cases can be filtered and interleaved separately.
BENCHMARK_CAPTURE(BM_crc64_AfterWideVectors, Legacy_Clean, FoldForm::Legacy, false);
BENCHMARK_CAPTURE(BM_crc64_AfterWideVectors, Legacy_Dirty, FoldForm::Legacy, true);
BENCHMARK_CAPTURE(BM_crc64_AfterWideVectors, Vex_Clean, FoldForm::Vex, false);
BENCHMARK_CAPTURE(BM_crc64_AfterWideVectors, Vex_Dirty, FoldForm::Vex, true);
BENCHMARK_CAPTURE(BM_crc64_AfterWideVectors, Hash_Clean, FoldForm::Hash, false);
BENCHMARK_CAPTURE(BM_crc64_AfterWideVectors, Hash_Dirty, FoldForm::Hash, true);

} // namespace
