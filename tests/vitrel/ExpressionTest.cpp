/*
 * Pins down the vitrel expression language, from its tokens to its results, mostly as tables of
 * source text and expected outcome. An expression goes through the lexer, the parser and the
 * processor, and its value or its exception comes back as text, so a row expects either in the
 * same way. Fixture supplies the variables and host functions that the expressions name. A
 * processor keeps its variables between evaluations, so a test can assign in one expression and
 * read in the next. The call log is shared by the whole program, so a test that reads it clears it
 * first.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "VitrelTestSupport.h"
#include "vitrel/Lexer.h"
#include "vitrel/Parser.h"
#include "vitrel/Processor.h"

using namespace vitrel;
using vitrel::test::describe;
using vitrel::test::outcome;

namespace {

// Lexing, parsing, evaluating and printing all run inside the function handed to outcome, so an
// exception from any of these steps becomes text such as "SyntaxError: Unexpected token" instead
// of ending the test.
std::string evaluate_text(Processor& processor, const std::string& expression) {
    return outcome(
        [&] { return describe(processor.evaluate(Parser(Lexer(expression).tokenize()).parse_expression())); });
}

// Host functions of the tests, each checking the arguments it needs.
int gOpaqueTarget = 0;
// One entry for each logged call, in the order the calls ran: the number from record, "n" from
// nothing.
std::string gCallLog;

// Looks only at how many arguments arrived, not at their values, so the rows can use it to probe
// the parsing of an argument list: "count(a,)" gives 1, as the trailing comma adds no argument.
Value* count_arguments(VariableMap&, const HostArguments& arguments) {
    return new Value(static_cast<int32_t>(argument_count(arguments)));
}
// Hands out the address of gOpaqueTarget, which is_opaque compares again, so the pair shows that a
// host pointer passes through an expression unchanged.
Value* make_opaque(VariableMap&, const HostArguments&) {
    return new Value(Opaque{&gOpaqueTarget});
}
Value* is_opaque(VariableMap&, const HostArguments& arguments) {
    if (argument_count(arguments) != 1) {
        throw SyntaxError("Invalid argument count");
    }
    // The type is tested before std::get, so an argument of another type gives 0 rather than an
    // exception.
    const Value& value = *arguments[0];
    return new Value(
        static_cast<int32_t>(value.index() == kOpaque && std::get<Opaque>(value).pointer == &gOpaqueTarget));
}
// The fixture defines "a", so a 1 shows that a host function receives the processor's own variable
// table.
Value* table_has_a(VariableMap& table, const HostArguments&) {
    return new Value(static_cast<int32_t>(table.contains("a")));
}
// Needs two ints; a template that passes fewer gets an error.
Value* add_two(VariableMap&, const HostArguments& arguments) {
    if (argument_count(arguments) < 2) {
        throw SyntaxError("Invalid argument count");
    }
    // std::get throws bad_variant_access when either argument is not an int; only the count is
    // checked above.
    return new Value(std::get<int32_t>(*arguments[0]) + std::get<int32_t>(*arguments[1]));
}
// Logs its int argument and returns it.
Value* record(VariableMap&, const HostArguments& arguments) {
    if (argument_count(arguments) != 1) {
        throw SyntaxError("Invalid argument count");
    }
    const int32_t value = std::get<int32_t>(*arguments[0]);
    gCallLog += std::to_string(value);
    return new Value(value);
}
// Returns no value at all, which prints as "void"; the log entry is the proof that the call took
// place.
Value* nothing(VariableMap&, const HostArguments&) {
    gCallLog += "n";
    return nullptr;
}

// The variables and functions that the expressions use. The views in the table point into the
// arrays of this object and do not own them, so a copied or moved fixture would still read the
// arrays of the first one. The arrays are declared before the processor and so outlive it.
struct Fixture {
    // Each value is 100 plus its index, so a result tells which element was read: iv[1][3] is
    // element 1 * 4 + 3 = 7, which holds 107.
    std::array<int32_t, 8> ints{100, 101, 102, 103, 104, 105, 106, 107};
    std::array<bool, 3> bools{true, false, true};
    std::array<float, 2> floats{0.5f, 1.5f};
    Processor processor;

    Fixture() {
        VariableMap& v = processor.variables;
        v["a"] = int32_t{2};
        v["b"] = int32_t{3};
        v["c"] = int32_t{4};
        v["n"] = int32_t{4};
        // The language has no unary minus ("-1" is a syntax error), so the rows get their negative
        // operands from variables or from a subtraction such as "0 - 1".
        v["m1"] = int32_t{-1};
        v["big"] = std::numeric_limits<int32_t>::max();
        v["small"] = std::numeric_limits<int32_t>::min();
        // The name starts with the keyword "in" but has to be read as one identifier.
        v["include"] = int32_t{7};
        v["half"] = 0.5f;
        v["text"] = std::string("hi");
        // A name that is known but holds no value: reading it gives "Unsupported type", where a
        // missing name gives "Unknown variable".
        v["nothing_here"] = Void{};
        v["iv"] = MTDArray<int32_t>(ints.data(), {2, 4});
        v["bv"] = MTDArray<bool>(bools.data(), {3});
        v["fv"] = MTDArray<float>(floats.data(), {2});
        // v4 can be indexed down to a single int. v5 has one dimension more and fails both with
        // five indexes and with four, where a view would be left over. Each dimension has size 1,
        // so 0 is the one valid index.
        v["v4"] = MTDArray<int32_t>(ints.data(), {1, 1, 1, 1});
        v["v5"] = MTDArray<int32_t>(ints.data(), {1, 1, 1, 1, 1});
        // A view without dimensions, for which even index 0 is out of bounds.
        v["ev"] = MTDArray<int32_t>(ints.data(), {});
        v["count"] = host_function<count_arguments>();
        v["opaque"] = host_function<make_opaque>();
        v["is_opaque"] = host_function<is_opaque>();
        v["table_has_a"] = host_function<table_has_a>();
        v["add_two"] = host_function<add_two>();
        v["rec"] = host_function<record>();
        v["none"] = host_function<nothing>();
    }
};

} // namespace

// Every row evaluates `expression` on a fresh fixture; when `then` is given it
// is evaluated next, on the same table, and its outcome is compared as well.
TEST(VitrelExpression, EdgeCaseTable) {
    // The expected texts are a type name with its value, or an exception's kind and message. A row
    // that gives `then` must give thenExpected too, since the two are compared without a null
    // check.
    struct Row {
        const char* expression;
        const char* expected;
        const char* then = nullptr;
        const char* thenExpected = nullptr;
    };
    // With a = 2, b = 3 and c = 4, the precedence rows show that a sum binds tighter than a
    // product: "a * b + c" is 2 * (3 + 4) = 14 and "a + b * c" is (2 + 3) * 4 = 20. A quotient
    // does too: "a * b / c" is 2 * (3 / 4) = 0. The range in "0..n-1" is formed before the
    // subtraction, so the bound needs parentheses. Int results wrap at 32 bits: big * 2 is
    // 4294967294, which becomes -2.
    const Row rows[] = {
        // Truth is the int 1 only.
        {"if 1 then 10 else 20", "int 10"},
        {"if 2 then 10 else 20", "int 20"},
        {"if m1 then 10 else 20", "int 20"},
        {"if 1.0 then 10 else 20", "int 20"},
        {"if text then 10 else 20", "int 20"},
        {"if 0 then 1 elseif 1 then 2 else 3", "int 2"},
        {"if 0 then 1 elseif 0 then 2 else 3", "int 3"},
        {"if 1 then 1 else (z = 1)", "int 1", "z", "SyntaxError: Unknown variable z"},
        {"if 1 then 1", "SyntaxError: Unexpected token"},
        {"!2", "int 0"},
        {"!0", "int 1"},
        {"!1.0", "SyntaxError: Invalid NOT operation"},
        {"true", "int 1"},
        {"false", "int 0"},
        // No short-circuit: both sides always run.
        {"1 || (z = 5)", "int 1", "z", "int 5"},
        {"0 && (z = 5)", "int 0", "z", "int 5"},
        {"2 || 1", "int 1"},
        {"1 && 2", "int 0"},
        {"1 && 1", "int 1"},
        {"text || 1", "int 1"},
        {"1.0 || 1", "SyntaxError: Invalid OR operation, float are not supported"},
        {"1 && half", "SyntaxError: Invalid AND operation, float are not supported"},
        // The language's own precedence.
        {"a * b + c", "int 14"},
        {"a + b * c", "int 20"},
        {"a * b / c", "int 0"},
        {"c - b - a", "int -1"},
        {"8 / 2 / 2", "int 2"},
        {"0 - 7 / 2", "int -3"},
        {"7 / 2", "int 3"},
        {"7 / 2.0", "float 3.5"},
        {"1 + 2.5", "float 3.5"},
        {"2.5 - 1", "float 1.5"},
        {"2 * 0.25", "float 0.5"},
        {"1.0 / 0", "float inf"},
        {"big + 1", "int -2147483648"},
        {"big * 2", "int -2"},
        {"small - 1", "int 2147483647"},
        {"i in 0..n-1", "SyntaxError: Invalid SUB operation"},
        {"i in 0..(n-1)", "for i in range 0..3"},
        {"!\"s\" == 1", "SyntaxError: Invalid NOT operation"},
        // Integer division that would trap.
        {"1 / 0", "SyntaxError: Invalid DIV operation"},
        {"small / m1", "SyntaxError: Invalid DIV operation"},
        {"text / 1", "SyntaxError: Invalid DIV operation"},
        // Types of operands.
        {"\"ab\" + \"cd\"", "string abcd"},
        {"\"ab\" + 1", "SyntaxError: Invalid ADD operation"},
        {"\"a\" - \"b\"", "SyntaxError: Invalid SUB operation"},
        {"text * 2", "SyntaxError: Invalid MUL operation"},
        {"1 == 1", "int 1"},
        {"1 == 2", "int 0"},
        {"half == 0.5", "int 1"},
        {"1 == 1.0", "SyntaxError: Invalid EQUAL operation"},
        {"\"a\" == \"a\"", "SyntaxError: Invalid EQUAL operation"},
        // Lexing.
        {"index", "SyntaxError: Unexpected token"},
        {"include", "int 7"},
        {"10..20", "range 10..20"},
        {"(0 - 1)..2", "range -1..2"},
        {"1.5..3", "SyntaxError: Invalid range"},
        {"a b", "int 2"},
        {"1 2 3", "int 1"},
        {"a;b", "int 2"},
        {"a != b", "int 2"},
        {"-1", "SyntaxError: Unexpected token"},
        {"0 - 1", "int -1"},
        {"count(\"abc", "SyntaxError: Unexpected token"},
        {"a < b", "SyntaxError: Unexpected character <"},
        {"a & b", "SyntaxError: Unexpected character &"},
        {"a | b", "SyntaxError: Unexpected character |"},
        {"1.2.3", "SyntaxError: Unexpected character ."},
        {"\xC3\xA9", "SyntaxError: Unexpected character \xC3"},
        {"99999999999", "out_of_range"},
        {"2147483647", "int 2147483647"},
        {"2147483648", "out_of_range"},
        {"1.", "float 1"},
        {"0.000001", "float 1e-06"},
        {"340282350000000000000000000000000000000000.0", "out_of_range"},
        {"(((a)))", "int 2"},
        {"(a", "SyntaxError: Unexpected token"},
        {"", "SyntaxError: Unexpected token"},
        // Variables and assignment.
        {"missing", "SyntaxError: Unknown variable missing"},
        {"nothing_here", "SyntaxError: Unsupported type"},
        {"count", "SyntaxError: Unsupported type"},
        {"x = 5", "void", "x", "int 5"},
        {"x = half", "void", "x", "float 0.5"},
        {"x = iv", "void", "x[1][0]", "int 104"},
        {"x = \"t\"", "SyntaxError: Invalid assign operation"},
        {"x = 0..2", "SyntaxError: Invalid assign operation"},
        {"x = (i in 0..2)", "SyntaxError: Invalid assign operation"},
        {"x = none()", "void", "x", "SyntaxError: Unsupported type"},
        {"a = b = c", "bad_variant_access"},
        {"1 = 2", "bad_variant_access"},
        {"o = opaque()", "void", "o", "SyntaxError: Unsupported type"},
        {"is_opaque(opaque())", "int 1"},
        {"o = opaque()", "void", "is_opaque(o)", "SyntaxError: Unsupported type"},
        // in.
        {"i in 5", "SyntaxError: Invalid IN operation"},
        {"i in iv", "for i in int view (2,4)"},
        {"i in bv", "for i in bool view (3)"},
        {"i in fv", "for i in float view (2)"},
        {"(1 in 0..2)", "bad_variant_access"},
        {"0..text", "SyntaxError: Invalid range"},
        // Views.
        {"iv[1][3]", "int 107"},
        {"iv[1]", "int view (4)"},
        {"x = iv[1]", "void", "x[0]", "int 104"},
        {"iv[2]", "RuntimeError: Index out of bounds"},
        {"iv[m1]", "RuntimeError: Index out of bounds"},
        {"iv[0][4]", "RuntimeError: Index out of bounds"},
        {"iv[1.0]", "bad_variant_access"},
        {"iv[(a - 1)]", "int view (4)"},
        {"iv[a+1]", "SyntaxError: Unexpected token"},
        {"bv[0]", "int 1"},
        {"bv[1]", "int 0"},
        {"fv[1]", "float 1.5"},
        {"v4[0][0][0][0]", "int 100"},
        {"v4[0][0][0]", "int view (1)"},
        {"v5[0][0][0][0][0]", "SyntaxError: We dont support array indexes bigger than 4"},
        {"v5[0][0][0][0]", "SyntaxError: We dont support array indexes bigger than 3"},
        {"iv[0][0][0]", "RuntimeError: Index out of bounds"},
        {"ev[0]", "RuntimeError: Index out of bounds"},
        {"a[0]", "SyntaxError: Invalid array access"},
        {"missing[0]", "SyntaxError: Unknown variable missing"},
        // Host functions.
        {"nofn(1)", "SyntaxError: Unsupported function call nofn"},
        {"a(1)", "SyntaxError: Unsupported function call a"},
        {"count()", "int 0"},
        {"count(a,)", "int 1"},
        {"count(a,,)", "SyntaxError: Unexpected token"},
        {"count(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20)", "int 20"},
        {"count(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21)", "void"},
        {"table_has_a()", "int 1"},
        {"add_two(1, 2)", "int 3"},
        {"add_two(1)", "SyntaxError: Invalid argument count"},
        {"add_two(1, missing)", "SyntaxError: Unknown variable missing"},
        {"none()", "void"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expression);
        // Rows assign to names such as x and z. A z left over from another row would hide that the
        // branch not taken in "if 1 then 1 else (z = 1)" really did not run.
        Fixture fixture;
        EXPECT_EQ(evaluate_text(fixture.processor, row.expression), row.expected);
        if (row.then != nullptr) {
            // An assignment itself prints only "void", so what it stored is checked by reading it
            // back here.
            EXPECT_EQ(evaluate_text(fixture.processor, row.then), row.thenExpected) << "then " << row.then;
        }
    }
}

// Checks the token list by itself. Keywords are split off the front of longer words, so "index"
// becomes In and "dex", which is why it is a syntax error as an expression; "include_path" stays
// whole. An unterminated string yields no token, and the list simply ends after the tokens before
// it.
TEST(VitrelExpression, LexerTable) {
    const std::pair<const char*, const char*> rows[] = {
        {"index", "In Identifier:dex"},
        {"iffy", "If Identifier:fy"},
        {"thence", "Then Identifier:ce"},
        {"truely", "True Identifier:ly"},
        {"falsely", "False Identifier:ly"},
        {"elsewhere", "Else Identifier:where"},
        {"elseif x", "ElseIf Identifier:x"},
        {"include_path", "Identifier:include_path"},
        {"iota _if x1", "Identifier:iota Identifier:_if Identifier:x1"},
        {"10..20", "Integer:10 Range Integer:20"},
        {"1.5 1.", "Float:1.5 Float:1."},
        {"\"a b\"x", "String:a b Identifier:x"},
        {"f(\"abc", "Identifier:f LeftParen"},
        {"a==b=c", "Identifier:a Equal Identifier:b Assign Identifier:c"},
        {"!&&||", "Not And Or"},
        {"([,])+-*/", "LeftParen LeftBracket Comma RightBracket RightParen Plus Minus Star Slash"},
        {" ;\t\n", ""},
    };
    // Indexed by the numeric value of TokenType, so the names must stay in the order of the enum;
    // an enumerator added in the middle would shift the ones after it.
    const char* names[] = {"Identifier", "Integer", "Float", "LeftParen", "RightParen", "LeftBracket", "RightBracket",
                           "Comma",      "Or",      "And",   "Equal",     "Assign",     "Not",         "Plus",
                           "Minus",      "Star",    "Slash", "In",        "String",     "If",          "Then",
                           "Else",       "ElseIf",  "Range", "True",      "False",      "End"};
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        const std::vector<Token> tokens = Lexer(text).tokenize();
        // Stops the test here, because back() on an empty vector is undefined.
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens.back().type, TokenType::End);
        std::string seen;
        // Leaves out the final End token, which was checked above, so a text of blanks and
        // semicolons is expected as an empty string.
        for (size_t i = 0; i + 1 < tokens.size(); i++) {
            const bool withText = tokens[i].type == TokenType::Identifier || tokens[i].type == TokenType::Integer ||
                                  tokens[i].type == TokenType::Float || tokens[i].type == TokenType::String;
            // Builds texts such as "Integer:10 Range Integer:20": a space before each token but
            // the first, and the source text only for kinds where it varies.
            seen += (i ? " " : "") + std::string(names[static_cast<int>(tokens[i].type)]) +
                    (withText ? ":" + tokens[i].text : "");
        }
        EXPECT_EQ(seen, expected);
    }
}

