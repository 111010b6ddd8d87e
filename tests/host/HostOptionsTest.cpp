#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>

#include "CapturedLog.h"
#include "HostOptions.h"

namespace {

HostOptions Parse(std::initializer_list<const char*> args) {
    std::vector<char*> argv = {const_cast<char*>("tolvane")};
    for (const char* a : args) {
        argv.push_back(const_cast<char*>(a));
    }
    argv.push_back(nullptr);
    return ParseOptions(static_cast<int>(argv.size() - 1), argv.data());
}

} // namespace

TEST(HostOptions, NoArgumentsGiveTheDefaults) {
    const HostOptions o = Parse({});
    EXPECT_EQ(o.mEngine, "kelv");
    EXPECT_EQ(o.mOnly, "");
    EXPECT_FALSE(o.mMuted);
    EXPECT_EQ(o.mShots, "");
    EXPECT_EQ(o.mQuitAfter, 0);
    EXPECT_EQ(o.mSwitchTest, 0);
    EXPECT_EQ(o.mSwitchSeconds, 0.75);
    EXPECT_EQ(o.mTransferTest, 0);
    EXPECT_EQ(o.mSettle, 10.0);
    EXPECT_EQ(o.mRecord, "");
    EXPECT_EQ(o.mFfmpeg, "");
    EXPECT_FALSE(o.mDebugSwitch);
}

TEST(HostOptions, EveryOptionSetsItsField) {
    const HostOptions o =
        Parse({"--engine", "dorr",           "--muted", "--shots",          "shöts dir", "--quit-after",
               "12.5",     "--switch-test",  "4",       "--switch-seconds", "0.5",       "--transfer-test",
               "2",        "--settle",       "3",       "--debug-switch",   "--record",  "vidéo.mp4",
               "--ffmpeg", "/usr/bin/ffmpeg"});
    EXPECT_EQ(o.mEngine, "dorr");
    EXPECT_EQ(o.mOnly, "");
    EXPECT_TRUE(o.mMuted);
    EXPECT_EQ(o.mShots, "shöts dir");
    EXPECT_EQ(o.mQuitAfter, 12.5);
    EXPECT_EQ(o.mSwitchTest, 4);
    EXPECT_EQ(o.mSwitchSeconds, 0.5);
    EXPECT_EQ(o.mTransferTest, 2);
    EXPECT_EQ(o.mSettle, 3.0);
    EXPECT_TRUE(o.mDebugSwitch);
    EXPECT_EQ(o.mRecord, "vidéo.mp4");
    EXPECT_EQ(o.mFfmpeg, "/usr/bin/ffmpeg");
}

TEST(HostOptions, OnlySetsTheEngineTooAndLaterOptionsWin) {
    HostOptions o = Parse({"--only", "dorr"});
    EXPECT_EQ(o.mOnly, "dorr");
    EXPECT_EQ(o.mEngine, "dorr");
    o = Parse({"--only", "dorr", "--engine", "kelv"});
    EXPECT_EQ(o.mOnly, "dorr");
    EXPECT_EQ(o.mEngine, "kelv");
    o = Parse({"--settle", "1", "--settle", "2"});
    EXPECT_EQ(o.mSettle, 2.0);
}

TEST(HostOptions, AnOptionLastWithoutItsValueIsSaidAndNamed) {
    for (const char* option : {"--engine", "--only", "--shots", "--quit-after", "--switch-test", "--switch-seconds",
                               "--transfer-test", "--settle", "--record", "--ffmpeg"}) {
        CapturedLog log;
        const HostOptions o = Parse({"--muted", option});
        log.Restore();
        EXPECT_EQ(o.mMissingValue, option);
        EXPECT_TRUE(o.mMuted) << option;
        const std::string line = std::string("] [host] ERROR: ") + option + " needs a value and was given none";
        EXPECT_NE(log.Log().find(line), std::string::npos) << option << " in\n" << log.Log();
    }
    // One with its value is fine, also an empty one.
    EXPECT_EQ(Parse({"--record", ""}).mMissingValue, "");
    EXPECT_EQ(Parse({"--muted", "--debug-switch"}).mMissingValue, "");
}

