#pragma once

#include <string>
#include <vector>

namespace Vorn {

// The settings form of a part's mapping identifiers: each one followed by a
// comma, the last one included ("a,b,").
template <typename Map> std::string JoinMappingIds(const Map& mappings) {
    std::string text;
    for (const auto& [id, mapping] : mappings) {
        text += id + ",";
    }
    return text;
}

// The identifiers of a list read from the settings; empty pieces are skipped.
inline std::vector<std::string> SplitMappingIds(const std::string& text) {
    std::vector<std::string> ids;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        if (comma > start) {
            ids.push_back(text.substr(start, comma - start));
        }
        start = comma + 1;
    }
    return ids;
}

} // namespace Vorn
