/*
 * Splits text on a separator that double quotes can shield, and lowercases ASCII letters.
 */
#include "vorn/utils/StringUtils.h"

namespace Vorn {

namespace {

void EmitSegment(std::vector<std::string>& out, const std::string& text, size_t begin, size_t end, bool keepQuotes) {
    // The length test keeps a lone quote from counting as both ends. Without keepQuotes,
    // a,"b,c",,d gives a then b,c then d, and a bare pair of quotes is dropped as empty.
    if (!keepQuotes && end - begin > 1 && text[begin] == '"' && text[end - 1] == '"') {
        begin++;
        end--;
    }
    if (end > begin) {
        out.emplace_back(text, begin, end - begin);
    }
}

} // namespace

std::vector<std::string> splitText(const std::string& text, char separator, bool keepQuotes) {
    std::vector<std::string> segments;
    if (text.empty()) {
        return segments;
    }
    bool inQuotes = false;
    size_t start = 0;
    for (size_t k = 0; k < text.size(); k++) {
        if (text[k] == '"') {
            inQuotes = !inQuotes;
        } else if (text[k] == separator && !inQuotes) {
            EmitSegment(segments, text, start, k, keepQuotes);
            start = k + 1;
        }
    }
    // The last segment has no separator after it; an unclosed quote makes it run to the end.
    EmitSegment(segments, text, start, text.size(), keepQuotes);
    return segments;
}

std::string toLowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace Vorn
