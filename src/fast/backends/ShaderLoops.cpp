#include "fast/backends/ShaderLoops.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Fast::ShaderLoops {

namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

constexpr const char* kWhile = "a while loop, whose passes no constant counts";
constexpr const char* kDo = "a do loop, whose passes no constant counts";
constexpr const char* kNotPlain = "a for loop whose start, bound or step is not a number literal";
constexpr const char* kEndless = "a for loop whose counter never reaches its bound";
constexpr const char* kChanged = "a for loop whose body changes its counter";
constexpr const char* kUnfollowed = "a loop whose text ends before its body does";
constexpr const char* kOtherType = "a for loop whose counter is not an int, uint or float";
constexpr const char* kOutOfRange = "a for loop whose counter leaves the range of its type";
constexpr const char* kUnsure = "a for loop whose header uses a macro a conditional group defines or undefines";
constexpr const char* kSplit = "a for loop a conditional group splits";
constexpr const char* kSubnormal = "a for loop whose float counter passes numbers a GPU may flush to zero";

// Built-in functions that write to an argument: a counter passed whole to
// one of them may be changed by it.
constexpr std::string_view kWritingBuiltins[] = {
    "modf",
    "frexp",
    "uaddCarry",
    "usubBorrow",
    "umulExtended",
    "imulExtended",
    "sincos",
    "InterlockedAdd",
    "InterlockedAnd",
    "InterlockedCompareExchange",
    "InterlockedExchange",
    "InterlockedMax",
    "InterlockedMin",
    "InterlockedOr",
    "InterlockedXor",
    "GetDimensions",
};

// Float loops are run pass by pass, as the shader's 32-bit floats step
// (a step lost to rounding never moves the counter); past this many passes
// the loop is too long for any pushed shader's bound anyway.
constexpr uint64_t kFloatPassesRun = 65'537;

bool Is(std::span<const Token> tokens, size_t i, std::string_view text) {
    return i < tokens.size() && tokens[i].text == text;
}

// For each "(", "[" and "{", the index of the bracket closing it, and the
// other way round; kNone where a bracket has no partner.
std::vector<size_t> MatchBrackets(std::span<const Token> tokens) {
    std::vector<size_t> match(tokens.size(), kNone);
    std::vector<size_t> open;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view text = tokens[i].text;
        if (text == "(" || text == "[" || text == "{") {
            open.push_back(i);
            continue;
        }
        const char opener = text == ")" ? '(' : text == "]" ? '[' : text == "}" ? '{' : 0;
        if (opener != 0 && !open.empty() && tokens[open.back()].text[0] == opener) {
            match[open.back()] = i;
            match[i] = open.back();
            open.pop_back();
        }
    }
    return match;
}

// Walks the statements of the text once, with a stack in place of
// recursion (the text may nest thousands deep), and records each loop and
// where its body ends. File scope reads as statements too: a function's
// header ends where its body's "{" opens a block.
class StatementWalker {
public:
    StatementWalker(std::span<const Token> tokens, const std::vector<size_t>& match) : mTokens(tokens), mMatch(match) {}

    std::vector<Loop> Walk() {
        const size_t n = mTokens.size();
        mStack.push_back({Kind::Block, n, kNone});
        size_t p = 0;
        while (true) {
            const Frame top = mStack.back();
            if (top.kind == Kind::Block && p >= top.end && top.end < n) {
                mStack.pop_back();
                p = Complete(top.end + 1);
                continue;
            }
            if (p >= n) {
                // The text ends inside every statement still open.
                for (const Frame& frame : mStack) {
                    if (frame.loop != kNone) {
                        mLoops[frame.loop].bodyEnd = n;
                        mLoops[frame.loop].uncounted = kUnfollowed;
                    }
                }
                break;
            }
            p = Statement(p);
        }
        return std::move(mLoops);
    }

private:
    enum class Kind {
        Block,  // statements up to `end`, the "}"
        Body,   // a for, while or switch body: one statement
        Then,   // an if's statement, perhaps followed by "else"
        DoBody, // a do loop's statement, followed by "while (...);"
    };
    struct Frame {
        Kind kind;
        size_t end;
        size_t loop; // the loop whose body this is, or kNone
    };

