#include "vorn/controller/ControllerDatabase.h"

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <string_view>

#include "vorn/utils/BoundedFileReader.h"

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
    // end. The mappings up to the limit, and the bytes they may take, are
    // read; the rest of the file is not.
    constexpr size_t kMaxBytes = kMaxControllerMappings * kMaxControllerMappingBytes;
    BoundedFileReader reader(kMaxBytes, "a controller database");
    const BoundedFileReader::Result read = reader.Read(path);
    if (read == BoundedFileReader::Result::Failed) {
        SPDLOG_WARN("Failed to add SDL game controller mappings from \"{}\" ({})", path, reader.Error());
        return -1;
    }
    const std::string_view whole = reader.Text();
    std::string text;
    size_t mappings = 0;
    // Past the limit, a line the read cut short is no mapping.
    bool cut = read == BoundedFileReader::Result::TooLarge;
    const size_t end = cut ? whole.rfind('\n') + 1 : whole.size();
    for (size_t at = 0; at < end;) {
        const size_t next = std::min(whole.find('\n', at), end);
        const std::string line(whole.substr(at, next - at));
        at = next + 1;
        // Only mappings reach SDL: it walks what remains of its buffer at
        // every line, so comments it would skip still cost it the square of
        // their bytes.
        if (!IsMapping(line)) {
            continue;
        }
        if (mappings == kMaxControllerMappings) {
            cut = true;
            break;
        }
        mappings++;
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
    // SDL takes no empty buffer: nothing to add is no mapping added.
    const int added =
        text.empty()
            ? 0
            : SDL_GameControllerAddMappingsFromRW(SDL_RWFromConstMem(text.data(), static_cast<int>(text.size())), 1);
    if (added < 0) {
        SPDLOG_WARN("Failed to add SDL game controller mappings from \"{}\" ({})", path, SDL_GetError());
    } else {
        SPDLOG_INFO("Added SDL game controller mappings from \"{}\" ({})", path, added);
    }
    return added;
}

} // namespace Vorn
