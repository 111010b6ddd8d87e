#include <gtest/gtest.h>

#include "VitrelTestSupport.h"
#include "vitrel/Lexer.h"
#include "vitrel/Parser.h"
#include "vitrel/Processor.h"

using namespace vitrel;
using vitrel::test::describe;
using vitrel::test::outcome;

namespace {

std::string run(Processor& processor, const std::string& expression) {
    return outcome([&] {
        return describe(processor.evaluate(Parser(Lexer(expression).tokenize()).parse_expression()));
    });
}

} // namespace

TEST(VitrelExpression, Smoke) {
    Processor p;
    p.variables["a"] = int32_t{2};
    p.variables["b"] = int32_t{3};
    p.variables["c"] = int32_t{4};
    EXPECT_EQ(run(p, "a * b + c"), "int 14");
}
