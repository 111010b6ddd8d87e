#pragma once

#include <string>
#include <vector>

namespace FastKit {

// The calls a frame made to the renderer and the window backend, one line
// each ("StartDrawToFramebuffer(1, 4)"), in the order they were made.
struct FrameLog {
    bool enabled = true;
    std::vector<std::string> lines;

    void Add(std::string line) {
        if (enabled) {
            lines.push_back(std::move(line));
        }
    }
    // The lines from the first one that starts with `prefix` on.
    std::vector<std::string> From(const std::string& prefix) const;
    // The lines that start with `prefix`.
    std::vector<std::string> Matching(const std::string& prefix) const;
    std::string Text() const;
};

} // namespace FastKit