TEST(VitrelExpression, HostFunctionCallsAndOrder) {
    Fixture fixture;
    gCallLog.clear();
    // Index expressions run last to first; call arguments left to right.
    EXPECT_EQ(evaluate_text(fixture.processor, "iv[rec(1)][rec(2)]"), "int 106");
    // rec(2) ran before rec(1), yet each index still applies to its own dimension: element 1 * 4 +
    // 2 = 6 holds 106.
    EXPECT_EQ(gCallLog, "21");
    gCallLog.clear();
    EXPECT_EQ(evaluate_text(fixture.processor, "count(rec(1), rec(2), rec(3))"), "int 3");
    EXPECT_EQ(gCallLog, "123");
    // "||" calls its right side although the left is already true.
    gCallLog.clear();
    // The right side returns no value, and "||" accepts that and still gives 1 for the left.
    EXPECT_EQ(evaluate_text(fixture.processor, "1 || none()"), "int 1");
    EXPECT_EQ(gCallLog, "n");
    // Twenty-one arguments: the function is not called at all.
    gCallLog.clear();
    EXPECT_EQ(evaluate_text(fixture.processor, "none(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21)"), "void");
    // The result alone would not show this, since none() prints "void" when it is called as well;
    // the empty log does.
    EXPECT_EQ(gCallLog, "");
    // A failing argument frees the copies already made (LeakSanitizer watches).
    EXPECT_EQ(evaluate_text(fixture.processor, "count(1, 2, missing)"), "SyntaxError: Unknown variable missing");
}

