/*
 * Checks the parsers that fall back to a caller's default instead of throwing, and a few math
 * helpers. Each parsing test creates its log capture before the calls, because a failed parse
 * shows itself in two ways: the returned default and a logged line quoting the text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/LogCapture.h"
#include "vorn/utils/Math.h"
#include "vorn/utils/StringConversion.h"

TEST(ParseWithDefault, IntegersKeepTheirRange) {
    LogCapture log;
    EXPECT_EQ(Vorn::stoi("abc", 5), 5);
    EXPECT_TRUE(
        log.Contains("Failed to parse int32_t from string due to invalid argument: invalid stoi argument (abc)"))
        << log.Text();
    EXPECT_EQ(Vorn::stoi("99999999999", 5), 5) << "beyond int32 even where long is 64 bits";
    EXPECT_TRUE(log.Contains("due to out of range: stoi argument out of range (99999999999)")) << log.Text();
    // The lowest int32_t still parses, while 2147483648 is one above the highest and gives the
    // default.
    EXPECT_EQ(Vorn::stoi("-2147483648", 5), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(Vorn::stoi("2147483648", 5), 5);
    // Leading spaces are skipped and parsing stops at the first character that is not a digit.
    EXPECT_EQ(Vorn::stoi("  12abc", 0), 12);
    EXPECT_EQ(Vorn::stoi("", 3), 3);

    EXPECT_EQ(Vorn::stoll("99999999999", 5), 99999999999ll);
    EXPECT_EQ(Vorn::stoll("99999999999999999999", 5), 5);
    EXPECT_EQ(Vorn::stoll("x", -1), -1);
    EXPECT_TRUE(log.Contains("stoll argument out of range")) << log.Text();
}

TEST(ParseWithDefault, FloatsAndBooleans) {
    LogCapture log;
    EXPECT_FLOAT_EQ(Vorn::stof("1.5x", 0), 1.5f);
    // 1e50 is valid text but beyond the float maximum of about 3.4e38, so the default 2 comes
    // back.
    EXPECT_FLOAT_EQ(Vorn::stof("1e50", 2), 2.0f);
    EXPECT_TRUE(
        log.Contains("Failed to parse float from string due to out of range: stof argument out of range (1e50)"))
        << log.Text();
    EXPECT_FLOAT_EQ(Vorn::stof("nope", 3), 3.0f);
    EXPECT_TRUE(log.Contains("invalid stof argument (nope)"));

    struct Case {
        const char* text;
        bool defaultValue, expected;
    };
    // Where the text parses, the default is the opposite of the expected value, so merely
    // returning the default would fail. For "maybe", "2" and the empty text the default is the
    // expected result.
    const Case cases[] = {
        {"1", false, true},    {"true", false, true},  {"0", true, false},      {"false", true, false},
        {"maybe", true, true}, {"2", false, false},    {"1x", false, true},     {" true", false, true},
        {"", true, true},      {"2true", false, true}, {"-false", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vorn::stob(c.text, c.defaultValue), c.expected) << '"' << c.text << '"';
    }
    EXPECT_TRUE(log.Contains("Failed to parse boolean from string: maybe"));
    EXPECT_TRUE(log.Contains("Failed to parse boolean from string: 2"));
}

TEST(MathHelpers, HashCombineClampIsNumber) {
    EXPECT_EQ(Vorn::Math::HashCombine(0, 0), 0x517CC1B727220A95ull);
    const uint64_t seed = 0xFFFFFFFFFFFFFFFFull;
    // The sum overflows 64 bits and wraps, which is well defined for unsigned values.
    EXPECT_EQ(Vorn::Math::HashCombine(seed, 1), seed ^ ((seed >> 2) + 1 + (seed << 6) + 0x517CC1B727220A95ull));

    EXPECT_EQ(Vorn::Math::clamp(5, 0, 1), 1);
    EXPECT_EQ(Vorn::Math::clamp(-1, 0, 1), 0);
    // With the bounds reversed, the upper bound wins. A NaN, which compares false with both
    // bounds, comes through unchanged.
    EXPECT_EQ(Vorn::Math::clamp(0.5f, 1, 0), 0);
    EXPECT_TRUE(std::isnan(Vorn::Math::clamp(NAN, 0, 1)));

    EXPECT_FALSE(Vorn::Math::IsNumber<int>(""));
    EXPECT_FALSE(Vorn::Math::IsNumber<int>("-"));
    // The whole text must be used up, apart from trailing spaces: an int parse would stop at the
    // point and leave ".5". A value beyond int's range is refused as well.
    EXPECT_FALSE(Vorn::Math::IsNumber<int>("1.5"));
    EXPECT_FALSE(Vorn::Math::IsNumber<int>("   "));
    EXPECT_FALSE(Vorn::Math::IsNumber<int>("99999999999"));
    EXPECT_TRUE(Vorn::Math::IsNumber<int>("12 "));
    EXPECT_TRUE(Vorn::Math::IsNumber<float>("12 "));
    EXPECT_TRUE(Vorn::Math::IsNumber<float>(" 1.5 "));
    EXPECT_FALSE(Vorn::Math::IsNumber<float>("1.5 x"));
}
