#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "vorn/utils/CRC64.h"

namespace {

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
        const std::string& p = paths[i++ & 4095];
        benchmark::DoNotOptimize(CRC64(p.c_str()));
        bytes += p.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CRC64_ResourcePath);

void BM_crc64_1MiB(benchmark::State& state) {
    std::vector<unsigned char> data(1 << 20);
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

} // namespace