// A null tree evaluates to int 0. An expression that fails halfway is not rolled back: the
// assignments made before the exception stay in the table.
TEST(VitrelExpression, NullTreeIsZeroAndFailuresKeepEarlierAssignments) {
    Fixture fixture;
    EXPECT_EQ(describe(fixture.processor.evaluate(nullptr)), "int 0");
    // Both assignments run because "||" evaluates each side, and the unknown name then ends the
    // evaluation.
    EXPECT_EQ(evaluate_text(fixture.processor, "(p = 1) || (q = 2) || missing"),
              "SyntaxError: Unknown variable missing");
    EXPECT_EQ(evaluate_text(fixture.processor, "p"), "int 1");
    EXPECT_EQ(evaluate_text(fixture.processor, "q"), "int 2");
}

// Calls at() directly from C++, without an expression. It takes exactly a row and a column and
// throws when either is outside the view or the view has another number of dimensions.
TEST(VitrelExpression, ViewAtNeedsTwoDimensionsInsideTheView) {
    std::array<int32_t, 8> ints{0, 1, 2, 3, 4, 5, 6, 7};
    const MTDArray<int32_t> grid(ints.data(), {2, 4});
    EXPECT_EQ(grid.at(1, 3), 7);
    // Writes through a const view: the const covers the view, not the ints it points to. Row 1,
    // column 0 is element 1 * 4 + 0 = 4.
    grid.at(1, 0) = 40;
    EXPECT_EQ(ints[4], 40);
    // Gives the exception as text, or the element's number if the access unexpectedly succeeds, so
    // a failed check shows what was read.
    const auto fails = [](const MTDArray<int32_t>& view, int32_t row, int32_t column) {
        return outcome([&] { return std::to_string(view.at(row, column)); });
    };
    EXPECT_EQ(fails(grid, 2, 0), "RuntimeError: Index out of bounds");
    EXPECT_EQ(fails(grid, 0, 4), "RuntimeError: Index out of bounds");
    // Without a check for negatives this would address four ints before the array.
    EXPECT_EQ(fails(grid, -1, 0), "RuntimeError: Index out of bounds");
    // The array does have a first element, but a view of one dimension has no row and column to
    // find it by.
    EXPECT_EQ(fails(MTDArray<int32_t>(ints.data(), {8}), 0, 0), "RuntimeError: Index out of bounds");
}

