// Writes a fuzz target's seeds into a corpus folder for libFuzzer.

#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz_harness/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> seeds = FuzzSeeds();
    for (size_t i = 0; i < seeds.size(); i++) {
        // Files are named by position, seed-0, seed-1 and so on, so a rerun overwrites them. The
        // folder must exist already, since ofstream creates files but not folders.
        std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(i), std::ios::binary);
        // Seeds may hold zero bytes, hence the explicit length.
        out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
    }
    return 0;
}
