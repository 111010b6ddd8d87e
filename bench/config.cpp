/*
 * Times one integer lookup by dotted name in a Config holding 1000 keys.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "vorn/config/Config.h"

namespace {

void BM_ConfigGetInt_1000Keys(benchmark::State& state) {
    Vorn::Config config("None");
    for (int block = 0; block < 50; block++) {
        for (int key = 0; key < 20; key++) {
            config.SetInt("Block" + std::to_string(block) + ".Key" + std::to_string(key), block * key);
        }
    }
    // Stored as 25 * 7 = 175, so a hit differs from the default 0.
    const std::string key = "Block25.Key7";
    for (auto _ : state) {
        benchmark::DoNotOptimize(config.GetInt(key, 0));
    }
}
BENCHMARK(BM_ConfigGetInt_1000Keys);

} // namespace
