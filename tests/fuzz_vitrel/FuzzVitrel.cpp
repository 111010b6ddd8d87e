// Fuzz target for the template language: expressions and template bodies
// against a fixed table of host variables, views and functions, with an
// include loader that serves a few fixed texts (one includes itself). Only the
// language's documented failures may escape: SyntaxError, RuntimeError, a
// wrong alternative (std::bad_variant_access) and a number literal out of
// range (std::out_of_range). Anything else aborts.

#include "fuzz_harness/FuzzTarget.h"

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <variant>

#include "vitrel/Errors.h"
#include "vitrel/Lexer.h"
#include "vitrel/Parser.h"
#include "vitrel/Processor.h"

namespace {

using namespace vitrel;

std::array<int32_t, 8> gInts{0, 1, 2, 3, 4, 5, 6, 7};
std::array<bool, 3> gBools{true, false, true};
std::array<float, 4> gFloats{0.5f, 1.5f, -2.0f, 1e30f};
int gOpaqueTarget = 0;

Value* count(VariableMap&, const HostArguments& arguments) {
    return new Value(static_cast<int32_t>(argument_count(arguments)));
}
Value* add_two(VariableMap&, const HostArguments& arguments) {
    if (argument_count(arguments) < 2) {
        throw SyntaxError("Invalid argument count");
    }
    return new Value(std::get<int32_t>(*arguments[0]) + std::get<int32_t>(*arguments[1]));
}
Value* opaque(VariableMap&, const HostArguments&) {
    return new Value(Opaque{&gOpaqueTarget});
}
Value* none(VariableMap&, const HostArguments&) {
    return nullptr;
}
Value* get_count(VariableMap&, const HostArguments&) {
    return new Value(host_function<count>());
}
// Echoes its first argument, whatever its alternative.
Value* echo(VariableMap&, const HostArguments& arguments) {
    return arguments[0] != nullptr ? new Value(*arguments[0]) : nullptr;
}
// Removes a variable from the table while the evaluator is running.
Value* forget(VariableMap& table, const HostArguments& arguments) {
    if (argument_count(arguments) != 1) {
        throw SyntaxError("Invalid argument count");
    }
    table.erase(std::get<std::string>(*arguments[0]));
    return nullptr;
}

const VariableMap& table() {
    static const VariableMap variables = [] {
        VariableMap v;
        v["a"] = int32_t{2};
        v["b"] = int32_t{3};
        v["one"] = int32_t{1};
        v["zero"] = int32_t{0};
        v["big"] = int32_t{2147483647};
        v["half"] = 0.5f;
        v["text"] = std::string("hi");
        v["path"] = std::string("a");
        v["iv"] = MTDArray<int32_t>(gInts.data(), {2, 4});
        v["line"] = MTDArray<int32_t>(gInts.data(), {8});
        v["cube"] = MTDArray<int32_t>(gInts.data(), {2, 2, 2});
        v["deep"] = MTDArray<int32_t>(gInts.data(), {1, 1, 1, 1, 1});
        v["flat"] = MTDArray<int32_t>(gInts.data(), {});
        v["bv"] = MTDArray<bool>(gBools.data(), {3});
        v["fv"] = MTDArray<float>(gFloats.data(), {2, 2});
        v["count"] = host_function<count>();
        v["add_two"] = host_function<add_two>();
        v["opaque"] = host_function<opaque>();
        v["none"] = host_function<none>();
        v["get_count"] = host_function<get_count>();
        v["echo"] = host_function<echo>();
        v["forget"] = host_function<forget>();
        return v;
    }();
    return variables;
}

std::optional<std::string> load_include(const std::string& path) {
    static const std::map<std::string, std::string> files = {
        {"a", "@vitrel(type=include)\nfrom a @{a}\n"},
        {"self", "@vitrel(type=include)\n@include(\"self\")\n"},
        {"twice", "@vitrel(type=include)\n@include(\"twice\")@include(\"twice\")\n"},
        {"open", "@vitrel(type=include)\n@if(one)\n"},
        {"close", "@vitrel(type=include)\n@end\n"},
        {"bare", "no header\n"},
        {"empty", ""},
        {"work",
         "@vitrel(type=include)\n@for(i in 0..50)\n@{x = a + a + a + a + a + a + a + a + a + a + a + a}\n@end\n"},
    };
    const auto it = files.find(path);
    return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
}

} // namespace

