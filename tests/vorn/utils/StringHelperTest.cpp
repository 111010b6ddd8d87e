/*
 * Checks the string helpers, and the line reader of DiskFile, mostly by small inputs with exact
 * results. Split and Replace are also compared with Python on random texts, which needs a Python
 * that RunPython can start. Many cases settle what happens to empty, malformed or overlong input,
 * so a change there shows up as a failed expectation rather than as a different result in a
 * caller.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "support/ScratchFolder.h"
#include "vorn/utils/DiskFile.h"
#include "vorn/utils/StringHelper.h"
#include "vorn/utils/StringUtils.h"

using Strings = std::vector<std::string>;

TEST(StringHelper, SplitCases) {
    struct Case {
        std::string text, delimiter;
        Strings expected;
    };
    // Each delimiter found separates two parts and empty parts are kept, so the three commas of
    // "a,,b," give four parts. An empty text gives one empty part, and an empty delimiter leaves
    // the text whole.
    const Case cases[] = {
        {"a,,b,", ",", {"a", "", "b", ""}},
        {"", ",", {""}},
        {"a::b", "::", {"a", "b"}},
        {"abc", ",", {"abc"}},
        {",", ",", {"", ""}},
        {"a:", "::", {"a:"}},
        {"abc", "", {"abc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringHelper::Split(c.text, c.delimiter), c.expected)
            << '"' << c.text << "\" by \"" << c.delimiter << '"';
        const std::string text = c.text;
        // This overload returns views into the text, so the text must outlive them. The upper
        // bound is inclusive because an empty last part, as in "a,,b,", may point just past the
        // final character.
        const auto views = StringHelper::Split(std::string_view(text), c.delimiter);
        ASSERT_EQ(views.size(), c.expected.size());
        for (size_t i = 0; i < views.size(); i++) {
            EXPECT_EQ(views[i], c.expected[i]);
            EXPECT_TRUE(views[i].data() >= text.data() && views[i].data() <= text.data() + text.size())
                << "views point into the text";
        }
    }
}

// Python's str.split and str.replace follow the same rules as Split and
// Replace for a non-empty delimiter; compare on random texts.
TEST(StringHelper, SplitAndReplaceAgreeWithPython) {
    std::mt19937 rng(7);
    // Taking the index modulo 4 leaves out the terminating NUL. With so few characters, "::", "aa"
    // and "a:" come up often. The alphabet must stay free of quotes and backslashes for the script
    // below.
    const char alphabet[] = "ab:,";
    nlohmann::json texts = nlohmann::json::array();
    for (int i = 0; i < 300; i++) {
        std::string t;
        const int len = rng() % 12;
        for (int k = 0; k < len; k++) {
            t.push_back(alphabet[rng() % 4]);
        }
        texts.push_back(t);
    }
    // The JSON is pasted into a Python string between triple quotes. That holds because the texts
    // contain no quote or backslash, and an empty text gives only two quotes in a row before a
    // comma or bracket.
    const std::string script = "import json\n"
                               "texts=json.loads(\"\"\"" +
                               texts.dump() +
                               "\"\"\")\n"
                               "print(json.dumps([[t.split(\"::\"), t.split(\",\"), t.replace(\"aa\", \"a\"),"
                               " t.replace(\"a:\", \"b:a\")] for t in texts]))\n";
    const auto expected = nlohmann::json::parse(RunPython(script));
    // Stops before the loop indexes expected by the positions of texts. Each entry holds four
    // results, in the order the script prints them.
    ASSERT_EQ(expected.size(), texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        const std::string t = texts[i];
        EXPECT_EQ(StringHelper::Split(t, "::"), expected[i][0].get<Strings>()) << t;
        EXPECT_EQ(StringHelper::Split(t, ","), expected[i][1].get<Strings>()) << t;
        EXPECT_EQ(StringHelper::Replace(t, "aa", "a"), expected[i][2].get<std::string>()) << t;
        EXPECT_EQ(StringHelper::Replace(t, "a:", "b:a"), expected[i][3].get<std::string>()) << t;
    }
}

TEST(StringHelper, StripReplaceImplode) {
    // One pass that removes "ab" from "aabb" would leave another "ab"; the result must be empty
    // all the same.
    EXPECT_EQ(StringHelper::Strip("aabb", "ab"), "");
    EXPECT_EQ(StringHelper::Strip("x-y-z", "-"), "xyz");
    EXPECT_EQ(StringHelper::Strip("abc", ""), "abc");
    // Matches are taken from the left and do not overlap: the first two letters become "b" and the
    // last "a" has no partner.
    EXPECT_EQ(StringHelper::Replace("aaa", "aa", "b"), "ba");
    EXPECT_EQ(StringHelper::Replace("abc", "", "x"), "abc");
    EXPECT_EQ(StringHelper::Replace("a.b", ".", ".."), "a..b") << "never searches inside the inserted text";
    std::string s = "x/y/z";
    StringHelper::ReplaceOriginal(s, "/", "\\");
    EXPECT_EQ(s, "x\\y\\z");

    // An empty part at the front adds no separator, while one in the middle does. Implode
    // therefore does not undo Split for a text such as ",a,b", which comes back as "a,b".
    std::vector<std::string> p1{"", "a", "b"};
    std::vector<std::string> p2{"a", "", "b"};
    std::vector<std::string> p3{};
    EXPECT_EQ(StringHelper::Implode(p1, ","), "a,b");
    EXPECT_EQ(StringHelper::Implode(p2, ","), "a,,b");
    EXPECT_EQ(StringHelper::Implode(p3, ","), "");
}

TEST(StringHelper, Predicates) {
    EXPECT_TRUE(StringHelper::StartsWith("abc", ""));
    EXPECT_TRUE(StringHelper::StartsWith("abc", "ab"));
    EXPECT_FALSE(StringHelper::StartsWith("ab", "abc"));
    EXPECT_TRUE(StringHelper::EndsWith("abcbc", "bc"));
    EXPECT_FALSE(StringHelper::EndsWith("c", "bc"));
    EXPECT_TRUE(StringHelper::EndsWith("abc", ""));
    EXPECT_TRUE(StringHelper::Contains("abc", ""));
    EXPECT_FALSE(StringHelper::Contains("abc", "d"));
    EXPECT_TRUE(StringHelper::IEquals("AbC", "aBc"));
    EXPECT_FALSE(StringHelper::IEquals("abc", "abcd"));
    // The two bytes differ by 0x20, the distance between ASCII cases, so folding by that bit alone
    // would wrongly make them equal.
    EXPECT_FALSE(StringHelper::IEquals("\xC4", "\xE4")) << "ASCII only";
    // An empty text passes, so a caller that needs a number must check for emptiness itself.
    EXPECT_TRUE(StringHelper::HasOnlyDigits(""));
    EXPECT_FALSE(StringHelper::HasOnlyDigits("12a"));

    struct HexCase {
        std::string text;
        bool hex, offset;
    };
    // The flags are the expected IsValidHex, then IsValidOffset. They differ for "7": a single
    // digit is an offset without a prefix, while "12" is neither. A bare "0x" fails both.
    const HexCase cases[] = {
        {"0x", false, false}, {"0X1f", true, true}, {"0x1g", false, false}, {"7", false, true},
        {"12", false, false}, {"", false, false},   {"x", false, false},    {"0xABCDEF0", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringHelper::IsValidHex(c.text), c.hex) << c.text;
        EXPECT_EQ(StringHelper::IsValidHex(std::string_view(c.text)), c.hex) << c.text;
        EXPECT_EQ(StringHelper::IsValidOffset(c.text), c.offset) << c.text;
        EXPECT_EQ(StringHelper::IsValidOffset(std::string_view(c.text)), c.offset) << c.text;
    }
    const std::string embedded("0x1\0zz", 6);
    EXPECT_TRUE(StringHelper::IsValidHex(embedded)) << "the string form ends at the NUL";
    // The view form goes by length, so it meets the NUL and the two letters after it.
    EXPECT_FALSE(StringHelper::IsValidHex(std::string_view(embedded)));
    // One character means the whole string's length; the hexadecimal rule
    // then reads up to the NUL.
    EXPECT_FALSE(StringHelper::IsValidOffset(std::string("7\0", 2)));
    EXPECT_TRUE(StringHelper::IsValidOffset(std::string("0x7\0", 4)));
}

TEST(StringHelper, NumbersAndBytes) {
    // The base is 10 unless given, and base 0 takes it from the prefix. Text without digits gives
    // 0, which cannot be told from a real zero.
    EXPECT_EQ(StringHelper::StrToL("  -5"), -5);
    EXPECT_EQ(StringHelper::StrToL("0x10", 16), 16);
    EXPECT_EQ(StringHelper::StrToL("0x10", 0), 16);
    EXPECT_EQ(StringHelper::StrToL("zz"), 0);
    // The text is 2^64 - 1, all 64 bits set, which reads as -1 when signed.
    EXPECT_EQ(StringHelper::StrToL("18446744073709551615"), -1) << "64 bits read as signed";

    // Digits pair up from the left, and a last one without a partner becomes a byte of its own:
    // "abc" gives AB and 0C. BytesToHex then writes "ab0c", not "abc". A pair holding a non-hex
    // character gives 0 here.
    EXPECT_EQ(StringHelper::HexToBytes("abc"), (std::vector<uint8_t>{0xAB, 0x0C}));
    EXPECT_EQ(StringHelper::HexToBytes("0g"), (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(StringHelper::HexToBytes("g1"), (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(StringHelper::HexToBytes(""), std::vector<uint8_t>{});
    EXPECT_EQ(StringHelper::BytesToHex({0xAB, 0x0C}), "ab0c");
    EXPECT_EQ(StringHelper::BoolStr(true), "true");
    EXPECT_EQ(StringHelper::BoolStr(false), "false");

    EXPECT_EQ(StringHelper::Sprintf("%d-%s", 5, "x"), "5-x");
    const std::string big(40000, 'q');
    // The 40000 characters are cut to 32767 without an error.
    EXPECT_EQ(StringHelper::Sprintf("%s", big.c_str()).size(), 32767u);
}

TEST(StringUtils, SplitTextAndLowerCase) {
    // Quotes shield the delimiter, and the last argument decides whether they stay in the part.
    // Unlike Split, empty parts are dropped, so the double space adds nothing and "" vanishes once
    // its quotes are removed. Quotes inside a part that began without one stay even when the
    // argument is false.
    EXPECT_EQ(Vorn::splitText("a \"b c\"  d", ' ', false), (Strings{"a", "b c", "d"}));
    EXPECT_EQ(Vorn::splitText("a \"b c\"  d", ' ', true), (Strings{"a", "\"b c\"", "d"}));
    EXPECT_EQ(Vorn::splitText("", ' ', false), Strings{});
    EXPECT_EQ(Vorn::splitText("\"\" x", ' ', false), Strings{"x"});
    EXPECT_EQ(Vorn::splitText("\"\" x", ' ', true), (Strings{"\"\"", "x"}));
    EXPECT_EQ(Vorn::splitText("a\"b c\"d,e", ',', false), (Strings{"a\"b c\"d", "e"}));
    EXPECT_EQ(Vorn::splitText("\"", ' ', false), Strings{"\""});

    EXPECT_EQ(Vorn::toLowerCase("AbC-Z\xC4"), "abc-z\xC4");
}

TEST(DiskFile, ReadAllLinesKeepsCarriageReturns) {
    // The process id keeps test runs at the same time from sharing the file.
    const auto path = std::filesystem::temp_directory_path() / ("qnz_lines_" + std::to_string(getpid()));
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The count of 13 is given outright because the data goes on after its NUL. The third line
        // ends at that NUL, so it is read as empty.
        fwrite("a\r\nb\n\0ignored", 1, 13, f);
        fclose(f);
    }
    EXPECT_EQ(DiskFile::ReadAllLines(path), (Strings{"a\r", "b", ""}));
    std::filesystem::remove(path);
    // A file that does not exist gives no lines rather than an exception.
    EXPECT_EQ(DiskFile::ReadAllLines(path), Strings{});
    // A folder opens for reading, but its end position is no size.
    std::filesystem::create_directory(path);
    EXPECT_EQ(DiskFile::ReadAllLines(path), Strings{});
    std::filesystem::remove(path);
}
