/*
 * Checks the template Processor from the outside: a test loads template text, calls generate, and
 * compares the text it returns, or the failure that outcome turns into a string such as
 * "SyntaxError: Invalid vitrel file". Output, variables and counters live in the Processor and
 * outlast a call, so tables that generate build a new one for each row. Includes come from small
 * loader functions that return template text by name. The first half covers syntax, loops,
 * includes and reserved names; the second half drives include size, loop passes, output, tree
 * nodes, heap and evaluation steps to their bounds, then checks error lines and number formatting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "VitrelTestSupport.h"
#include "support/TempFolder.h"
#include "vitrel/Processor.h"

using namespace vitrel;
using vitrel::test::outcome;

namespace {

// An unknown name gives nullopt, which is a different failure from a name whose text is empty: the
// first is reported as a failed load, the second as "No data to process". "self" never ends on its
// own, so only the depth bound stops it, and "open if" leaves its block for the including template
// to close.
std::optional<std::string> load_include(const std::string& path) {
    static const std::map<std::string, std::string> files = {
        {"common", "@vitrel(type=include)\nfrom common @{a}\n"},
        {"nested", "@vitrel(type=include)\n@include(\"common\")\nnested\n"},
        {"bare", "no header\n"},
        {"empty", ""},
        {"header only", "@vitrel(type=include)"},
        {"self", "@vitrel(type=include)\n@include(\"self\")\n"},
        {"open if", "@vitrel(type=include)\n@if(one)\n"},
    };
    const auto it = files.find(path);
    if (it == files.end()) {
        return std::nullopt;
    }
    return it->second;
}

// A null result is legal and writes nothing: the row for `@{none()}` expects empty output, not a
// failure.
Value* return_nothing(VariableMap&, const HostArguments&) {
    return nullptr;
}
// Unlike a null result, this is a real value, but one with no text form, so writing it fails with
// "Unsupported type".
Value* make_null_opaque(VariableMap&, const HostArguments&) {
    return new Value(Opaque{nullptr});
}

// A template of `depth` if blocks, one inside the other, around one line.
std::string nested_ifs(int depth) {
    std::string text = "@vitrel(type=test)\n";
    for (int i = 0; i < depth; i++) {
        text += "@if(one)\n";
    }
    text += "x\n";
    // One end for each if, so that nesting depth is the only thing that can fail: 256 blocks still
    // give "x", 257 are refused.
    for (int i = 0; i < depth; i++) {
        text += "@end\n";
    }
    return text;
}

// The arrays are handed to the variables by pointer. They are declared before processor, so they
// are destroyed after it; keep that order.
struct ProcessorFixture {
    // All values differ, so a row shows which elements a loop reads: over the 2 by 4 shape given
    // below, it makes two passes and writes 100 and 101.
    std::array<int32_t, 8> ints{100, 101, 102, 103, 104, 105, 106, 107};
    std::array<bool, 3> bools{true, false, true};
    std::array<float, 2> floats{0.5f, 1.5f};
    Processor processor;

    // Passing false leaves include_loader unset, which the row expecting "Include loader not set"
    // depends on.
    explicit ProcessorFixture(bool loader = true) {
        VariableMap v;
        // The value 2 matters: the row `@if(a)` expects nothing to be written, so a condition that
        // yields 2 does not run its block, while one that yields 1 does.
        v["a"] = int32_t{2};
        v["b"] = int32_t{3};
        v["one"] = int32_t{1};
        v["zero"] = int32_t{0};
        v["text"] = std::string("hi");
        // Holds an include name, so that `@include(path)` shows the argument is evaluated as an
        // expression and need not be a literal.
        v["path"] = std::string("common");
        v["iv"] = MTDArray<int32_t>(ints.data(), {2, 4});
        v["bv"] = MTDArray<bool>(bools.data(), {3});
        v["fv"] = MTDArray<float>(floats.data(), {2});
        v["none"] = host_function<return_nothing>();
        v["opaque"] = host_function<make_null_opaque>();
        processor.set_variables(v);
        if (loader) {
            processor.include_loader = load_include;
        }
    }

    // Loading happens inside the callback too, so a failure in either call ends up in the returned
    // string.
    std::string generate(const std::string& text) {
        return outcome([&] {
            processor.load_template(text);
            return processor.generate();
        });
    }
};

} // namespace

// Each row is a whole template; "H" stands for the header line "@vitrel(type=test)\n".
TEST(VitrelProcessor, EdgeCaseTable) {
    struct Row {
        std::string text;
        std::string expected;
        bool loader = true;
    };
    const std::string H = "@vitrel(type=test)\n";
    // Two rules explain the less obvious rows. A one-line block ends with its line, but if that
    // line ends right after an output tag, the next line belongs to the block as well: `@for(i in
    // 0..2) @{i}` followed by C writes C twice, while a semicolon after the tag leaves C outside.
    // And the character straight after an output tag is plain text, even an at sign: `@{a}@{b}`
    // gives "2@{b}", while a space between the two gives "2 3".
    const Row rows[] = {
        // Header.
        {"@vitrel(type=test)", ""},
        {H, ""},
        {"", "RuntimeError: No data to process"},
        {"vitrel(type=test)\nx", "SyntaxError: Invalid vitrel file"},
        {"\n@vitrel(type=test)\nx", "SyntaxError: Invalid vitrel file"},
        {"@vitrel(name=a)\nx", "SyntaxError: Type not specified"},
        {"@vitrel( type=a)\nx", "SyntaxError: Type not specified"},
        {"@vitrel\nx", "SyntaxError: Type not specified"},
        {"@vitrel(name=a)(type=b)\nx", "SyntaxError: Type not specified"},
        {"@vitrel(type=fragment, name = a)\nx", "x\n"},
        {"@vitrel() (type=a)\nx", "x\n"},
        {"@vitrel(type)\nx", "x\n"},
        {"@vitrel(version=2,type==)\nx", "x\n"},
        {"@vitrelish(type=a)\nx", "x\n"},
        // Blocks and one-line blocks.
        {H + "@if(one)\na\n@end", "a\n"},
        {H + "@if(a)\na\n@end", ""},
        {H + "@if(1.0)\na\n@end", ""},
        {H + "@if(one) a = 1;\nb", "a = 1;\nb\n"},
        {H + "@if(zero) a = 1;\nb", "b\n"},
        {H + "@if(zero) a = 1;\n@end", "SyntaxError: Unmatched end at \n"},
        {H + "@if(zero) a = @{b}\nc\nd", "d\n"},
        {H + "@if(one) a = @{b}\nc\nd", "a = 3\nc\nd\n"},
        {H + "@if(one) a @end\nb", "a\nb\n"},
        {H + "@if(zero) a @end\nb", "b\n"},
        {H + "@if(zero)\nA\n@elseif(one)\nB\n@else\nC\n@end\nD", "B\nD\n"},
        {H + "@if(zero)\nA\n@elseif(zero)\nB\n@else\nC\n@end\nD", "C\nD\n"},
        {H + "@if(zero)\nA\n@elseif(zero)\nB\n@end\nD", "D\n"},
        {H + "@if(zero)\nA\n@else\nB\n@else\nC\n@end", "SyntaxError: Else without if"},
        {H + "@if(zero) A\n@else B\nC", "B\nC\n"},
        {H + "@if(one) A\n@else B\nC", "A\nC\n"},
        // An else finds the block that is current first: here the outer if.
        {H + "@if(one)\n@if(zero) A\n@else B\n@end\nC", "SyntaxError: Unmatched end at \nC\n"},
        {H + "@for(i in 0..2) @{i}\nC", "0\nC\n1\nC\n"},
        {H + "@for(i in 0..2) @{i};\nC", "0;\n1;\nC\n"},
        {H + "@else\nx", "SyntaxError: Else without if"},
        {H + "@elseif(one)\nx", "SyntaxError: Else without if"},
        {H + "a\n@end\nb", "SyntaxError: Unmatched end at \nb\n"},
        {H + "@if(one)\nx", "SyntaxError: Unterminated block"},
        {H + "@{a", "SyntaxError: Unterminated accolade"},
        {H + "@if(a\n@end", "SyntaxError: Unterminated parenthesis"},
        {H + "@if x\n@end", "SyntaxError: Unexpected token"},
        {H + "@if((one))\na\n@end", "a\n"},
        {nested_ifs(256), "x\n"},
        {nested_ifs(257), "SyntaxError: Blocks nested too deeply"},
        // Tags and the character after them.
        {H + "@{a}@{b}", "2@{b}\n"},
        {H + "@{a} @{b}", "2 3\n"},
        {H + "@@if", "@if\n"},
        {H + "@ifx\nfoo", "foo\n"},
        {H + "a@b c", "a c\n"},
        {H + "@1", "1\n"},
        {H + "@{ (a) }", "2\n"},
        {H + "@{x = 5}\n@{x}", "5\n"},
        {H + "@{1.5}", "1.5\n"},
        {H + "@{2.0}", "2\n"},
        {H + "@{1000000.0}", "1e+06\n"},
        {H + "@{0.1 + 0.2}", "0.3\n"},
        {H + "@{0 - 7}", "-7\n"},
        {H + "@{text}", "hi\n"},
        {H + "@{none()}", ""},
        {H + "@{0..2}", "SyntaxError: Unsupported type"},
        {H + "@{i in 0..2}", "SyntaxError: Unsupported type"},
        {H + "@{iv}", "SyntaxError: Unsupported type"},
        {H + "@{opaque()}", "SyntaxError: Unsupported type"},
        {H + "@{missing}", "SyntaxError: Unknown variable missing"},
        // Loops.
        {H + "@for(i in 0..3)\n@{i}\n@end", "0\n1\n2\n"},
        {H + "@for(i in 0..3)\n@end\n@{i}", "SyntaxError: Unknown variable i"},
        {H + "@for(a in 0..1)\n@end\n@{a}", "SyntaxError: Unknown variable a"},
        {H + "@for(i in 3..0)\nx\n@end", ""},
        {H + "@for(i in 0..(0 - 1))\nx\n@end", ""},
        {H + "@for(i in (0 - 2)..1)\nx\n@end", ""},
        {H + "@for(i in (0 - 3)..(0 - 1))\n@{i}\n@end", "-3\n-2\n"},
        {H + "@for(i in bv)\n@{i}\n@end", "1\n0\n1\n"},
        {H + "@for(i in iv)\n@{i}\n@end", "100\n101\n"},
        {H + "@for(i in fv)\n@{i}\n@end", "0.5\n1.5\n"},
        {H + "@for(i in 0..2)\n@{i = 9}\n@{i}\n@end", "9\n9\n"},
        {H + "@for(i in 0..2)\n@for(j in 0..2)\n@{i}@{j}\n@end\n@end", "0@{j}\n0@{j}\n1@{j}\n1@{j}\n"},
        {H + "@for(i in 0..2)\n@for(j in 0..2)\n@{i} @{j}\n@end\n@end", "0 0\n0 1\n1 0\n1 1\n"},
        {H + "@for(a)\n@end", "bad_variant_access"},
        // Trimming.
        {H + "   a  \n\t\tb\n     \n\r\n", "a\nb\n"},
        // Includes.
        {H + "@include(\"common\")\nafter", "from common 2\nafter\n"},
        {H + "@include(path)", "from common 2\n"},
        {H + "@include(\"nested\")", "from common 2\nnested\n"},
        {H + "@include(\"header only\")x", "x\n"},
        {H + "@include(\"open if\")\nx\n@end", "x\n"},
        {H + "@if(zero)\n@include(\"missing\")\n@end", "SyntaxError: Failed to load include frommissing"},
        {H + "@include(\"bare\")", "SyntaxError: Invalid vitrel file"},
        {H + "@include(\"empty\")", "RuntimeError: No data to process"},
        {H + "@include(\"self\")", "SyntaxError: Include nested too deeply: self"},
        {H + "@include(1)", "bad_variant_access"},
        {H + "@include(\"common\")", "RuntimeError: Include loader not set", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A new fixture for each row: a row such as `@{x = 5}` changes the variable table, and
        // generate adds to output left by an earlier call.
        ProcessorFixture fixture(row.loader);
        EXPECT_EQ(fixture.generate(row.text), row.expected);
    }
}

TEST(VitrelProcessor, StripHeaderKeepsTheBodyLines) {
    // The blank line between header and body is dropped, the one inside the body stays, and a last
    // line without a newline gains one. A carriage return that ends a body line is kept.
    const std::pair<std::string, std::string> rows[] = {
        {"@vitrel(type=a)\n\nA\n\nB", "A\n\nB\n"},
        {"@vitrel(type=a)\nA\n", "A\n"},
        {"@vitrel(type=a)\r\nA\r\n", "A\r\n"},
        {"@vitrel(type=a)\n\n", ""},
    };
    for (const auto& [text, body] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Processor::strip_header(text), body);
    }
}

TEST(VitrelProcessor, ReservedKeysAreRefusedAndTheTableIsKept) {
    Processor processor;
    // This single entry is the state that each refused call below has to leave as it was.
    processor.set_variables({{"a", int32_t{1}}});
    const std::pair<const char*, const char*> rows[] = {
        {"@if", "SyntaxError: Reserved keyword if"},         {"@else", "SyntaxError: Reserved keyword else"},
        {"@elseif", "SyntaxError: Reserved keyword elseif"}, {"@for", "SyntaxError: Reserved keyword for"},
        {"@end", "SyntaxError: Reserved keyword end"},       {"@vitrel", "SyntaxError: Reserved keyword vitrel"},
    };
    for (const auto& [key, error] : rows) {
        SCOPED_TRACE(key);
        EXPECT_EQ(outcome([&] {
                      // The reserved key travels with an ordinary one, so a table that took b in
                      // before the refusal would show as a second entry in the size check.
                      processor.set_variables({{"b", int32_t{2}}, {key, int32_t{0}}});
                      // Reached only if nothing is thrown, so a key that is wrongly let through
                      // shows up as "accepted" in the mismatch.
                      return std::string("accepted");
                  }),
                  error);
        EXPECT_EQ(processor.variables.size(), 1u);
    }
    // The first reserved key in the order above is the one reported.
    EXPECT_EQ(outcome([&] {
                  // "@end" comes before "@for" both as written and in sorted order, so reporting
                  // "for" shows that the check follows its own keyword order and not that of the
                  // map.
                  processor.set_variables({{"@end", int32_t{0}}, {"@for", int32_t{0}}});
                  return std::string("accepted");
              }),
              "SyntaxError: Reserved keyword for");
}

TEST(VitrelProcessor, OutputBufferAndTableOutliveGenerate) {
    Processor processor;
    EXPECT_EQ(processor.generate(), "") << "no template loaded";
    processor.load_template("@vitrel(type=a)\n@{x = 4}first @{x}\n");
    EXPECT_EQ(processor.generate(), "first 4\n");
    ASSERT_TRUE(processor.variables.contains("x")) << "assigned variables stay";
    processor.load_template("@vitrel(type=a)\nsecond\n");
    EXPECT_EQ(processor.generate(), "first 4\nsecond\n") << "the buffer is never cleared";

    // A failure leaves what ran so far in the buffer and the table.
    Processor failing;
    failing.load_template("@vitrel(type=a)\nbefore\n@{y = 1}\n@{missing}\nafter\n");
    EXPECT_EQ(outcome([&] { return failing.generate(); }), "SyntaxError: Unknown variable missing");
    // The buffer holds untrimmed text. The assignment writes nothing, but the newline after its
    // tag remains as the second one here; the text that generate returns would have dropped that
    // empty line.
    EXPECT_EQ(failing.output, "before\n\n");
    EXPECT_TRUE(failing.variables.contains("y"));
}

namespace {

// "level/N" includes "level/N+1" twice, down to level 20, whose body is 1 KiB:
// a million kibibytes if nothing stopped it.
std::optional<std::string> load_doubling(const std::string& path) {
    // Skips the six characters of "level/". The rest must start with a number, or std::stoi
    // throws.
    const int level = std::stoi(path.substr(6));
    if (level == 20) {
        // 1,023 characters and a newline make the body exactly 1,024 bytes.
        return "@vitrel(type=leaf)\n" + std::string(1023, 'x') + "\n";
    }
    const std::string next = "@include(\"level/" + std::to_string(level + 1) + "\")\n";
    return "@vitrel(type=node)\n" + next + next;
}

} // namespace

// With two includes per level there would be 2^20, or 1,048,576, leaves. Level 20 is only 21
// includes deep, within the 32 that the chain test below accepts, so it is the size limit and not
// the depth limit that has to stop this.
TEST(VitrelProcessor, IncludesThatDoubleStopAtASizeLimit) {
    Processor processor;
    processor.include_loader = load_doubling;
    // Loading stands outside outcome: the failure is expected from generate, and an exception
    // thrown here would fail the test.
    processor.load_template("@vitrel(type=a)\n@include(\"level/0\")\n");
    EXPECT_EQ(outcome([&] { return processor.generate(); }), "SyntaxError: Included text too large: level/20");
}

namespace {

// "mib" is a mebibyte of text lines; "chain/N" includes "chain/N+1", down to 40.
std::optional<std::string> load_large(const std::string& path) {
    if (path == "mib") {
        std::string lines;
        // 16,384 lines of 64 bytes, newline included, are 1,048,576 bytes.
        for (int i = 0; i < 16 * 1024; i++) {
            lines += std::string(63, 'y') + "\n";
        }
        return "@vitrel(type=include)\n" + lines;
    }
    const int level = std::stoi(path.substr(6));
    return "@vitrel(type=include)\n" +
           (level < 40 ? "@include(\"chain/" + std::to_string(level + 1) + "\")\n" : std::string("end\n"));
}

} // namespace

TEST(VitrelProcessor, IncludeBoundsHoldPerChainAndForTheWholeText) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected; // the outcome, or the number of output lines
    };
    // "chain/39" includes "chain/40", which writes one line, so a hundred of them give 100 lines.
    // A depth counter that was not lowered after each include would pass 32 long before the end.
    std::string sequential;
    for (int i = 0; i < 100; i++) {
        sequential += "@include(\"chain/39\")\n";
    }
    std::string mebibytes;
    for (int i = 0; i < 15; i++) {
        mebibytes += "@include(\"mib\")\n";
    }
    // The chain rows count from their first link to "chain/40": starting at 9 makes 32 includes,
    // starting at 8 makes 33, and the failure names the last one, the link that goes over. For the
    // large include, 15 copies of 16,384 lines are 245,760 lines.
    const Case cases[] = {
        // A hundred includes one after another, each two deep, and fifteen
        // mebibytes of includes: neither adds up to a depth or a bound.
        {"sequential includes", sequential, "100 lines"},
        {"15 MiB of includes", mebibytes, std::to_string(15 * 16 * 1024) + " lines"},
        {"17 MiB of includes", mebibytes + "@include(\"mib\")\n@include(\"mib\")\n",
         "SyntaxError: Included text too large: mib"},
        {"a chain 32 deep", "@include(\"chain/9\")\n", "1 lines"},
        {"a chain 33 deep", "@include(\"chain/8\")\n", "SyntaxError: Include nested too deeply: chain/40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Processor processor;
        processor.include_loader = load_large;
        processor.load_template("@vitrel(type=a)\n" + c.body);
        EXPECT_EQ(outcome([&] {
                      const std::string out = processor.generate();
                      // Compares a line count, so that a mismatch does not print mebibytes of
                      // text.
                      return std::to_string(std::count(out.begin(), out.end(), '\n')) + " lines";
                  }),
                  c.expected);
    }
}

TEST(VitrelProcessor, LoopPassesAndOutputAreBoundedInEveryBuild) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    // Passes are added up over all loops of a generate, not per loop. Over the view, the outer
    // loop alone makes exactly the million passes that are allowed, so the inner passes are what
    // exceeds the bound. In the output row, 16 MiB is reached after 524,288 passes of 32 bytes,
    // well before the loop's 600,000.
    const Case cases[] = {
        {"a million passes", "@for(i in 0..1000000)\n@end\nx\n", "x\n"},
        {"one pass more", "@for(i in 0..1000001)\n@end\n", "RuntimeError: Too many loop passes"},
        {"two billion passes", "@for(i in 0..2000000000)\nline @{i}\n@end\n", "RuntimeError: Too many loop passes"},
        {"nested loops of 10,000", "@for(i in 0..10000)\n@for(j in 0..10000)\n@end\n@end\n",
         "RuntimeError: Too many loop passes"},
        {"passes over a view", "@for(i in 0..1000000)\n@for(v in bv)\n@end\n@end\n",
         "RuntimeError: Too many loop passes"},
        // 600,000 passes of 32 bytes each: more than 16 MiB before the pass bound.
        {"output", "@for(i in 0..600000)\n" + std::string(31, 'z') + "\n@end\n", "RuntimeError: Output too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessorFixture fixture;
        fixture.processor.load_template("@vitrel(type=a)\n" + c.body);
        EXPECT_EQ(outcome([&] { return fixture.processor.generate(); }), c.expected);
    }
}

// The parsed tree is bounded in nodes (expression tokens counted), however
// the template reaches them: its own tags, tags in includes, one expression.
namespace {

// "tags" holds 1,024 output tags: 3,072 nodes with the text after each.
std::optional<std::string> load_tags(const std::string& path) {
    std::string tags;
    for (int i = 0; i < 1024; i++) {
        tags += "@{a} ";
    }
    return path == "tags" ? std::optional<std::string>("@vitrel(type=include)\n" + tags) : std::nullopt;
}

std::string repeated(const std::string& piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; i++) {
        text += piece;
    }
    return text;
}

} // namespace

// The default bound, by a tag count just under and just over it; the other
// ways to grow a tree (includes, long expressions) against a bound a tenth of
// it, which a host may set and which parses ten times faster.
TEST(VitrelProcessor, TheParsedTreeIsBoundedInNodes) {
    const std::string tooLarge = "SyntaxError: Template too large: more than 1000000 nodes";
    const std::string tooLargeForATenth = "SyntaxError: Template too large: more than 100000 nodes";
    struct Case {
        const char* name;
        size_t bound;
        std::string body;
        std::string expected; // the outcome, or the size of the output
    };
    // At three nodes a tag, 300,000 tags are 900,000 nodes and 333,334 are 1,000,002. Each tag
    // writes "2 ", two bytes; trimming swaps the last space for a newline, so the size stays
    // 600,000. Thirty includes of 3,072 nodes make 92,160, and 33 make 101,376. In the long calls,
    // the name and two parentheses are three tokens and each argument adds two, the zero and its
    // comma: 3 + 2 * 49,990 = 99,983.
    const Case cases[] = {
        {"300,000 tags", kMaxTreeNodes, repeated("@{a} ", 300000), "600000 bytes"},
        {"333,334 tags", kMaxTreeNodes, repeated("@{a} ", 333334), tooLarge},
        {"30 includes of 1,024 tags", kMaxTreeNodes / 10, repeated("@include(\"tags\")", 30), "61440 bytes"},
        {"33 includes of 1,024 tags", kMaxTreeNodes / 10, repeated("@include(\"tags\")", 33), tooLargeForATenth},
        // A call of 49,990 arguments: 99,983 tokens, and a call of 50,000.
        {"an expression of 99,983 tokens", kMaxTreeNodes / 10, "@{f(" + repeated("0,", 49990) + ")}", "0 bytes"},
        {"an expression of 100,003 tokens", kMaxTreeNodes / 10, "@{f(" + repeated("0,", 50000) + ")}",
         tooLargeForATenth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Processor processor;
        processor.max_tree_nodes = c.bound;
        processor.set_variables({{"a", int32_t{2}}, {"f", host_function<return_nothing>()}});
        processor.include_loader = load_tags;
        processor.load_template("@vitrel(type=a)\n" + c.body);
        EXPECT_EQ(outcome([&] { return std::to_string(processor.generate().size()) + " bytes"; }), c.expected);
    }
}

// What a generate holds, measured through the address sanitizer's heap
// counters (builds without it skip the test).
#if defined(__SANITIZE_ADDRESS__)
extern "C" {
// Declared by hand with C linkage, so that the names match the functions in the sanitizer runtime.
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t), void (*)(const volatile void*));
size_t __sanitizer_get_current_allocated_bytes();
}

namespace {

// The hooks stay installed after a measurement, so this flag decides whether they record. Both
// variables are atomic because an allocation on any thread can reach the hook.
std::atomic<bool> gMeasuring{false};
std::atomic<size_t> gPeakHeap{0};

// Runs inside the allocator's own call, so it must not allocate: that would enter the hook again.
void note_allocation(const volatile void*, size_t) {
    if (gMeasuring.load(std::memory_order_relaxed)) {
        const size_t now = __sanitizer_get_current_allocated_bytes();
        size_t peak = gPeakHeap.load(std::memory_order_relaxed);
        // A failed exchange reloads peak with the value stored meanwhile, so the empty loop ends
        // either when this value is stored or when another thread has recorded one at least as
        // high.
        while (now > peak && !gPeakHeap.compare_exchange_weak(peak, now)) {
        }
    }
}
// Freeing cannot raise the peak, so there is nothing to record; the install call takes a pair of
// hooks.
void note_free(const volatile void*) {}

// The most heap bytes in use while `run` runs, above what was in use before.
template <typename F> std::optional<size_t> peak_heap_growth(F run) {
    // Being static, this installs the hooks on the first call only. The static belongs to one
    // instantiation, though, so a second call site with its own lambda type would install them
    // again.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(note_allocation, note_free) != 0;
    if (!installed) {
        return std::nullopt;
    }
    const size_t before = __sanitizer_get_current_allocated_bytes();
    // Starting from the current use and only ever rising, the peak cannot fall below before, so
    // the unsigned subtraction at the end cannot wrap.
    gPeakHeap = before;
    gMeasuring = true;
    run();
    gMeasuring = false;
    return gPeakHeap.load() - before;
}

} // namespace
#else
// The callable is not run here, so whatever it should have filled in stays empty; the caller has
// to allow for that.
template <typename F> std::optional<size_t> peak_heap_growth(F) {
    return std::nullopt;
}
#endif

// A generate holds its output and the trimmed copy it returns, and nothing per
// line: four mebibytes of short lines (the output bound allows 16) hold well
// under four times their bytes, whatever the lines hold.
TEST(VitrelProcessor, GenerateHoldsNoMoreThanItsOutputPerLine) {
    constexpr size_t kOutputBytes = size_t{4} << 20;
    // Each line, and what is left of it trimmed.
    const std::pair<std::string, std::string> lines[] = {
        {"", ""}, {" ", ""}, {"x", "x\n"}, {"\t \r", ""}, {" ab ", "ab\n"},
    };
    for (const auto& [line, trimmed] : lines) {
        SCOPED_TRACE("line \"" + line + "\"");
        std::string block;
        for (int i = 0; i < 1024; i++) {
            block += line + "\n";
        }
        // Rounds down to whole blocks. An empty line gives blocks of 1,024 bytes and 4,096 passes;
        // " ab " gives 5,120 bytes and 819 passes, 4,193,280 bytes in all. That is why the check
        // on the output size below allows one block less than the target.
        const size_t passes = kOutputBytes / block.size();
        Processor processor;
        processor.load_template("@vitrel(type=a)\n@for(i in 0.." + std::to_string(passes) + ")\n" + block + "@end\n");
        std::string result;
        // The result is assigned inside the callback, so the returned copy is alive while the peak
        // is taken.
        const std::optional<size_t> peak = peak_heap_growth([&] { result = processor.generate(); });
        EXPECT_EQ(result.size(), trimmed.size() * 1024 * passes);
        EXPECT_EQ(result.substr(0, trimmed.size()), trimmed);
        if (!peak) {
            GTEST_SKIP() << "heap use is measured under the address sanitizer only";
        }
        EXPECT_GE(processor.output.size(), kOutputBytes - block.size());
        // Measured against the untrimmed buffer, because the returned text is empty for some rows.
        EXPECT_LT(*peak, 4 * processor.output.size());
    }
}

// Work is bounded in steps, whatever shape it takes: here with the bound
// lowered to 200,000 steps so that each variant, a few times past it, runs
// to its end in a moment when nothing counts.
namespace {

// The loader gets only a path, so the text for "work" is passed through this global, which has to
// be set before each generate.
std::string gWorkInclude;
std::optional<std::string> load_work(const std::string& path) {
    if (path == "work") {
        return "@vitrel(type=include)\n" + gWorkInclude;
    }
    return load_include(path);
}

} // namespace

TEST(VitrelProcessor, EvaluationWorkIsBoundedInSteps) {
    constexpr size_t kBound = 200'000;
    // Joins the term with plus signs: sum("a", 3) is "a + a + a". There is always at least one
    // term.
    const auto sum = [](const char* term, int terms) {
        std::string text = term;
        for (int i = 1; i < terms; i++) {
            text += std::string(" + ") + term;
        }
        return text;
    };
    // Expressions of 2,000 operands write nothing and pass no loop bound.
    const std::string longSum = sum("a", 2000);
    struct Case {
        const char* name;
        std::string body;
        std::string include;
    };
    // A sum of 2,000 operands has 3,999 nodes, so 100 passes cost about 400,000 steps, twice the
    // bound. One of the three includes in a row costs about 100,000 and would pass alone, so the
    // count has to carry over from one to the next. A 64 KiB text costs 1,024 steps. Joining 1,500
    // texts has just 2,999 nodes, or 59,980 in 20 passes; only the bytes of the growing text take
    // that row past the bound.
    const Case cases[] = {
        {"long expressions", "@for(i in 0..100)\n@{x = " + longSum + "}\n@end\n", ""},
        {"long conditions", "@for(i in 0..100)\n@if(" + longSum + " == 1)\nnever\n@end\n@end\n", ""},
        {"nested loops", "@for(i in 0..300)\n@for(j in 0..300)\n@if(i == j)\n@end\n@end\n@end\n", ""},
        {"a loop over an include", "@for(i in 0..30)\n@include(\"work\")\n@end\n",
         "@{x = " + longSum + "}\n@{y = " + longSum + "}\n@{z = " + longSum + "}\n"},
        {"includes one after another", "@include(\"work\")\n@include(\"work\")\n@include(\"work\")\n",
         "@for(i in 0..25)\n@{x = " + longSum + "}\n@end\n"},
        // 1,000 texts of 64 KiB made and dropped by a condition: a step per 64 bytes.
        {"long texts", "@for(i in 0..1000)\n@if(text + \"" + std::string(65536, 'q') + "\")\n@end\n@end\n", ""},
        {"text joined in one expression", "@for(i in 0..20)\n@if(" + sum("text", 1500) + ")\n@end\n@end\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gWorkInclude = c.include;
        ProcessorFixture fixture;
        fixture.processor.include_loader = load_work;
        fixture.processor.max_evaluation_steps = kBound;
        fixture.processor.load_template("@vitrel(type=a)\n" + c.body);
        EXPECT_EQ(outcome([&] { return fixture.processor.generate(); }), "RuntimeError: Too many evaluation steps");
        // Stopped at the step past the bound (a text's bytes come as one step).
        EXPECT_GT(fixture.processor.evaluation_steps(), kBound);
        // The margin has to hold the largest single charge, the 1,024 or so steps of one 64 KiB
        // text.
        EXPECT_LT(fixture.processor.evaluation_steps(), kBound + 5000);
    }

    // The bound is exact: a template runs in as many steps as it takes, and
    // fails with one fewer.
    const std::string text = "@vitrel(type=a)\n@for(i in 0..3)\n@{" + sum("i", 50) + "}\n@end\n";
    // Runs under the default bound first to learn the exact cost, which the loop below then uses
    // as its bound.
    ProcessorFixture measured;
    measured.processor.load_template(text);
    const std::string expected = outcome([&] { return measured.processor.generate(); });
    ASSERT_EQ(expected, "0\n50\n100\n");
    const size_t steps = measured.processor.evaluation_steps();
    // Fifty operands and 49 plus signs are 99 nodes a pass, and there are three passes; the loop
    // itself adds to that.
    EXPECT_GT(steps, 3u * 99u) << "every node of every pass counts";
    // The bound is inclusive: exactly steps must succeed with the same text, and one fewer must
    // fail.
    for (const size_t bound : {steps, steps - 1}) {
        ProcessorFixture fixture;
        fixture.processor.max_evaluation_steps = bound;
        fixture.processor.load_template(text);
        EXPECT_EQ(outcome([&] { return fixture.processor.generate(); }),
                  bound == steps ? expected : "RuntimeError: Too many evaluation steps");
    }
}

TEST(VitrelProcessor, AFailureWhileParsingNamesItsLine) {
    struct Case {
        std::string text;
        std::string expected;
        size_t line;
    };
    const Case cases[] = {
        {"@vitrel(type=a)\nx\n@{1 +}\n", "SyntaxError: Unexpected token", 3},
        // The empty line after the header counts too.
        {"@vitrel(type=a)\n\nx\ny\n@if(one\n", "SyntaxError: Unterminated parenthesis", 5},
        {"@vitrel(type=a)\nx\n@if(one)\ny\n", "SyntaxError: Unterminated block", 4},
        {"@vitrel(type=a)\nx\n@end\n", "SyntaxError: Unmatched end at \n", 3},
        // A failure inside an include is at its include directive.
        {"@vitrel(type=a)\nx\n@include(\"nested\")@{1 +}\n", "SyntaxError: Unexpected token", 3},
        {"@vitrel(type=a)\nx\ny\n@include(\"bare\")\nz\n", "SyntaxError: Invalid vitrel file", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ProcessorFixture fixture;
        fixture.processor.load_template(c.text);
        EXPECT_EQ(outcome([&] { return fixture.processor.generate(); }), c.expected);
        EXPECT_EQ(fixture.processor.error_line, c.line);
    }
    // Failures while running have no line.
    ProcessorFixture fixture;
    fixture.processor.load_template("@vitrel(type=a)\n@{unknown}\n");
    EXPECT_EQ(outcome([&] { return fixture.processor.generate(); }), "SyntaxError: Unknown variable unknown");
    // Since lines start at 1, zero cannot be mistaken for a real one.
    EXPECT_EQ(fixture.processor.error_line, 0u);
}

// Numbers are read and written the same way whatever the process locale. The
// test builds a locale of its own whose decimal point is a comma.
TEST(VitrelProcessor, NumbersIgnoreTheProcessLocale) {
    const TempFolder folder("vitrel-locale");
    const std::string& base = folder.Path();
    std::ofstream(base + "/comma")
        << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n";
    // The -c option makes localedef write the locale even if it has warnings, which a definition
    // with a single category may well cause.
    const std::string command =
        "localedef -c -i " + base + "/comma -f ANSI_X3.4-1968 " + base + "/comma.ascii >/dev/null 2>&1";
    const int built = std::system(command.c_str());
    // Has to be set before the setlocale call below, which looks the new locale up in this folder.
    setenv("LOCPATH", base.c_str(), 1);
    // Copied into a string because later setlocale calls may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const bool switched = std::setlocale(LC_NUMERIC, "comma.ascii") != nullptr;
    char printed[16];
    // A control, taken while the locale is switched: if snprintf did not write a comma here, the
    // Processor's points would prove nothing.
    std::snprintf(printed, sizeof printed, "%g", 1.5);

    std::string generated;
    if (switched) {
        Processor processor;
        processor.load_template("@vitrel(type=a)\n@{1.5 + 1} @{0.25}\n");
        // outcome turns a failure into text, so the next line still restores the locale for the
        // tests that follow.
        generated = outcome([&] { return processor.generate(); });
        std::setlocale(LC_NUMERIC, saved.c_str());
    }
    // The environment and the locale are put back before the skip and the checks, since a skip
    // leaves the test at once.
    unsetenv("LOCPATH");
    if (!switched) {
        GTEST_SKIP() << "localedef could not build a test locale (exit " << built << ")";
    }
    EXPECT_STREQ(printed, "1,5") << "the test locale is in effect";
    EXPECT_EQ(generated, "2.5 0.25\n");
}
