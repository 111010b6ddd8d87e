/*
 * Splits a single reading of the system clock into local calendar fields, so the milliseconds
 * belong to the same second as the rest.
 */
#include "platform/win32/Time.h"

#include <ctime>

namespace Platform {

LocalTime GetLocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    localtime_r(&now.tv_sec, &parts);
    LocalTime result;
    // tm counts years from 1900 and months from 0.
    result.mYear = parts.tm_year + 1900;
    result.mMonth = parts.tm_mon + 1;
    result.mDay = parts.tm_mday;
    result.mHour = parts.tm_hour;
    result.mMinute = parts.tm_min;
    result.mSecond = parts.tm_sec;
    result.mMillisecond = static_cast<int>(now.tv_nsec / 1000000);
    return result;
}

} // namespace Platform