    // Starts the statement at `p`: pushes what opens there and returns where
    // the next statement starts.
    size_t Statement(size_t p) {
        const std::string_view text = mTokens[p].text;
        const bool headed = Is(mTokens, p + 1, "(") && mMatch[p + 1] != kNone;
        if (text == "}") {
            // A block's own "}" is handled by the caller; this one closes a
            // statement that never came, or nothing at all.
            return mStack.back().kind == Kind::Block ? p + 1 : Complete(p);
        }
        if (text == "[") {
            return mMatch[p] != kNone ? mMatch[p] + 1 : p + 1; // an HLSL attribute such as [unroll]
        }
        if (text == "{") {
            mStack.push_back({Kind::Block, mMatch[p] != kNone ? mMatch[p] : mTokens.size(), kNone});
            return p + 1;
        }
        if ((text == "for" || text == "while") && headed) {
            const size_t body = mMatch[p + 1] + 1;
            mLoops.push_back({p, body, body, 0, text == "while" ? kWhile : nullptr});
            mStack.push_back({Kind::Body, 0, mLoops.size() - 1});
            return body;
        }
        if ((text == "switch" || text == "if") && headed) {
            mStack.push_back({text == "if" ? Kind::Then : Kind::Body, 0, kNone});
            return mMatch[p + 1] + 1;
        }
        if (text == "do") {
            mLoops.push_back({p, p + 1, p + 1, 0, kDo});
            mStack.push_back({Kind::DoBody, 0, mLoops.size() - 1});
            return p + 1;
        }
        if (text == "case" || (text == "default" && Is(mTokens, p + 1, ":"))) {
            size_t colon = p + 1;
            while (colon < mTokens.size() && mTokens[colon].text != ":" && mTokens[colon].text != ";") {
                ++colon;
            }
            return Is(mTokens, colon, ":") ? colon + 1 : colon;
        }
        // A statement up to its ";", or up to a "{" or "}" that ends a
        // function's header, a struct's name or an initialiser list.
        size_t j = p;
        while (j < mTokens.size()) {
            const std::string_view t = mTokens[j].text;
            if (t == ";") {
                return Complete(j + 1);
            }
            // Below file scope a "{" inside a statement opens a struct's
            // members or an initialiser list, which the statement holds:
            // "for (...) struct S { float f; } s = S(k = 0);" is one statement.
            if (t == "{" && j > p && mStack.size() > 1 && mMatch[j] != kNone) {
                j = mMatch[j] + 1;
                continue;
            }
            if ((t == "{" || t == "}") && j > p) {
                break;
            }
            j = (t == "(" || t == "[") && mMatch[j] != kNone ? mMatch[j] + 1 : j + 1;
        }
        return Complete(j);
    }

    // A statement ended at `end`: closes the statements it ends, and returns
    // where the next one starts.
    size_t Complete(size_t end) {
        while (true) {
            const Frame frame = mStack.back();
            if (frame.kind == Kind::Block) {
                return end;
            }
            mStack.pop_back();
            if (frame.loop != kNone) {
                mLoops[frame.loop].bodyEnd = end;
            }
            if (frame.kind == Kind::Then && Is(mTokens, end, "else")) {
                mStack.push_back({Kind::Body, 0, kNone});
                return end + 1;
            }
            if (frame.kind == Kind::DoBody) {
                if (Is(mTokens, end, "while") && Is(mTokens, end + 1, "(") && mMatch[end + 1] != kNone) {
                    mDoWhiles.push_back(end);
                    end = mMatch[end + 1] + 1;
                    end += Is(mTokens, end, ";") ? 1 : 0;
                } else {
                    mLoops[frame.loop].uncounted = kUnfollowed;
                }
            }
        }
    }

public:
    // The "while" tokens that end do loops.
    const std::vector<size_t>& DoWhiles() const { return mDoWhiles; }

private:
    std::span<const Token> mTokens;
    const std::vector<size_t>& mMatch;
    std::vector<Frame> mStack;
    std::vector<Loop> mLoops;
    std::vector<size_t> mDoWhiles;
};

