#include "vorn/utils/TerminalSink.h"

#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/win32/StandardStreams.h"
#include "vorn/utils/LogLineFormatter.h"

namespace Vorn {

void TerminalSink::sink_it_(const spdlog::details::log_msg& message) {
    spdlog::memory_buf_t line;
    formatter_->format(message, line);
    Platform::WriteStandardStream(STDOUT_FILENO, line.data(), line.size());
}

std::shared_ptr<spdlog::logger> MakeTerminalLogger() {
    auto logger = std::make_shared<spdlog::logger>("", std::make_shared<TerminalSink>());
    logger->set_formatter(std::make_unique<LogLineFormatter>());
    return logger;
}

namespace {

// spdlog's own default logger writes to the terminal with blocking writes: a
// line logged before an engine opens its log would hold the caller up on a
// full pipe. The runtime's takes its place as soon as the runtime is loaded.
const bool kTerminalLoggerIsDefault = [] {
    spdlog::set_default_logger(MakeTerminalLogger());
    return true;
}();

} // namespace

} // namespace Vorn
