#pragma once

// The local wall-clock time with milliseconds (GetLocalTime).
namespace Platform {

struct LocalTime {
    int mYear = 0;
    int mMonth = 0; // 1 to 12
    int mDay = 0;   // 1 to 31
    int mHour = 0;
    int mMinute = 0;
    int mSecond = 0;
    int mMillisecond = 0;
};

LocalTime GetLocalTime();

} // namespace Platform