struct Number;
std::optional<Number> ParseValue(std::string text, bool single);

struct Number {
    double value = 0;
    // Written as an integer: no ".", exponent or float suffix.
    bool integer = false;
    // Written with "u" (a uint) or "lf" (a double).
    bool unsignedInt = false;
    bool doubleFloat = false;
};

// A number literal of GLSL or HLSL: decimal, octal or hexadecimal integers
// with "u", and floats with "f", "lf" or "h". With `single`, a float is read
// straight to 32 bits, as the compiler reads it (not to a double first,
// whose rounding to a float may differ).
std::optional<Number> ParseNumber(std::string text, bool single) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    auto number = ParseValue(text, single);
    if (number) {
        number->unsignedInt = text.ends_with('u');
        number->doubleFloat = text.ends_with("lf");
    }
    return number;
}

std::optional<Number> ParseValue(std::string text, bool single) {
    const bool hex = text.size() > 2 && text[0] == '0' && text[1] == 'x';
    const auto whole = [&](auto result, const char* end) { return result.ec == std::errc() && result.ptr == end; };
    if (hex) {
        if (text.back() == 'u') {
            text.pop_back();
        }
        uint64_t value = 0;
        const char* end = text.data() + text.size();
        return whole(std::from_chars(text.data() + 2, end, value, 16), end)
                   ? std::optional(Number{static_cast<double>(value), true})
                   : std::nullopt;
    }
    const bool integer = text.find_first_of(".ef") == std::string::npos && !text.ends_with('h');
    for (const std::string_view suffix : {"lf", "f", "u", "h", "l"}) {
        if (text.size() > suffix.size() && text.ends_with(suffix)) {
            text.resize(text.size() - suffix.size());
            break;
        }
    }
    const char* end = text.data() + text.size();
    if (text.size() > 1 && text[0] == '0' && text.find_first_not_of("0123456789") == std::string::npos) {
        uint64_t value = 0;
        return whole(std::from_chars(text.data(), end, value, 8), end)
                   ? std::optional(Number{static_cast<double>(value), true})
                   : std::nullopt;
    }
    if (single && !integer) {
        float value = 0;
        return whole(std::from_chars(text.data(), end, value), end) && std::isfinite(value)
                   ? std::optional(Number{value, false})
                   : std::nullopt;
    }
    double value = 0;
    return whole(std::from_chars(text.data(), end, value), end) && std::isfinite(value)
               ? std::optional(Number{value, integer})
               : std::nullopt;
}

// The value of tokens that are a number literal and nothing else, perhaps
// signed; the tokenizer splits an exponent's sign ("1e", "-", "5").
std::optional<Number> Literal(std::span<const Token> tokens, bool single) {
    double sign = 1;
    size_t i = 0;
    if (Is(tokens, 0, "-") || Is(tokens, 0, "+")) {
        sign = tokens[0].text == "-" ? -1 : 1;
        i = 1;
    }
    if (i >= tokens.size() || tokens[i].identifier || tokens[i].text.empty() ||
        (std::isdigit(static_cast<unsigned char>(tokens[i].text[0])) == 0 && tokens[i].text[0] != '.')) {
        return std::nullopt;
    }
    std::string number(tokens[i].text);
    ++i;
    const char last = static_cast<char>(std::tolower(static_cast<unsigned char>(number.back())));
    if (last == 'e' && number.find_first_of("xX") == std::string::npos && i + 1 < tokens.size() &&
        (tokens[i].text == "-" || tokens[i].text == "+") && !tokens[i + 1].identifier) {
        number += tokens[i].text;
        number += tokens[i + 1].text;
        i += 2;
    }
    if (i != tokens.size()) {
        return std::nullopt;
    }
    auto value = ParseNumber(std::move(number), single);
    if (value) {
        value->value *= sign;
    }
    return value;
}

