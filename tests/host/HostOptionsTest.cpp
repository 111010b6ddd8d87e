/*
 * Feeds argument lists to ParseOptions and checks both of its results: the fields of the returned
 * HostOptions and the lines it logs, which a CapturedLog collects. Parse turns each list into the
 * argc and argv a program's main gets. A faulty option does not stop the reading: a missing value
 * is named in mMissingValue, an empty or unreadable one in mBadValue, and the arguments after it
 * are still read. The two number readers are also tested by themselves, and they accept more than
 * the number options do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>

#include "CapturedLog.h"
#include "HostOptions.h"

namespace {

// Puts a program name first and a null pointer last, which the count leaves out, so an empty list
// gives argc 1. The const_cast needs ParseOptions not to write to its arguments, since writing to
// a string literal is undefined.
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

// Flags stand between options with values, so a flag that swallowed its neighbour would upset the
// rest. The non-ASCII names have to come through byte for byte. mOnly stays empty, as --engine
// sets mEngine alone.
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
    // --only dorr sets both fields, then --engine kelv replaces mEngine alone, so the two fields
    // may end up naming different engines.
    o = Parse({"--only", "dorr", "--engine", "kelv"});
    EXPECT_EQ(o.mOnly, "dorr");
    EXPECT_EQ(o.mEngine, "kelv");
    o = Parse({"--settle", "1", "--settle", "2"});
    EXPECT_EQ(o.mSettle, 2.0);
}

TEST(HostOptions, AnOptionLastWithoutItsValueIsSaidAndNamed) {
    // These are the options that take a value. Each stands last, with --muted before it to show
    // that what was read earlier is kept.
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
        // Two leading dashes are what makes an argument an option here, whether the program knows
        // it or not: -- alone and --unknown count as well.
        for (const char* next : {"--quit-after", "--muted", "--", "--unknown"}) {
            SCOPED_TRACE(std::string(option) + " " + next);
            CapturedLog log;
            // The 3 is the value of --quit-after when that comes next, but after --muted it is a
            // stray argument with a log line of its own. So the error is searched for in the log,
            // not compared with the whole of it.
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
    // --record gives way to --quit-after, which takes 3; --settle then gives way to --muted, which
    // is still read. Two options lack a value and the field keeps the first.
    HostOptions o = Parse({"--record", "--quit-after", "3", "--settle", "--muted"});
    log.Restore();
    EXPECT_EQ(o.mMissingValue, "--record");
    EXPECT_EQ(o.mQuitAfter, 3);
    EXPECT_TRUE(o.mMuted);
    // A value with one dash is a value: "-3" is taken, and refused as no count.
    o = Parse({"--record", "./--quit-after", "--switch-test", "-3", "--shots", "-dir"});
    EXPECT_EQ(o.mMissingValue, "");
    EXPECT_EQ(o.mRecord, "./--quit-after");
    EXPECT_EQ(o.mBadValue, "--switch-test");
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
    // Leading blanks are passed over, one sign is allowed, and reading stops at the first
    // character that cannot go on the number. An exponent counts only with digits, so 1e+ gives 1
    // while 2E-1s gives 0.2. Unlike strtod, hexadecimal, inf and nan are not read: 0x10 stops at
    // the x and gives 0.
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
    // No fraction or exponent is read here, so 2.9 gives 2 and 1e3 gives 1, where the double
    // reader would take the exponent. A number out of range is held at the nearer end: 99999999999
    // becomes INT_MAX.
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
}

// An option's value that is empty, or not wholly a number the option takes,
// would drop what was asked for without a word (an unset variable in a
// script, a word for a count): each is said in one line, the first is named,
// and the field keeps its default. Numbers that are wholly numbers are read.
TEST(HostOptions, AnEmptyOrUnreadableValueIsSaidAndNamed) {
    struct Row {
        const char* mOption;
        const char* mValue;
        const char* mLine; // after "ERROR: <option> needs "; empty when the value is taken
    };
    // The whole value has to be a number, though blanks may stand around it. A number out of range
    // is refused rather than held at the limit, as 2147483648, one past INT_MAX, shows. 1e-400 is
    // refused though 0 is taken, since it is not zero but too small for a double.
    const Row rows[] = {
        {"--engine", "", "a value and was given an empty value"},
        {"--only", "", "a value and was given an empty value"},
        {"--shots", "", "a value and was given an empty value"},
        {"--record", "", "a value and was given an empty value"},
        {"--ffmpeg", "", "a value and was given an empty value"},
        {"--quit-after", "", "a value and was given an empty value"},
        {"--switch-test", "", "a value and was given an empty value"},
        {"--switch-seconds", "", "a value and was given an empty value"},
        {"--transfer-test", "", "a value and was given an empty value"},
        {"--settle", "", "a value and was given an empty value"},
        {"--transfer-test", "two", "a whole number from 0 to 2147483647 and was given \"two\""},
        {"--switch-test", "-3", "a whole number from 0 to 2147483647 and was given \"-3\""},
        {"--switch-test", "2.5", "a whole number from 0 to 2147483647 and was given \"2.5\""},
        {"--transfer-test", "2147483648", "a whole number from 0 to 2147483647 and was given \"2147483648\""},
        {"--transfer-test", "0x10", "a whole number from 0 to 2147483647 and was given \"0x10\""},
        {"--switch-test", "  ", "a whole number from 0 to 2147483647 and was given \"  \""},
        {"--quit-after", "abc", "a number of seconds, 0 or more and was given \"abc\""},
        {"--quit-after", " 2.5e0 seconds", "a number of seconds, 0 or more and was given \" 2.5e0 seconds\""},
        {"--settle", "-1", "a number of seconds, 0 or more and was given \"-1\""},
        {"--settle", "1e999", "a number of seconds, 0 or more and was given \"1e999\""},
        {"--switch-seconds", "nan", "a number of seconds, 0 or more and was given \"nan\""},
        {"--switch-seconds", "1,5", "a number of seconds, 0 or more and was given \"1,5\""},
        {"--quit-after", "1e-400", "a number of seconds, 0 or more and was given \"1e-400\""},
        {"--transfer-test", " 7 ", ""},
        {"--switch-test", "+2147483647", ""},
        {"--transfer-test", "0", ""},
        {"--quit-after", "\t1.5e1 ", ""},
        {"--settle", "0", ""},
        {"--switch-seconds", ".5", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mOption) + " \"" + row.mValue + "\"");
        CapturedLog log;
        // A refused value is still used up. Were it read again as an argument, the log would gain
        // a line about an unknown argument and the count of one line below would fail.
        const HostOptions o = Parse({row.mOption, row.mValue, "--muted"});
        log.Restore();
        const std::string text = log.Log();
        EXPECT_TRUE(o.mMuted) << "the argument after the value is read on";
        // An empty value is still a value, so it is reported through mBadValue and not here.
        EXPECT_EQ(o.mMissingValue, "");
        if (*row.mLine == 0) {
            EXPECT_EQ(o.mBadValue, "");
            EXPECT_EQ(text, "");
            continue;
        }
        EXPECT_EQ(o.mBadValue, row.mOption);
        const std::string line = std::string("] [host] ERROR: ") + row.mOption + " needs " + row.mLine + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        // The number fields are compared in each refused row, whichever option the row gives, so a
        // value put into the wrong field shows up as well.
        const HostOptions defaults;
        EXPECT_EQ(o.mQuitAfter, defaults.mQuitAfter);
        EXPECT_EQ(o.mSwitchTest, defaults.mSwitchTest);
        EXPECT_EQ(o.mTransferTest, defaults.mTransferTest);
        EXPECT_EQ(o.mSettle, defaults.mSettle);
        EXPECT_EQ(o.mSwitchSeconds, defaults.mSwitchSeconds);
    }
    // The rows above check only that these values raise no complaint; here the numbers themselves
    // are checked: blanks and the plus sign drop out, and 1.5e1 is 15.
    const HostOptions taken =
        Parse({"--transfer-test", " 7 ", "--switch-test", "+2147483647", "--quit-after", "\t1.5e1 "});
    EXPECT_EQ(taken.mTransferTest, 7);
    EXPECT_EQ(taken.mSwitchTest, INT_MAX);
    EXPECT_EQ(taken.mQuitAfter, 15);

    // Each wrong value is said; the first is named.
    CapturedLog log;
    // Both values are refused and logged, hence two lines, but mBadValue keeps the option met
    // first.
    const HostOptions o = Parse({"--record", "", "--transfer-test", "two"});
    log.Restore();
    const std::string text = log.Log();
    EXPECT_EQ(o.mBadValue, "--record");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}