// Input of any depth has to end in a SyntaxError rather than exhaust the stack. Nesting and the
// number of chained operators are limited separately, and the cases lie on both sides of each
// limit.
TEST(VitrelExpression, DeepNestingIsAnErrorNotACrash) {
    Fixture fixture;
    EXPECT_EQ(evaluate_text(fixture.processor, std::string(100, '(') + "a" + std::string(100, ')')), "int 2");
    EXPECT_EQ(evaluate_text(fixture.processor, std::string(5000, '(') + "a" + std::string(5000, ')')),
              "SyntaxError: Expression nested too deeply");
    // Each "!" takes the next one as its operand, so a run of them nests just as parentheses do.
    EXPECT_EQ(evaluate_text(fixture.processor, std::string(5000, '!') + "a"),
              "SyntaxError: Expression nested too deeply");
    // A flat chain nests nothing: its operators have a bound of their own,
    // far above the nesting bound (its tree is as deep as it is long).
    const auto chain = [](int terms, const char* op) {
        // Joins `terms` copies of "a" with terms - 1 operators: chain(3, "+") is "a+a+a". As a is
        // 2, a sum comes to twice the number of terms.
        std::string text = "a";
        for (int i = 1; i < terms; i++) {
            text += op;
            text += "a";
        }
        return text;
    };
    EXPECT_EQ(evaluate_text(fixture.processor, chain(300, "+")), "int 600");
    // Grouped from the left, this is 2 - 299 * 2 = -596.
    EXPECT_EQ(evaluate_text(fixture.processor, chain(300, " - ")), "int -596");
    // 2,049 terms have 2,048 operators, the longest chain accepted; the case with 2,050 terms has
    // one operator more and is refused.
    EXPECT_EQ(evaluate_text(fixture.processor, chain(2049, "+")), "int 4098");
    // The first comparison, 2 == 2, gives 1; the next, 1 == 2, gives 0, and 0 == 2 stays 0 to the
    // end.
    EXPECT_EQ(evaluate_text(fixture.processor, chain(2049, "==")), "int 0");
    EXPECT_EQ(evaluate_text(fixture.processor, chain(2050, "+")), "SyntaxError: Expression too long");
    EXPECT_EQ(evaluate_text(fixture.processor, chain(5000, " + ")), "SyntaxError: Expression too long");
    // Parenthesised chains still count their nesting.
    EXPECT_EQ(evaluate_text(fixture.processor, "(" + chain(300, "+") + ") * (" + chain(300, "+") + ")"), "int 360000");
}