enum class Compare { Less, LessEqual, Greater, GreaterEqual, NotEqual };

// The comparison whose tokens are `op` ("<", "<" "=", "!" "=", ...).
std::optional<Compare> ComparisonOf(std::span<const Token> op) {
    const std::string_view first = op.empty() ? std::string_view{} : op[0].text;
    if (op.size() == 1) {
        return first == "<"   ? std::optional(Compare::Less)
               : first == ">" ? std::optional(Compare::Greater)
                              : std::nullopt;
    }
    if (op.size() == 2 && op[1].text == "=") {
        return first == "<"   ? std::optional(Compare::LessEqual)
               : first == ">" ? std::optional(Compare::GreaterEqual)
               : first == "!" ? std::optional(Compare::NotEqual)
                              : std::nullopt;
    }
    return std::nullopt;
}

Compare Mirrored(Compare compare) {
    switch (compare) {
    case Compare::Less:
        return Compare::Greater;
    case Compare::LessEqual:
        return Compare::GreaterEqual;
    case Compare::Greater:
        return Compare::Less;
    case Compare::GreaterEqual:
        return Compare::LessEqual;
    case Compare::NotEqual:
        break;
    }
    return Compare::NotEqual;
}

struct Counted {
    std::string_view counter;
    uint64_t passes = 0;
    const char* uncounted = nullptr;
};

uint64_t Saturated(double passes) {
    return passes >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(passes);
}

