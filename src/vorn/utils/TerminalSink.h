#pragma once

#include <memory>
#include <mutex>

#include <spdlog/logger.h>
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

// The logger the runtime leaves as the library's default whenever no engine's
// log is open: before the first engine opens its log (set as the runtime is
// loaded, in place of spdlog's own console logger, which waits on a full
// terminal) and once the last one is gone. Writes through TerminalSink in the
// runtime's line format (LogLineFormatter).
std::shared_ptr<spdlog::logger> MakeTerminalLogger();

} // namespace Vorn
