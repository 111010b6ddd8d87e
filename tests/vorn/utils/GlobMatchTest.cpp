/*
 * Checks glob_match in two ways: a table of pattern and text pairs settles the edge cases by hand,
 * and random pairs must then give the same answer as fnmatch. The table covers what the random
 * bytes cannot reach, such as empty patterns, letter case and bytes above 0x7F. Both tests print
 * the pattern and the text on a mismatch.
 */
#include <gtest/gtest.h>

#include <fnmatch.h>

#include <random>
#include <string>

#include "vorn/utils/GlobMatch.h"

TEST(GlobMatch, Cases) {
    struct Case {
        const char* pattern;
        const char* text;
        bool expected;
    };
    // A '[' that no ']' closes stands for itself, so "[a" matches the text "[a". A ']' right after
    // "[" or "[!" is a member of the class, not its end, and a '-' just before the end is a plain
    // character. '*' also crosses '/'.
    const Case cases[] = {
        {"*", "", true},
        {"a*", "a", true},
        {"?", "", false},
        {"?", "x", true},
        {"[a-c]x", "bx", true},
        {"[!a-c]x", "bx", false},
        {"[!a-c]x", "dx", true},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"[a", "[a", true},
        {"[a-", "[a-", true},
        {"*.bin", "dir/sub/file.bin", true},
        {"*.bin", "dir/sub/file.bins", false},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[!]]", "a", true},
        {"[a-]", "-", true},
        {"[c-a]", "b", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"*a", "ba", true},
        {"", "", true},
        {"", "a", false},
        {"abc", "ABC", false},
        {"[\xC0-\xFF]", "\xE4", true},
        {"[!a]", "", false},
        {"x*[!a]", "xb/", true},
        {"x*[!/]", "xb/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glob_match(c.pattern, c.text), c.expected)
            << "pattern \"" << c.pattern << "\" text \"" << c.text << '"';
    }
}

// glibc's fnmatch with no flags has the same '*', '?', class and backslash
// rules. Where the two differ by design (a backslash inside a class, a
// pattern ending in a backslash) the corpus leaves the case out.
TEST(GlobMatch, AgreesWithFnmatch) {
    // The fixed seed gives the same pairs in each run, so a mismatch can be repeated.
    std::mt19937 rng(42);
    const char patternBytes[] = "ab/*?[]!-\\";
    const char textBytes[] = "ab/]-";
    int compared = 0;
    for (int round = 0; round < 200000; round++) {
        std::string pattern;
        // One to eight bytes: never empty, which pattern.back() below relies on. The text may be
        // empty.
        const int plen = 1 + rng() % 8;
        for (int i = 0; i < plen; i++) {
            pattern.push_back(patternBytes[rng() % (sizeof(patternBytes) - 1)]);
        }
        std::string text;
        const int tlen = rng() % 8;
        for (int i = 0; i < tlen; i++) {
            text.push_back(textBytes[rng() % (sizeof(textBytes) - 1)]);
        }
        const auto open = pattern.find('[');
        // Skips more than classes that hold a backslash: one anywhere after the first '[' is
        // enough, so "[a]\*" is left out too.
        if (open != std::string::npos && pattern.find('\\', open) != std::string::npos) {
            continue;
        }
        if (pattern.back() == '\\') {
            continue;
        }
        const bool theirs = fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
        ASSERT_EQ(glob_match(pattern.c_str(), text.c_str()), theirs)
            << "pattern \"" << pattern << "\" text \"" << text << '"';
        compared++;
    }
    // Guards against the skips leaving too little compared for the agreement to mean anything.
    EXPECT_GT(compared, 50000);
}