// The passes of "for (init; condition; step)" when it has the plain form.
Counted CountFor(std::span<const Token> header) {
    // The compiler takes the definition its conditions choose, which need
    // not be the one expanded here.
    if (std::any_of(header.begin(), header.end(), [](const Token& t) { return t.unsure; })) {
        return {{}, 0, kUnsure};
    }
    std::vector<std::span<const Token>> parts;
    size_t start = 0;
    size_t depth = 0;
    for (size_t i = 0; i < header.size(); ++i) {
        depth += header[i].text == "(" ? 1 : 0;
        depth -= header[i].text == ")" && depth > 0 ? 1 : 0;
        if (header[i].text == ";" && depth == 0) {
            parts.push_back(header.subspan(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(header.subspan(start));
    if (parts.size() != 3) {
        return {{}, 0, kNotPlain};
    }
    const auto init = parts[0];
    const auto condition = parts[1];
    const auto step = parts[2];

    // init: TYPE [qualifiers] NAME = LITERAL. A counter the loop declares
    // is the loop's own: no function it calls can change it behind its back.
    const auto assign = std::find_if(init.begin(), init.end(), [](const Token& t) { return t.text == "="; });
    const size_t at = static_cast<size_t>(assign - init.begin());
    if (at < 2 || at >= init.size() || Is(init, at + 1, "=") ||
        !std::all_of(init.begin(), assign, [](const Token& t) { return t.identifier; })) {
        return {{}, 0, kNotPlain};
    }
    const std::string_view name = init[at - 1].text;
    // The shader steps its counter in 32 bits: the count below follows it.
    enum class Kind { Int, Uint, Float };
    const std::string_view type = init[at - 2].text;
    if (type != "int" && type != "uint" && type != "float") {
        return {name, 0, kOtherType};
    }
    const Kind kind = type == "int" ? Kind::Int : type == "uint" ? Kind::Uint : Kind::Float;
    const bool single = kind == Kind::Float;
    const auto first = Literal(init.subspan(at + 1), single);

    // condition: NAME OP LITERAL or LITERAL OP NAME
    std::optional<Compare> compare;
    std::optional<Number> bound;
    if (Is(condition, 0, name) && condition.size() >= 3) {
        const size_t opLength = condition[2].text == "=" ? 2 : 1;
        compare = ComparisonOf(condition.subspan(1, opLength));
        bound = Literal(condition.subspan(1 + opLength), true);
    } else if (condition.size() >= 3 && condition.back().text == name) {
        const size_t opLength = condition[condition.size() - 2].text == "=" ? 2 : 1;
        compare = ComparisonOf(condition.subspan(condition.size() - 1 - opLength, opLength));
        if (compare) {
            compare = Mirrored(*compare);
        }
        bound = Literal(condition.first(condition.size() - 1 - opLength), true);
    }

    // step: NAME++, ++NAME, NAME--, --NAME, NAME += C, NAME -= C, NAME = NAME + C, NAME = NAME - C
    std::optional<Number> stride;
    const auto is = [&](size_t i, std::string_view text) { return Is(step, i, text); };
    if (step.size() == 3 && ((is(0, name) && is(1, "+") && is(2, "+")) || (is(0, "+") && is(1, "+") && is(2, name)))) {
        stride = Number{1, true};
    } else if (step.size() == 3 &&
               ((is(0, name) && is(1, "-") && is(2, "-")) || (is(0, "-") && is(1, "-") && is(2, name)))) {
        stride = Number{-1, true};
    } else if (is(0, name) && (is(1, "+") || is(1, "-")) && is(2, "=")) {
        stride = Literal(step.subspan(3), single);
        if (stride && step[1].text == "-") {
            stride->value = -stride->value;
        }
    } else if (is(0, name) && is(1, "=") && is(2, name) && (is(3, "+") || is(3, "-"))) {
        stride = Literal(step.subspan(4), single);
        if (stride && step[3].text == "-") {
            stride->value = -stride->value;
        }
    }
    if (!first || !compare || !bound || !stride) {
        return {name, 0, kNotPlain};
    }
    // A double bound compares in double, and an int counter against a uint
    // bound compares unsigned (-1 is then 4294967295): the count below
    // follows neither.
    if (first->doubleFloat || bound->doubleFloat || stride->doubleFloat ||
        (kind == Kind::Int && (bound->unsignedInt || first->unsignedInt || stride->unsignedInt))) {
        return {name, 0, kNotPlain};
    }
    // An integer counter compared with a float bound (read in 32 bits, as
    // the compiler reads it) converts to float: exact only up to 2^24, where
    // the count below then holds.
    const bool isFloat = kind == Kind::Float;
    constexpr double kExactInFloat = 16777216.0;
    if (!isFloat &&
        (!first->integer || !stride->integer ||
         (!bound->integer && (std::fabs(first->value) > kExactInFloat || std::fabs(bound->value) > kExactInFloat)))) {
        return {name, 0, kNotPlain};
    }
    const double a = isFloat ? static_cast<float>(first->value) : first->value;
    const double b = isFloat ? static_cast<float>(bound->value) : bound->value;
    const double s = isFloat ? static_cast<float>(stride->value) : stride->value;
    const double lowest = kind == Kind::Int ? -2147483648.0 : 0.0;
    const double highest = kind == Kind::Int ? 2147483647.0 : 4294967295.0;
    // An integer counter holds whole values of its type, its start and each
    // step too; one that would leave the type wraps instead (a uint counted
    // down to "k >= 0u" never ends).
    const auto fits = [&](double v) { return isFloat || (v == std::floor(v) && v >= lowest && v <= highest); };
    // A literal past the type's range reads as another number there (an int
    // 4294967295 is -1).
    if (!fits(a) || (bound->integer && !fits(b)) || !fits(std::fabs(s))) {
        return {name, 0, kOutOfRange};
    }
    // A GPU may flush a float below the smallest normal one to zero: a step
    // of 1.0e-38 would never move the counter.
    const auto subnormal = [](double v) { return v != 0 && std::fabs(v) < std::numeric_limits<float>::min(); };
    if (isFloat && (subnormal(a) || subnormal(b) || subnormal(s))) {
        return {name, 0, kSubnormal};
    }
    const auto holds = [&](double v) {
        switch (*compare) {
        case Compare::Less:
            return v < b;
        case Compare::LessEqual:
            return v <= b;
        case Compare::Greater:
            return v > b;
        case Compare::GreaterEqual:
            return v >= b;
        case Compare::NotEqual:
            return v != b;
        }
        return false;
    };
    if (!holds(a)) {
        return {name, 0, nullptr};
    }
    if (isFloat) {
        float v = static_cast<float>(a);
        uint64_t passes = 0;
        while (holds(v) && passes < kFloatPassesRun) {
            const float next = v + static_cast<float>(s);
            if (next == v) {
                return {name, 0, kEndless};
            }
            if (subnormal(next)) {
                return {name, 0, kSubnormal};
            }
            v = next;
            ++passes;
        }
        return {name, passes, nullptr};
    }
    // The value that ends the loop must be one the counter can hold.
    const auto ending = [&](uint64_t passes) -> Counted {
        const double last = a + static_cast<double>(passes) * s;
        if (!fits(last)) {
            return {name, 0, kOutOfRange};
        }
        return {name, passes, nullptr};
    };
    // From here the counter must move toward the bound and reach it.
    if (s == 0) {
        return {name, 0, kEndless};
    }
    const double distance = (b - a) / s;
    if (distance < 0) {
        return {name, 0, kEndless};
    }
    switch (*compare) {
    case Compare::Less:
    case Compare::Greater:
        return ending(Saturated(std::ceil(distance)));
    case Compare::LessEqual:
    case Compare::GreaterEqual:
        return ending(Saturated(std::floor(distance) + 1));
    case Compare::NotEqual:
        break;
    }
    if (distance != std::floor(distance)) {
        return {name, 0, kEndless};
    }
    return ending(Saturated(distance));
}

// Whether a "(" at `open` only groups what it holds: not the list of a
// call, a constructor or a statement's header ("f(", "vec2(", "float[2](",
// "if ("). After a header's ")" it starts the statement: "if (c) (k) = 0;".
bool Groups(std::span<const Token> tokens, size_t open) {
    if (open == 0) {
        return true;
    }
    const Token& before = tokens[open - 1];
    if (before.text == "]") {
        return false;
    }
    return !before.identifier || before.text == "else" || before.text == "do" || before.text == "return";
}

// Whether a token selects from what comes before it: the tokenizer reads
// ".x" (a swizzle or a member) as one token, as it reads ".5".
bool IsSelection(std::string_view text) {
    return text.size() > 1 && text[0] == '.' &&
           (std::isalpha(static_cast<unsigned char>(text[1])) != 0 || text[1] == '_');
}

// Whether the identifier at `i` is written: assigned (=, op=), or stepped
// by ++ or -- on either side, or, when the shader has functions with out or
// inout parameters, passed whole as an argument. What is written is the
// name with the parentheses that hold only it and the selections after it
// ("((k))", "k.x", "(k).r"): a scalar takes a swizzle in GLSL with
// GL_ARB_shading_language_420pack, and in HLSL. A member of that name
// (".i") is another variable; a declaration of the name counts as a write,
// so a body declaring its own variable of the counter's name is not counted.
// The identifier at `i` widened over the parentheses that hold only it and
// the swizzles or members selected of it: [first, last].
std::pair<size_t, size_t> Widened(std::span<const Token> tokens, size_t i) {
    const auto at = [&](size_t k, std::string_view text) { return Is(tokens, k, text); };
    size_t first = i;
    size_t last = i;
    while (true) {
        if (first > 0 && at(first - 1, "(") && at(last + 1, ")") && Groups(tokens, first - 1)) {
            --first;
            ++last;
        } else if (last + 1 < tokens.size() && IsSelection(tokens[last + 1].text)) {
            ++last;
        } else if (at(last + 1, ".") && last + 2 < tokens.size() && tokens[last + 2].identifier) {
            last += 2; // "k. x" and "k./**/x" select as "k.x" does
        } else {
            break;
        }
    }
    return {first, last};
}

bool IsWritten(std::span<const Token> tokens, size_t i, bool outParameters) {
    if (i > 0 && tokens[i - 1].text == ".") {
        return false;
    }
    const auto at = [&](size_t k, std::string_view text) { return Is(tokens, k, text); };
    const auto [first, last] = Widened(tokens, i);
    if (outParameters && first > 0 && (at(first - 1, "(") || at(first - 1, ",")) &&
        (at(last + 1, ")") || at(last + 1, ","))) {
        return true;
    }
    const size_t after = last + 1;
    if (at(after, "=")) {
        return !at(after + 1, "=");
    }
    for (const std::string_view op : {"+", "-", "*", "/", "%", "&", "|", "^"}) {
        if (at(after, op) && at(after + 1, "=")) {
            return true;
        }
    }
    if ((at(after, "<") && at(after + 1, "<") && at(after + 2, "=")) ||
        (at(after, ">") && at(after + 1, ">") && at(after + 2, "="))) {
        return true;
    }
    if ((at(after, "+") && at(after + 1, "+")) || (at(after, "-") && at(after + 1, "-"))) {
        return true;
    }
    return first >= 2 && ((at(first - 1, "+") && at(first - 2, "+")) || (at(first - 1, "-") && at(first - 2, "-")));
}

// Whether a macro use's other expansions (`alternatives`, and those their
// tokens hold in turn) may write `name`: written within one, or standing at
// its edge, where the text around the use may write it. `judged` remembers
// the alternatives already read for this name, and whether they write it.
bool AlternativesWrite(const Alternatives* alternatives, std::string_view name, bool outParameters,
                       std::unordered_map<const Alternatives*, bool>& judged) {
    std::vector<const Alternatives*> pending{alternatives};
    bool writes = false;
    while (!pending.empty() && !writes) {
        const Alternatives* node = pending.back();
        pending.pop_back();
        if (node == nullptr || !judged.try_emplace(node, false).second) {
            writes = node != nullptr && judged[node];
            continue;
        }
        pending.push_back(node->also);
        for (const std::vector<Token>& expansion : node->dropped) {
            const std::span<const Token> tokens(expansion);
            for (size_t j = 0; j < tokens.size() && !writes; ++j) {
                if (tokens[j].alternatives != nullptr) {
                    pending.push_back(tokens[j].alternatives);
                }
                if (tokens[j].identifier && tokens[j].text == name && (j == 0 || tokens[j - 1].text != ".")) {
                    const auto [first, last] = Widened(tokens, j);
                    writes = first == 0 || last + 1 >= tokens.size() || IsWritten(tokens, j, outParameters);
                }
            }
        }
    }
    if (writes) {
        // Every alternative read on the way may lead here: none is judged
        // free of writes by this walk.
        judged.clear();
        judged[alternatives] = true;
    }
    return writes;
}

bool IsLoopKeyword(std::span<const Token> tokens, size_t i) {
    const std::string_view text = tokens[i].text;
    return tokens[i].identifier && (text == "for" || text == "while" || text == "do") &&
           (i == 0 || tokens[i - 1].text != ".");
}

} // namespace

std::vector<Loop> Find(std::span<const Token> tokens) {
    const std::vector<size_t> match = MatchBrackets(tokens);
    StatementWalker walker(tokens, match);
    std::vector<Loop> loops = walker.Walk();

    // The passes of each plain for loop; the counters' names for the check
    // of their bodies below.
    std::unordered_map<std::string_view, std::vector<size_t>> writes;
    std::vector<std::string_view> counters(loops.size());
    for (size_t l = 0; l < loops.size(); ++l) {
        Loop& loop = loops[l];
        if (tokens[loop.keyword].text != "for" || loop.uncounted != nullptr) {
            continue;
        }
        // Text a conditional group leaves out may end the body elsewhere
        // than the compiler's: "for (...)\n#if 0\n;\n#endif\n{ ... }". With
        // no such group inside, the compiler reads the loop as it stands.
        if (std::any_of(tokens.begin() + static_cast<ptrdiff_t>(loop.keyword) + 1,
                        tokens.begin() + static_cast<ptrdiff_t>(std::min(loop.bodyEnd, tokens.size())),
                        [](const Token& t) { return t.afterCondition; })) {
            loop.uncounted = kSplit;
            continue;
        }
        const size_t open = loop.keyword + 1;
        const Counted counted = CountFor(tokens.subspan(open + 1, match[open] - open - 1));
        loop.passes = counted.passes;
        loop.uncounted = counted.uncounted;
        counters[l] = counted.counter;
        if (counted.uncounted == nullptr) {
            writes.try_emplace(counted.counter);
        }
    }
    // "out" and "inout" inside brackets qualify a function's parameters;
    // the built-ins that write to an argument count as such functions.
    bool outParameters = false;
    size_t depth = 0;
    for (const Token& token : tokens) {
        depth += token.text == "(" ? 1 : 0;
        depth -= token.text == ")" && depth > 0 ? 1 : 0;
        outParameters = outParameters || (depth > 0 && (token.text == "out" || token.text == "inout"));
        outParameters =
            outParameters || (token.identifier && std::find(std::begin(kWritingBuiltins), std::end(kWritingBuiltins),
                                                            token.text) != std::end(kWritingBuiltins));
    }
    // A macro use with several definitions writes a counter if any of them
    // may: which one the compiler takes is not judged.
    std::unordered_map<std::string_view, std::unordered_map<const Alternatives*, bool>> judged;
    for (size_t i = 0; i < tokens.size() && !writes.empty(); ++i) {
        if (tokens[i].identifier) {
            const auto found = writes.find(tokens[i].text);
            if (found != writes.end() && IsWritten(tokens, i, outParameters)) {
                found->second.push_back(i);
            }
        }
        if (tokens[i].alternatives != nullptr) {
            for (auto& [name, at] : writes) {
                if ((at.empty() || at.back() != i) &&
                    AlternativesWrite(tokens[i].alternatives, name, outParameters, judged[name])) {
                    at.push_back(i);
                }
            }
        }
    }
    for (size_t l = 0; l < loops.size(); ++l) {
        Loop& loop = loops[l];
        const auto found = writes.find(counters[l]);
        if (loop.uncounted != nullptr || found == writes.end()) {
            continue;
        }
        const auto write = std::lower_bound(found->second.begin(), found->second.end(), loop.bodyBegin);
        if (write != found->second.end() && *write < loop.bodyEnd) {
            loop.uncounted = kChanged;
            loop.passes = 0;
        }
    }

    // A loop keyword the walk did not reach as a statement (inside
    // brackets, after text it could not follow) is a loop all the same.
    std::vector<bool> seen(tokens.size(), false);
    for (const Loop& loop : loops) {
        seen[loop.keyword] = true;
    }
    for (const size_t end : walker.DoWhiles()) {
        seen[end] = true;
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!seen[i] && IsLoopKeyword(tokens, i)) {
            loops.push_back({i, i + 1, i + 1, 0, kUnfollowed});
        }
    }
    std::sort(loops.begin(), loops.end(), [](const Loop& a, const Loop& b) { return a.keyword < b.keyword; });
    return loops;
}

} // namespace Fast::ShaderLoops
