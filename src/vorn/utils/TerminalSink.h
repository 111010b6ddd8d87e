#pragma once

#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace Vorn {

// The runtime's console copy of its log, on standard output: a line the
// stream cannot take now (a full pipe nobody reads) is dropped from it and
// counted, never waited on, so no thread that logs is held up by the
// terminal (StandardStreams.h).
class TerminalSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override {}
};

} // namespace Vorn
