#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Lines indented for a failure message, one a line.
inline std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += "  " + line + "\n";
    }
    return text;
}

// The lines a regular expression finds something in, in order.
inline std::vector<std::string> MatchingLines(const std::vector<std::string>& lines, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (const std::string& line : lines) {
        if (std::regex_search(line, re)) {
            found.push_back(line);
        }
    }
    return found;
}
