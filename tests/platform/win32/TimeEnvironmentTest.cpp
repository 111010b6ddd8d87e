/*
 * Checks the platform's local time against localtime_r and its environment lookup against setenv
 * and unsetenv, where a variable set to nothing must stay distinct from one that is absent.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/win32/Environment.h"
#include "platform/win32/Time.h"

TEST(Time, LocalTimeMatchesTheCLibrary) {
    const time_t before = std::time(nullptr);
    const Platform::LocalTime now = Platform::GetLocalTime();
    const time_t after = std::time(nullptr);
    tm parts{};
    localtime_r(&before, &parts);
    // The second may tick over between the two readings, so the fields are compared only when both
    // agree. The C library counts months from 0, so a tm_mon of 0 must read as month 1.
    if (before == after) {
        EXPECT_EQ(now.mYear, parts.tm_year + 1900);
        EXPECT_EQ(now.mMonth, parts.tm_mon + 1);
        EXPECT_EQ(now.mDay, parts.tm_mday);
        EXPECT_EQ(now.mHour, parts.tm_hour);
        EXPECT_EQ(now.mMinute, parts.tm_min);
        EXPECT_EQ(now.mSecond, parts.tm_sec);
    }
    EXPECT_GE(now.mMillisecond, 0);
    EXPECT_LE(now.mMillisecond, 999);
}

TEST(Environment, SetEmptyAndUnsetAreTold) {
    setenv("QNZ_TEST_VARIABLE", "some value", 1);
    EXPECT_EQ(Platform::GetEnv("QNZ_TEST_VARIABLE"), "some value");
    setenv("QNZ_TEST_VARIABLE", "", 1);
    EXPECT_EQ(Platform::GetEnv("QNZ_TEST_VARIABLE"), "") << "an empty value is still set";
    unsetenv("QNZ_TEST_VARIABLE");
    EXPECT_FALSE(Platform::GetEnv("QNZ_TEST_VARIABLE").has_value());
    EXPECT_FALSE(Platform::GetEnv(nullptr).has_value());
}
