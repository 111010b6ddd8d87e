/*
 * Formats a log entry in two passes. The wrapped pattern formatter first writes the whole line
 * into a scratch buffer, then format() copies it to the caller's buffer, escaping control bytes
 * but not the line ending. As escapes lengthen the text, the colour range stored in the message is
 * recomputed on the way.
 */
#include "vorn/utils/LogLineFormatter.h"

#include <string_view>

namespace Vorn {

namespace {

void AppendEscaped(char c, spdlog::memory_buf_t& dest) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
    if ((byte >= 0x20 && byte != 0x7F) || byte == '\t') {
        dest.push_back(c);
    } else if (byte == '\n') {
        dest.append(std::string_view("\\n"));
    } else if (byte == '\r') {
        dest.append(std::string_view("\\r"));
    } else {
        const char escape[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        dest.append(escape, escape + sizeof escape);
    }
}

} // namespace

// The ending goes both to the pattern, which appends it, and to mEol, by which format() recognises
// it.
LogLineFormatter::LogLineFormatter(std::string pattern, spdlog::pattern_time_type time, std::string eol)
    : LogLineFormatter(std::make_unique<spdlog::pattern_formatter>(std::move(pattern), time, eol), eol) {}

LogLineFormatter::LogLineFormatter()
    : LogLineFormatter(std::make_unique<spdlog::pattern_formatter>(), spdlog::details::os::default_eol) {}

LogLineFormatter::LogLineFormatter(std::unique_ptr<spdlog::formatter> pattern, std::string eol)
    : mPattern(std::move(pattern)), mEol(std::move(eol)) {}

void LogLineFormatter::format(const spdlog::details::log_msg& message, spdlog::memory_buf_t& dest) {
    spdlog::memory_buf_t line;
    mPattern->format(message, line);
    const std::string_view text(line.data(), line.size());
    const bool ended =
        !mEol.empty() && text.size() >= mEol.size() && text.compare(text.size() - mEol.size(), mEol.size(), mEol) == 0;
    const size_t body = ended ? text.size() - mEol.size() : text.size();
    const bool keepBreaks = message.level == spdlog::level::critical;
    // The console sink colours the bytes between these two offsets (the
    // level's name): they move with the escapes before them.
    const size_t colorStart = message.color_range_start;
    const size_t colorEnd = message.color_range_end;
    size_t movedStart = 0;
    size_t movedEnd = 0;
    // Offsets are taken before the byte at i is written. With one ESC ahead of it, a range
    // starting at 5 moves to 8, since "\x1B" takes four bytes instead of one.
    for (size_t i = 0; i < body; i++) {
        if (i == colorStart) {
            movedStart = dest.size();
        }
        if (i == colorEnd) {
            movedEnd = dest.size();
        }
        if (keepBreaks && text[i] == '\n') {
            dest.push_back('\n');
        } else {
            AppendEscaped(text[i], dest);
        }
    }
    // The loop stops short of body, so an offset at or past it is set here to the end of the
    // escaped text.
    if (colorStart >= body) {
        movedStart = dest.size();
    }
    if (colorEnd >= body) {
        movedEnd = dest.size();
    }
    // spdlog declares these fields mutable, so they can be written through the const message.
    message.color_range_start = movedStart;
    message.color_range_end = movedEnd;
    dest.append(text.substr(body));
}

std::unique_ptr<spdlog::formatter> LogLineFormatter::clone() const {
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<spdlog::formatter>(new LogLineFormatter(mPattern->clone(), mEol));
}

} // namespace Vorn
