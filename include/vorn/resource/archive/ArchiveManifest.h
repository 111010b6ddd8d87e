#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vorn {

// What an archive's "manifest.json" says about it. Only game_version is acted
// on (by Archive::Load); the rest is kept for whoever asks.
struct ArchiveManifest {
    std::string name;
    std::string icon;
    std::string author;
    std::string version;
    std::string website;
    std::string description;
    std::string license;
    int32_t code_version = 0;
    uint32_t game_version = 0;
    std::string main;
    std::unordered_map<std::string, std::string> binaries;
    std::vector<std::string> dependencies;
    std::string checksum;
    std::string signature;
    std::string public_key;
};

} // namespace Vorn
