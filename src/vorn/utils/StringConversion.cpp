/*
 * Converts text to numbers and booleans, giving the caller's default when the text does not parse.
 * The three numeric functions each pass a C conversion function to Parse, which sorts the outcome
 * into success, no number, or out of range; failures are logged at debug level. Leading blanks are
 * skipped and text after the number is ignored, so "12abc" gives 12. stob works on a stream
 * instead and accepts digits or words.
 */
#include "vorn/utils/StringConversion.h"

#include <cerrno>
#include <limits>
#include <cstdlib>
#include <sstream>
#include <type_traits>

#include <spdlog/spdlog.h>

namespace Vorn {

namespace {

enum class ParseFailure { None, Invalid, OutOfRange };

// strtol is 64 bits wide here, so the int32 range is checked by hand: a text
// such as "99999999999" must count as out of range as it does where long is
// 32 bits.
template <typename T, typename Convert> ParseFailure Parse(const std::string& text, Convert convert, T& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // The C functions set errno on a range error but do not clear it on success, so a stale ERANGE
    // would reject a good number.
    errno = 0;
    auto value = convert(begin, &end);
    // Nothing was consumed, as with "" or "abc".
    if (end == begin) {
        return ParseFailure::Invalid;
    }
    if (errno == ERANGE) {
        return ParseFailure::OutOfRange;
    }
    // Floats must skip this check: numeric_limits<float>::min() is the smallest positive normal
    // value, so zero and negatives would be refused. Their overflow, such as "1e50", is caught by
    // ERANGE above.
    if constexpr (std::is_integral_v<T>) {
        if (value < static_cast<decltype(value)>(std::numeric_limits<T>::min()) ||
            value > static_cast<decltype(value)>(std::numeric_limits<T>::max())) {
            return ParseFailure::OutOfRange;
        }
    }
    // Written on success alone; on failure the caller's variable keeps its value.
    out = static_cast<T>(value);
    return ParseFailure::None;
}

} // namespace

int32_t stoi(const std::string& text, int defaultValue) {
    int32_t value = 0;
    switch (Parse<int32_t>(
        text, [](const char* s, char** e) { return std::strtol(s, e, 10); }, value)) {
    case ParseFailure::None:
        return value;
    case ParseFailure::Invalid:
        SPDLOG_DEBUG("Failed to parse int32_t from string due to invalid argument: {} ({})", "invalid stoi argument",
                     text);
        break;
    case ParseFailure::OutOfRange:
        SPDLOG_DEBUG("Failed to parse int32_t from string due to out of range: {} ({})", "stoi argument out of range",
                     text);
        break;
    }
    return defaultValue;
}

int64_t stoll(const std::string& text, int64_t defaultValue) {
    int64_t value = 0;
    switch (Parse<int64_t>(
        text, [](const char* s, char** e) { return std::strtoll(s, e, 10); }, value)) {
    case ParseFailure::None:
        return value;
    case ParseFailure::Invalid:
        SPDLOG_DEBUG("Failed to parse int64_t from string due to invalid argument: {} ({})", "invalid stoll argument",
                     text);
        break;
    case ParseFailure::OutOfRange:
        SPDLOG_DEBUG("Failed to parse int64_t from string due to out of range: {} ({})", "stoll argument out of range",
                     text);
        break;
    }
    return defaultValue;
}

float stof(const std::string& text, float defaultValue) {
    float value = 0.0f;
    switch (Parse<float>(
        text, [](const char* s, char** e) { return std::strtof(s, e); }, value)) {
    case ParseFailure::None:
        return value;
    case ParseFailure::Invalid:
        SPDLOG_DEBUG("Failed to parse float from string due to invalid argument: {} ({})", "invalid stof argument",
                     text);
        break;
    case ParseFailure::OutOfRange:
        SPDLOG_DEBUG("Failed to parse float from string due to out of range: {} ({})", "stof argument out of range",
                     text);
        break;
    }
    return defaultValue;
}

bool stob(const std::string& text, bool defaultValue) {
    std::istringstream stream(text);
    bool value = false;
    // Without boolalpha the stream takes 0 and 1 as booleans; "2" or a word sets the fail bit.
    stream >> value;
    if (!stream.fail()) {
        return value;
    }
    // The word form goes on from where the numeric read stopped.
    stream.clear();
    // Until clear() resets the fail bit, this read would fail at once. In the default locale the
    // words are lowercase, so "True" ends at the default value.
    stream >> std::boolalpha >> value;
    if (!stream.fail()) {
        return value;
    }
    SPDLOG_DEBUG("Failed to parse boolean from string: {}", text);
    return defaultValue;
}

} // namespace Vorn
