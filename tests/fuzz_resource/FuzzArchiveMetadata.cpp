/*
 * Splits a fuzzed input into the contents of two files, "version" and "manifest.json", and serves
 * them from memory through an Archive subclass. Load and Unload are inherited, and the LoadFile
 * override hands out the bytes by path. The seeds follow the same layout: a length byte, the
 * version bytes, then JSON text.
 */
#include "fuzz_harness/FuzzTarget.h"

#include <map>

#include "FuzzFiles.h"
#include "vorn/resource/archive/Archive.h"

namespace {

// An archive whose "version" and "manifest.json" come from the fuzzer.
class MemoryArchive : public Vorn::Archive {
public:
    MemoryArchive(std::string version, std::string manifest) : Archive("memory") {
        mFiles["version"] = std::move(version);
        mFiles["manifest.json"] = std::move(manifest);
    }
    std::shared_ptr<Vorn::File> LoadFile(uint64_t hash) override { return Archive::LoadFile(hash); }
    std::shared_ptr<Vorn::File> LoadFile(const std::string& filePath) override {
        const auto it = mFiles.find(filePath);
        // An empty entry counts as a missing file, so a length byte of 0 also covers an archive
        // without "version".
        if (it == mFiles.end() || it->second.empty()) {
            return nullptr;
        }
        auto file = std::make_shared<Vorn::File>();
        file->Buffer = std::make_shared<std::vector<char>>(it->second.begin(), it->second.end());
        file->IsLoaded = true;
        return file;
    }
    bool Open() override { return true; }
    bool Close() override { return true; }
    bool WriteFile(const std::string&, const std::vector<uint8_t>&) override { return false; }

private:
    std::map<std::string, std::string> mFiles;
};

} // namespace

// The first byte tells how many of the following bytes form "version"; the rest is "manifest.json".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Quiet();
    if (size == 0) {
        return 0;
    }
    // The length is 0 to 15 and capped by what follows the first byte: 0x0F in a 3-byte input
    // gives min(15, 2) = 2, which leaves the manifest empty.
    const size_t versionSize = std::min<size_t>(data[0] % 16, size - 1);
    const std::string version(reinterpret_cast<const char*>(data + 1), versionSize);
    const std::string manifest(reinterpret_cast<const char*>(data + 1 + versionSize), size - 1 - versionSize);
    auto archive = std::make_shared<MemoryArchive>(version, manifest);
    archive->Load();
    archive->Unload();
    // The second Load runs on an object that has already been loaded and unloaded.
    archive->Load();
    return 0;
}

std::vector<std::string> FuzzSeeds() {
    // Length byte 5, then five version bytes. The size 6 is passed because a plain C string would
    // end at the first zero byte.
    const std::string version("\x05\x01\x00\x00\x00\x2A", 6);
    return {
        version + R"({"name": "n", "icon": "i", "author": "a", "version": "2", "website": "w", "description": "d",
                      "license": "l", "code_version": 2, "game_version": 7, "main": "m", "binaries": {"x": "y"},
                      "dependencies": ["a", "b"], "checksum": "c", "signature": "s", "public_key": "k"})",
        std::string("\x05\x00\x2A\x00\x00\x00", 6) + R"({"name": "only a name"})",
        std::string("\x00", 1) + R"({"game_version": 4294967295, "name": null})",
    };
}
