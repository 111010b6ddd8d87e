#include "vorn/utils/TerminalSink.h"

#include <unistd.h>

#include "platform/win32/StandardStreams.h"

namespace Vorn {

void TerminalSink::sink_it_(const spdlog::details::log_msg& message) {
    spdlog::memory_buf_t line;
    formatter_->format(message, line);
    Platform::WriteStandardStream(STDOUT_FILENO, line.data(), line.size());
}

} // namespace Vorn
