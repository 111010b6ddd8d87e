#include "HostOptions.h"

#include <climits>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Host.h"
#include "HostLog.h"
#include "platform/win32/Process.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Index just past the leading white space and sign.
size_t SkipSpaceAndSign(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        i++;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        i++;
    }
    return i;
}

} // namespace

int ParseLeadingInt(const std::string& text) {
    size_t i = SkipSpaceAndSign(text);
    const bool negative = i > 0 && text[i - 1] == '-';
    if (i >= text.size() || !IsDigit(text[i])) {
        return 0;
    }
    long long value = 0;
    for (; i < text.size() && IsDigit(text[i]); i++) {
        if (value <= static_cast<long long>(INT_MAX) + 1) {
            value = value * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

namespace {

// The length of the text's longest leading decimal number (ParseLeadingDouble);
// 0 when there is none.
size_t LeadingDoubleLength(const std::string& text) {
    const size_t start = SkipSpaceAndSign(text);
    size_t i = start;
    size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); i++) {
        digits++;
    }
    if (i < text.size() && text[i] == '.') {
        i++;
        for (; i < text.size() && IsDigit(text[i]); i++) {
            digits++;
        }
    }
    if (digits == 0) {
        return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t exponent = i + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            exponent++;
        }
        if (exponent < text.size() && IsDigit(text[exponent])) {
            i = exponent;
            while (i < text.size() && IsDigit(text[i])) {
                i++;
            }
        }
    }
    return i;
}

// The text without the white space around it.
std::string Trimmed(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsSpace(text[first])) {
        first++;
    }
    while (last > first && IsSpace(text[last - 1])) {
        last--;
    }
    return text.substr(first, last - first);
}

} // namespace

double ParseLeadingDouble(const std::string& text) {
    // Only the checked prefix reaches strtod, so it cannot read more than the
    // rules above allow; the host never changes the C locale.
    const std::string number = text.substr(0, LeadingDoubleLength(text));
    return number.empty() ? 0 : std::strtod(number.c_str(), nullptr);
}

bool ReadCount(const std::string& text, int& count) {
    const std::string number = Trimmed(text);
    size_t i = number.starts_with("+") ? 1 : 0;
    if (i >= number.size()) {
        return false;
    }
    for (; i < number.size(); i++) {
        if (!IsDigit(number[i])) {
            return false;
        }
    }
    const long long value = std::strtoll(number.c_str(), nullptr, 10);
    if (value > INT_MAX) {
        return false;
    }
    count = static_cast<int>(value);
    return true;
}

bool ReadSeconds(const std::string& text, double& seconds) {
    const std::string number = Trimmed(text);
    if (number.empty() || LeadingDoubleLength(number) != number.size()) {
        return false;
    }
    errno = 0;
    const double value = std::strtod(number.c_str(), nullptr);
    // A number too small for a double reads as 0, which would mean "never".
    const bool underflowed = value == 0 && errno == ERANGE;
    if (!std::isfinite(value) || value < 0 || underflowed) {
        return false;
    }
    seconds = value;
    return true;
}

HostOptions ParseOptions(int argc, char** argv) {
    HostOptions options;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i] ? argv[i] : "";
        // A value that would silently drop what was asked for (an unset
        // shell variable, a word for a number) stops the run as a missing
        // one does.
        auto refuse = [&](const std::string& text, const char* wanted) {
            if (options.mBadValue.empty()) {
                options.mBadValue = argument;
            }
            if (text.empty()) {
                LogLine("ERROR: %s needs %s and was given an empty value", argument, wanted);
            } else {
                LogLine("ERROR: %s needs %s and was given \"%s\"", argument, wanted, text.c_str());
            }
        };
        auto value = [&]() -> std::string {
            // An option never takes the next option for its value: a
            // forgotten value would make "--quit-after" a file to record to,
            // and the run would never end. A file so named is given as
            // ./ before it.
            const char* next = i + 1 < argc && argv[i + 1] ? argv[i + 1] : "";
            const bool isOption = std::strncmp(next, "--", 2) == 0;
            if (i + 1 < argc && !isOption) {
                i++;
                const std::string text = next;
                if (text.empty()) {
                    refuse(text, "a value");
                }
                return text;
            }
            // Running on without it would quietly drop what was asked for
            // (a recording, say): the run does not start.
            if (options.mMissingValue.empty()) {
                options.mMissingValue = argument;
                if (isOption) {
                    LogLine("ERROR: %s needs a value and was given none (the next argument, %s, is an option; a "
                            "file so named is given as ./%s)",
                            argument, next, next);
                } else {
                    LogLine("ERROR: %s needs a value and was given none (it is the last argument)", argument);
                }
            }
            return std::string();
        };
        // An empty or missing value has been said already.
        auto count = [&](int& field) {
            const std::string text = value();
            if (!text.empty() && !ReadCount(text, field)) {
                refuse(text, "a whole number from 0 to 2147483647");
            }
        };
        auto seconds = [&](double& field) {
            const std::string text = value();
            if (!text.empty() && !ReadSeconds(text, field)) {
                refuse(text, "a number of seconds, 0 or more");
            }
        };
        if (std::strcmp(argument, "--engine") == 0) {
            options.mEngine = value();
        } else if (std::strcmp(argument, "--only") == 0) {
            options.mOnly = value();
            options.mEngine = options.mOnly;
        } else if (std::strcmp(argument, "--muted") == 0) {
            options.mMuted = true;
        } else if (std::strcmp(argument, "--shots") == 0) {
            options.mShots = value();
        } else if (std::strcmp(argument, "--quit-after") == 0) {
            seconds(options.mQuitAfter);
        } else if (std::strcmp(argument, "--switch-test") == 0) {
            count(options.mSwitchTest);
        } else if (std::strcmp(argument, "--switch-seconds") == 0) {
            seconds(options.mSwitchSeconds);
        } else if (std::strcmp(argument, "--transfer-test") == 0) {
            count(options.mTransferTest);
        } else if (std::strcmp(argument, "--settle") == 0) {
            seconds(options.mSettle);
        } else if (std::strcmp(argument, "--debug-switch") == 0) {
            options.mDebugSwitch = true;
        } else if (std::strcmp(argument, "--record") == 0) {
            options.mRecord = value();
        } else if (std::strcmp(argument, "--ffmpeg") == 0) {
            options.mFfmpeg = value();
        } else {
            LogLine("ignoring unknown argument %s", argument);
        }
    }
    return options;
}

void ExitOnBadArguments(const HostOptions& options) {
    if (options.mMissingValue.empty() && options.mBadValue.empty()) {
        return;
    }
    LogLine("exit %d", kExitBadArguments);
    Platform::TerminateProcess(kExitBadArguments);
}
