// Replays a fuzz target's seeds and a fixed number of deterministic mutations
// of them: what CTest runs in every build. Longer runs use libFuzzer through
// scripts/fuzz.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <random>

#include "fuzz_harness/FuzzTarget.h"

int main(int argc, char** argv) {
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 300;
    // Further arguments are saved inputs that once failed: replayed as they are.
    for (int i = 2; i < argc; i++) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    std::mt19937 random(20261214);
    const std::vector<std::string> seeds = FuzzSeeds();
    for (const std::string& seed : seeds) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    }
    for (long round = 0; round < rounds; round++) {
        std::string input = seeds[static_cast<size_t>(round) % seeds.size()];
        switch (round % 4) {
        case 0:
            input.resize(random() % (input.size() + 1));
            break;
        case 1:
        case 2:
            for (int flips = 1 + static_cast<int>(random() % 8); flips > 0 && !input.empty(); flips--) {
                input[random() % input.size()] ^= static_cast<char>(1 << (random() % 8));
            }
            break;
        default:
            for (int bytes = 1 + static_cast<int>(random() % 4); bytes > 0 && !input.empty(); bytes--) {
                input[random() % input.size()] = static_cast<char>(random());
            }
            break;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    std::printf("%zu seeds and %ld mutations ran clean\n", seeds.size(), rounds);
    return 0;
}
