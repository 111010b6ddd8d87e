#include "vorn/controller/ControllerDatabase.h"

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>

namespace Vorn {

namespace {

// A line SDL would take as a mapping: not empty and not a comment.
bool IsMapping(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t\r");
    return first != std::string::npos && line[first] != '#';
}

} // namespace

int AddControllerDatabase(const std::string& path) {
    // SDL would read the whole file into one buffer sized by seeking to its
    // end: a folder or a device of that name is never opened.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        SPDLOG_WARN("Failed to add SDL game controller mappings from \"{}\" (not a file)", path);
        return -1;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        SPDLOG_WARN("Failed to add SDL game controller mappings from \"{}\" (cannot be opened)", path);
        return -1;
    }
    // The mappings up to the limit, and the bytes they may take; the rest of
    // the file is not read.
    constexpr size_t kMaxBytes = kMaxControllerMappings * kMaxControllerMappingBytes;
    std::string text;
    std::string line;
    size_t mappings = 0;
    bool cut = false;
    while (std::getline(file, line)) {
        if (IsMapping(line)) {
            if (mappings == kMaxControllerMappings || text.size() + line.size() >= kMaxBytes) {
                cut = true;
                break;
            }
            mappings++;
        }
        text += line;
        text += '\n';
    }
    if (cut) {
        SPDLOG_WARN("\"{}\" holds more than {} game controller mappings (or {} bytes of them); only the first {} "
                    "are added",
                    path, kMaxControllerMappings, kMaxBytes, mappings);
    } else if (mappings > kLargeControllerDatabase) {
        SPDLOG_INFO("Reading {} game controller mappings from \"{}\", more than the {} of a usual database; start-up "
                    "waits while SDL adds them",
                    mappings, path, kLargeControllerDatabase);
    }
    const int added =
        SDL_GameControllerAddMappingsFromRW(SDL_RWFromConstMem(text.data(), static_cast<int>(text.size())), 1);
    if (added < 0) {
        SPDLOG_WARN("Failed to add SDL game controller mappings from \"{}\" ({})", path, SDL_GetError());
    } else {
        SPDLOG_INFO("Added SDL game controller mappings from \"{}\" ({})", path, added);
    }
    return added;
}

} // namespace Vorn
