#include "vorn/utils/GlobMatch.h"
#include "platform/crash/ExceptionFilter.h"

// Matches with one level of backtracking: after a mismatch the text is
// retried one byte further from the last star, which keeps the matcher
// linear in practice and free of allocation.
extern "C" bool glob_match(const char* pattern, const char* text) {
    Platform::PrepareThreadForCrashes();
    const char* backPattern = nullptr;
    const char* backText = nullptr;

    for (;;) {
        const unsigned char c = static_cast<unsigned char>(*text++);
        unsigned char d = static_cast<unsigned char>(*pattern++);

        switch (d) {
        case '?':
            if (c == '\0') {
                return false;
            }
            break;
        case '*':
            if (*pattern == '\0') {
                return true;
            }
            backPattern = pattern;
            backText = --text;
            break;
        case '[': {
            // A class consumes one byte, so it can never match the end of
            // the text (an inverted class would otherwise step past it).
            if (c == '\0') {
                return false;
            }
            bool match = false;
            const bool inverted = (*pattern == '!');
            const char* classStart = pattern + (inverted ? 1 : 0);
            const char* p = classStart;
            unsigned char a = static_cast<unsigned char>(*p++);
            bool malformed = false;
            do {
                unsigned char b = a;
                if (a == '\0') {
                    malformed = true;
                    break;
                }
                if (p[0] == '-' && p[1] != ']') {
                    b = static_cast<unsigned char>(p[1]);
                    if (b == '\0') {
                        malformed = true;
                        break;
                    }
                    p += 2;
                }
                match |= (a <= c && c <= b);
            } while ((a = static_cast<unsigned char>(*p++)) != ']');

            if (malformed) {
                d = '[';
                goto literal;
            }
            if (match == inverted) {
                goto backtrack;
            }
            pattern = p;
            break;
        }
        case '\\':
            d = static_cast<unsigned char>(*pattern++);
            [[fallthrough]];
        default:
        literal:
            if (c == d) {
                if (d == '\0') {
                    return true;
                }
                break;
            }
        backtrack:
            if (c == '\0' || backPattern == nullptr) {
                return false;
            }
            text = ++backText;
            pattern = backPattern;
            break;
        }
    }
}
