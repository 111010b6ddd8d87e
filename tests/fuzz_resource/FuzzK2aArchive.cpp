/*
 * Runs the K2A reader over fuzzed bytes by way of a scratch file, because the archive class opens
 * a path. An input is written out, loaded, listed and read entry by entry, then the file is
 * removed. The first seed is an archive that K2aArchive itself writes.
 */
#include "fuzz_harness/FuzzTarget.h"

#include <cstdio>

#include "FuzzFiles.h"
#include "vorn/resource/archive/K2aArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Quiet();
    const std::string path = Fuzz::ScratchFile(".k2a");
    Fuzz::WriteScratch(path, data, size);
    {
        auto archive = std::make_shared<Vorn::K2aArchive>(path);
        archive->Load();
        const auto index = archive->ListFiles();
        for (const auto& [hash, name] : *index) {
            archive->LoadFile(name);
        }
        // Requested even when the index does not list it, so lookup by name also runs on an empty
        // or damaged index.
        archive->LoadFile("a.bin");
    }
    std::remove(path.c_str());
    return 0;
}

std::vector<std::string> FuzzSeeds() {
    Fuzz::Quiet();
    // Written by our own writer here; the tests check it against unzip and Python.
    const std::string path = Fuzz::ScratchFile(".seed.k2a");
    // Clears any leftover file, so the writer starts from nothing.
    std::remove(path.c_str());
    {
        auto archive = std::make_shared<Vorn::K2aArchive>(path);
        archive->Load();
        std::string text;
        // 200 lines make 10*8 + 90*9 + 100*10 = 1890 bytes of repetitive text.
        for (int i = 0; i < 200; i++) {
            text += "entry " + std::to_string(i) + "\n";
        }
        archive->WriteFile("a.bin", std::vector<uint8_t>(text.begin(), text.end()));
        archive->WriteFile("dir/b.bin", {1, 2, 3, 4});
        archive->WriteFile("version", {0, 1, 0, 0, 0});
        const std::string manifest = R"({"name": "seed", "game_version": 1})";
        archive->WriteFile("manifest.json", std::vector<uint8_t>(manifest.begin(), manifest.end()));
    }
    // Read back only after the block above has let go of the archive.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    std::vector<std::string> seeds = Fuzz::Regressions("k2a-");
    seeds.insert(seeds.begin(), bytes);
    return seeds;
}
