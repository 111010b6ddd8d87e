#pragma once

#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

// Makes a ring-buffer logger the default logger for the lifetime of the
// object, at the given level and with "[file:line] [level] message" lines.
class LogCapture {
public:
    explicit LogCapture(spdlog::level::level_enum level = spdlog::level::trace)
        : mPrevious(spdlog::default_logger()), mSink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
        auto logger = std::make_shared<spdlog::logger>("capture", mSink);
        logger->set_level(level);
        logger->set_pattern("[%s:%#] [%l] %v");
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(mPrevious); }

    std::vector<std::string> Lines() const { return mSink->last_formatted(); }
    std::string Text() const {
        std::string all;
        for (const auto& l : Lines()) {
            all += l;
        }
        return all;
    }
    bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }

private:
    std::shared_ptr<spdlog::logger> mPrevious;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> mSink;
};
