#pragma once

#include <vector>

#include "Ast.h"
#include "Token.h"

namespace vitrel {

// Recursive-descent parser of one expression. The precedence is the
// language's own, loosest first: "=", "||", "&&", "==", "*", "/", "+", "-",
// "in", "..". So a * b + c is a * (b + c) and a + b * c is (a + b) * c.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens(std::move(tokens)) {}

    // Parses one expression from the read position; tokens after it are not
    // looked at ("a b" parses as a). Throws SyntaxError "Unexpected token",
    // SyntaxError "Expression nested too deeply" past a fixed nesting depth
    // (parentheses, operands, arguments), "Expression too long" past a fixed
    // number of binary operators and assignments,
    // std::bad_variant_access for an assignment to something other than a
    // name, and std::out_of_range for a number literal that does not fit.
    ast::NodePtr parse_expression();

private:
    ast::NodePtr parse_assignment();
    ast::NodePtr parse_binary(int minLevel);
    ast::NodePtr parse_primary();
    ast::NodePtr parse_if();
    ast::NodePtr parse_name();

    const Token& peek() const { return tokens[position]; }
    bool accept(TokenType type);
    void expect(TokenType type);
    void descend();
    void count_operator();

    std::vector<Token> tokens;
    size_t position = 0;
    // How deep the tree being built is at the read position, bounded so that
    // evaluating and freeing the tree cannot exhaust the stack.
    size_t depth = 0;
    // Binary operators and assignments read so far: each deepens the tree by
    // one, which the nesting depth does not count.
    size_t operators = 0;
};

} // namespace vitrel