// The first byte chooses what the rest is: bit 0 clear, an expression; set, a
// template, whose header is written by the target unless bit 1 is set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t mode = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Processor processor;
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // CTest's replay runs in the sanitized debug build, about 2 us a step, and
    // the work seeds run to the bound: a tenth of a million steps keeps each
    // input to a fraction of a second while still reaching the bound's error.
    processor.max_evaluation_steps = 100'000;
#endif
    processor.set_variables(table());
    processor.include_loader = load_include;
    try {
        if ((mode & 1) == 0) {
            processor.evaluate(Parser(Lexer(text).tokenize()).parse_expression());
        } else {
            processor.load_template((mode & 2) != 0 ? text : "@vitrel(type=fuzz)\n" + text);
            processor.generate();
        }
    } catch (const SyntaxError&) {
    } catch (const RuntimeError&) {
    } catch (const std::bad_variant_access&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}

std::vector<std::string> FuzzSeeds() {
    const std::string expressions[] = {
        "a * b + c / 2 - 1",
        "if a == 2 then 1 elseif b == 3 then 2 else 3",
        "1 || (x = 5) && !0",
        "\"ab\" + text",
        "iv[1][3] + cube[1][1][1] + line[7]",
        "bv[2] == fv[1][0]",
        "i in 0..(a - 1)",
        "count(1, half, text, iv, opaque(), none(),)",
        "add_two(a, echo(b))",
        "f = get_count()",
        "o = opaque(); echo(o)",
        "deep[0][0][0][0][0] + flat[0]",
        "index iffy thence falsely include",
        "1.5..3",
        "7 / 0 - big * 2",
    };
    const std::string templates[] = {
        "@if(one)\n  a = @{a};\n@elseif(zero)\n  b\n@else\n  c\n@end\n",
        "@for(i in 0..3)\nv@{i} = @{iv[0][i]};\n@end\n",
        "@for(x in bv) @{x}\n@else\n@for(y in fv)\n@{y}\n@end\n",
        "@if(a) one-line @{b}\nnext\n@else other\n",
        "@{a}@{b} @@if @unknown(1)\n",
        "@include(\"a\")\n@include(path)\n",
        "@include(\"open\")\nbody\n@include(\"close\")\n",
        "@include(\"self\")\n",
        "@include(\"twice\")\n",
        "@{x = 5}\n@if(x == 5)\n@{count(x)}\n@end\n",
        "@{forget(\"a\")}\n@{a}\n",
        "@end\n",
    };
    // Work that passes no loop or output bound: long expressions and
    // conditions, nested loops, loops over includes and long texts.
    std::string sum = "a";
    for (int i = 1; i < 300; i++) {
        sum += " + a";
    }
    const std::string work[] = {
        "@for(i in 0..20000)\n@{x = " + sum + "}\n@end\n",
        "@for(i in 0..20000)\n@if(" + sum + " == 1)\nnever\n@end\n@end\n",
        "@for(i in 0..140)\n@for(j in 0..140)\n@if(i == j)\n@end\n@end\n@end\n",
        "@for(i in 0..400)\n@include(\"work\")\n@end\n",
        "@include(\"work\")@include(\"work\")@include(\"work\")\n",
        "@for(i in 0..20000)\n@if(text + \"" + std::string(4096, 'q') + "\")\n@end\n@end\n",
    };
    std::vector<std::string> seeds;
    for (const std::string& t : work) {
        seeds.push_back(std::string(1, '\1') + t);
    }
    for (const std::string& e : expressions) {
        seeds.push_back(std::string(1, '\0') + e);
    }
    for (const std::string& t : templates) {
        seeds.push_back(std::string(1, '\1') + t);
    }
    seeds.push_back("\3@vitrel( type=x, name=y)\n\nbody @{a}\n");
    seeds.push_back("\3@vitrel(name=y)\nbody\n");
    return seeds;
}
