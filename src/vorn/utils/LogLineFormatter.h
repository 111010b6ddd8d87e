#pragma once

#include <memory>
#include <string>

#include <spdlog/formatter.h>
#include <spdlog/pattern_formatter.h>

namespace Vorn {

// Lays out a runtime log line with a pattern, then writes every control byte
// in it other than tab (0x00-0x1F, 0x7F) as an escape: "\n", "\r", and
// "\xNN" for the others ("\x1B"). A path or name from outside holding a line
// break or a terminal escape then can neither forge a line of its own nor
// drive the terminal the console copy goes to: one entry is one line. The
// pattern's own line ending stays. The crash report is the one entry made of
// several lines on purpose: a critical entry keeps its line breaks (its other
// control bytes are escaped all the same).
class LogLineFormatter final : public spdlog::formatter {
public:
    // The pattern is spdlog's (the library's own layout when none is given).
    LogLineFormatter(std::string pattern, spdlog::pattern_time_type time, std::string eol);
    LogLineFormatter();

    void format(const spdlog::details::log_msg& message, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

private:
    LogLineFormatter(std::unique_ptr<spdlog::formatter> pattern, std::string eol);

    std::unique_ptr<spdlog::formatter> mPattern;
    std::string mEol;
};

} // namespace Vorn