// An option followed by another option has no value: the next option is
// never taken for it ("--record --quit-after 3" would record to a file named
// "--quit-after" and never end), and is read as the option it is. A value
// that starts with one dash, or a file given as ./--name, is a value.
TEST(HostOptions, AnOptionFollowedByAnotherOptionHasNoValue) {
    for (const char* option : {"--engine", "--only", "--shots", "--quit-after", "--switch-test", "--switch-seconds",
                               "--transfer-test", "--settle", "--record", "--ffmpeg"}) {
        for (const char* next : {"--quit-after", "--muted", "--", "--unknown"}) {
            SCOPED_TRACE(std::string(option) + " " + next);
            CapturedLog log;
            const HostOptions o = Parse({option, next, "3"});
            log.Restore();
            EXPECT_EQ(o.mMissingValue, option);
            const std::string line = std::string("] [host] ERROR: ") + option +
                                     " needs a value and was given none (the next argument, " + next +
                                     ", is an option; a file so named is given as ./" + next + ")\n";
            EXPECT_NE(log.Log().find(line), std::string::npos) << log.Log();
            EXPECT_EQ(o.mRecord, "");
            EXPECT_EQ(o.mShots, "");
        }
    }
    // The next option is read as one, and only the first option without a
    // value is named.
    CapturedLog log;
    HostOptions o = Parse({"--record", "--quit-after", "3", "--settle", "--muted"});
    log.Restore();
    EXPECT_EQ(o.mMissingValue, "--record");
    EXPECT_EQ(o.mQuitAfter, 3);
    EXPECT_TRUE(o.mMuted);
    o = Parse({"--record", "./--quit-after", "--switch-test", "-3", "--shots", "-dir"});
    EXPECT_EQ(o.mMissingValue, "");
    EXPECT_EQ(o.mRecord, "./--quit-after");
    EXPECT_EQ(o.mSwitchTest, -3);
    EXPECT_EQ(o.mShots, "-dir");
}

TEST(HostOptions, UnknownArgumentsAreLoggedAndSkipped) {
    CapturedLog log;
    // --muted takes no value, so 1 is an argument of its own; names match
    // exactly and case-sensitively.
    const HostOptions o = Parse({"--muted", "1", "--Engine", "dorr", "--quit-after=3", ""});
    log.Restore();
    EXPECT_TRUE(o.mMuted);
    EXPECT_EQ(o.mEngine, "kelv");
    EXPECT_EQ(o.mQuitAfter, 0);
    const std::string text = log.Log();
    for (const char* argument : {"1", "--Engine", "dorr", "--quit-after=3", ""}) {
        EXPECT_NE(text.find(std::string("] [host] ignoring unknown argument ") + argument + "\n"), std::string::npos)
            << argument << " in\n"
            << text;
    }
}

TEST(HostOptions, NumbersAreReadFromTheirLongestLeadingPart) {
    struct DoubleCase {
        const char* mText;
        double mValue;
    };
    const DoubleCase doubles[] = {
        {"10", 10},  {"  1.5e1x", 15}, {"-2.5", -2.5}, {"+3", 3},    {".5", 0.5}, {"5.", 5},  {"1e", 1},
        {"1e+", 1},  {"2E-1s", 0.2},   {"abc", 0},     {"", 0},      {"  ", 0},   {"-", 0},   {".", 0},
        {"0x10", 0}, {"inf", 0},       {"nan", 0},     {"\t7 s", 7}, {"1,5", 1},  {"+-1", 0},
    };
    for (const DoubleCase& c : doubles) {
        EXPECT_DOUBLE_EQ(ParseLeadingDouble(c.mText), c.mValue) << '"' << c.mText << '"';
    }

    struct IntCase {
        const char* mText;
        int mValue;
    };
    const IntCase ints[] = {
        {"3", 3},
        {"  42abc", 42},
        {"-3", -3},
        {"+7", 7},
        {"2.9", 2},
        {"1e3", 1},
        {"abc", 0},
        {"", 0},
        {"0x10", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
    };
    for (const IntCase& c : ints) {
        EXPECT_EQ(ParseLeadingInt(c.mText), c.mValue) << '"' << c.mText << '"';
    }

    const HostOptions o = Parse({"--settle", "abc", "--quit-after", " 2.5e0 seconds", "--switch-test", "-3"});
    EXPECT_EQ(o.mSettle, 0.0);
    EXPECT_EQ(o.mQuitAfter, 2.5);
    EXPECT_EQ(o.mSwitchTest, -3);
}
