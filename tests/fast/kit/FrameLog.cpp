/*
 * Read-only queries over the recorded lines, returning copies in recorded order, so a result stays
 * valid after the log grows.
 */
#include "FrameLog.h"

namespace FastKit {

std::vector<std::string> FrameLog::From(const std::string& prefix) const {
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].starts_with(prefix)) {
            return {lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end()};
        }
    }
    // No match gives an empty result, just as an empty log does.
    return {};
}

std::vector<std::string> FrameLog::Matching(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.starts_with(prefix)) {
            found.push_back(line);
        }
    }
    return found;
}

std::string FrameLog::Text() const {
    std::string text;
    for (const std::string& line : lines) {
        // The last line gets its newline too: "a", "b" becomes "a\nb\n".
        text += line + "\n";
    }
    return text;
}

} // namespace FastKit
