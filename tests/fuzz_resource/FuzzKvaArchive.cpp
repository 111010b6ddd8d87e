/*
 * Runs the KVA reader, whose files are MPQ archives, over fuzzed bytes placed in a scratch file.
 * Listed entries are loaded first, then four fixed names that match the seed archive. The seeds
 * start from one well-formed archive with differently stored entries, followed by saved inputs and
 * copies with altered compression masks.
 */
#include "fuzz_harness/FuzzTarget.h"

#include <cstdio>

#include "vorn/resource/MpqWriter.h"
#include "FuzzFiles.h"
#include "vorn/resource/archive/KvaArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Quiet();
    const std::string path = Fuzz::ScratchFile(".kva");
    Fuzz::WriteScratch(path, data, size);
    {
        auto archive = std::make_shared<Vorn::KvaArchive>(path);
        archive->Load();
        const auto index = archive->ListFiles();
        for (const auto& [hash, name] : *index) {
            archive->LoadFile(name);
        }
        // These names are tried whatever the index says, so entries stay reachable when a mutation
        // has spoiled the listing.
        for (const char* name : {"z.bin", "b.bin", "e.bin", "s.bin"}) {
            archive->LoadFile(name);
        }
    }
    std::remove(path.c_str());
    return 0;
}

std::vector<std::string> FuzzSeeds() {
    Fuzz::Quiet();
    using namespace ResourceTest;
    const std::string path = Fuzz::ScratchFile(".seed.kva");
    std::string text;
    // 300 lines give 80 + 810 + 2000 = 2890 bytes, enough for the 900 and 500 byte prefixes taken
    // below.
    for (int i = 0; i < 300; i++) {
        text += "entry " + std::to_string(i) + "\n";
    }
    WriteMpq(path, {{"z.bin", text},
                    {"b.bin", text, MPQ_FILE_COMPRESS, MPQ_COMPRESSION_BZIP2},
                    {"e.bin", text.substr(0, 900), MPQ_FILE_COMPRESS | MPQ_FILE_ENCRYPTED},
                    {"s.bin", text.substr(0, 500), MPQ_FILE_COMPRESS | MPQ_FILE_SINGLE_UNIT},
                    {"version", std::string("\0\1\0\0\0", 5), 0, 0}});
    // Returns whatever the scratch file holds at the time of the call, so it serves for the
    // original and for the patched copies.
    const auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Taken before any patching: the loop below restores the file from these bytes.
    const std::string bytes = read();
    std::vector<std::string> seeds = Fuzz::Regressions("kva-");
    seeds.insert(seeds.begin(), bytes);
    // The same archive with sectors naming compressions the reader refuses:
    // Huffman, LZMA, PKWARE and masks with bits no compression uses.
    for (const uint8_t mask : {uint8_t{MPQ_COMPRESSION_HUFFMANN}, uint8_t{MPQ_COMPRESSION_LZMA},
                               uint8_t{MPQ_COMPRESSION_PKWARE}, uint8_t{0x87}, uint8_t{0x04}}) {
        // Starting again from the original keeps masks from piling up: a seed carries one mask, in
        // three entries.
        Fuzz::WriteScratch(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        PatchMpqSectorMask(path, "z.bin", 0, mask);
        PatchMpqSectorMask(path, "b.bin", 0, mask);
        PatchMpqSectorMask(path, "s.bin", 0, mask);
        seeds.push_back(read());
    }
    std::remove(path.c_str());
    return seeds;
}
