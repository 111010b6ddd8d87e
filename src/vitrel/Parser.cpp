#include "Parser.h"

#include <charconv>
#include <stdexcept>

#include "Errors.h"

namespace vitrel {

using namespace ast;

namespace {

// Far beyond any expression a shader template writes, and shallow enough for
// the recursive evaluation of the tree on any thread's stack.
constexpr size_t kMaxDepth = 256;
// Operands of one level join left to right, so a flat chain's tree is as deep
// as it is long: a bound of its own, far above the nesting bound.
constexpr size_t kMaxOperators = 2048;

template <typename T> T parse_number(const std::string& text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        throw std::out_of_range("Number literal out of range: " + text);
    }
    if (error != std::errc() || end != text.data() + text.size()) {
        throw SyntaxError("Unexpected token");
    }
    return value;
}

} // namespace

bool Parser::accept(TokenType type) {
    if (peek().type != type) {
        return false;
    }
    position++;
    return true;
}

void Parser::expect(TokenType type) {
    if (!accept(type)) {
        throw SyntaxError("Unexpected token");
    }
}

void Parser::descend() {
    if (++depth > kMaxDepth) {
        throw SyntaxError("Expression nested too deeply");
    }
}

void Parser::count_operator() {
    if (++operators > kMaxOperators) {
        throw SyntaxError("Expression too long");
    }
}

NodePtr Parser::parse_expression() {
    return parse_assignment();
}

namespace {

// The binary operators' levels, loosest first; -1 for any other token.
int binary_level(TokenType type) {
    switch (type) {
    case TokenType::Or:
        return 0;
    case TokenType::And:
        return 1;
    case TokenType::Equal:
        return 2;
    case TokenType::Star:
        return 3;
    case TokenType::Slash:
        return 4;
    case TokenType::Plus:
        return 5;
    case TokenType::Minus:
        return 6;
    case TokenType::In:
        return 7;
    case TokenType::Range:
        return 8;
    default:
        return -1;
    }
}

NodePtr binary_node(int level, NodePtr left, NodePtr right) {
    switch (level) {
    case 0:
        return make_node(OrNode{std::move(left), std::move(right)});
    case 1:
        return make_node(AndNode{std::move(left), std::move(right)});
    case 2:
        return make_node(EqualNode{std::move(left), std::move(right)});
    case 3:
        return make_node(MulNode{std::move(left), std::move(right)});
    case 4:
        return make_node(DivNode{std::move(left), std::move(right)});
    case 5:
        return make_node(AddNode{std::move(left), std::move(right)});
    case 6:
        return make_node(SubNode{std::move(left), std::move(right)});
    case 7:
        return make_node(InNode{std::move(left), std::move(right)});
    default:
        return make_node(RangeNode{std::move(left), std::move(right)});
    }
}

} // namespace

NodePtr Parser::parse_assignment() {
    const size_t saved = depth;
    NodePtr left = parse_binary(0);
    while (accept(TokenType::Assign)) {
        count_operator();
        // Only a plain name can be assigned to; anything else (a = b = c
        // included) is a wrong alternative of the tree.
        std::string name = std::get<VariableNode>(*left).name;
        left = make_node(AssignNode{std::move(name), parse_binary(0)});
    }
    depth = saved;
    return left;
}

// Precedence climbing over the binary levels: the same trees as one function
// per level, each joining operands of the next tighter level left to right,
// without descending through every level for every operand. The nesting
// bound counts the operands' own nesting; the operators are counted apart.
NodePtr Parser::parse_binary(int minLevel) {
    NodePtr left = parse_primary();
    for (int level = binary_level(peek().type); level >= minLevel; level = binary_level(peek().type)) {
        position++;
        count_operator();
        NodePtr right = parse_binary(level + 1);
        left = binary_node(level, std::move(left), std::move(right));
    }
    return left;
}

NodePtr Parser::parse_primary() {
    const size_t saved = depth;
    descend();
    NodePtr node;
    const Token& token = peek();
    switch (token.type) {
    case TokenType::LeftParen:
        position++;
        node = parse_expression();
        expect(TokenType::RightParen);
        break;
    case TokenType::Integer:
        node = make_node(IntegerNode{parse_number<int32_t>(token.text)});
        position++;
        break;
    case TokenType::Float:
        node = make_node(FloatNode{parse_number<float>(token.text)});
        position++;
        break;
    case TokenType::True:
        position++;
        node = make_node(IntegerNode{1});
        break;
    case TokenType::False:
        position++;
        node = make_node(IntegerNode{0});
        break;
    case TokenType::If:
        position++;
        node = parse_if();
        break;
    case TokenType::String:
        node = make_node(StringNode{token.text});
        position++;
        break;
    case TokenType::Not:
        position++;
        node = make_node(NotNode{parse_primary()});
        break;
    case TokenType::Identifier:
        node = parse_name();
        break;
    default:
        throw SyntaxError("Unexpected token");
    }
    depth = saved;
    return node;
}

NodePtr Parser::parse_if() {
    IfNode node;
    node.condition = parse_expression();
    expect(TokenType::Then);
    node.then_branch = parse_expression();
    while (accept(TokenType::ElseIf)) {
        ElseIfNode clause;
        clause.condition = parse_expression();
        expect(TokenType::Then);
        clause.result = parse_expression();
        node.else_ifs.push_back(make_node(std::move(clause)));
    }
    expect(TokenType::Else);
    node.else_branch = parse_expression();
    return make_node(std::move(node));
}

NodePtr Parser::parse_name() {
    NodePtr name = make_node(VariableNode{peek().text});
    position++;
    if (peek().type == TokenType::LeftBracket) {
        ArrayAccessNode access{name, {}};
        // An index is a primary expression: a[i+1] is written a[(i+1)].
        while (accept(TokenType::LeftBracket)) {
            access.indices.push_back(parse_primary());
            expect(TokenType::RightBracket);
        }
        return make_node(std::move(access));
    }
    if (accept(TokenType::LeftParen)) {
        CallNode call{name, {}};
        while (!accept(TokenType::RightParen)) {
            call.arguments.push_back(parse_expression());
            // A comma straight before the closing parenthesis is accepted.
            if (!accept(TokenType::Comma) && peek().type != TokenType::RightParen) {
                throw SyntaxError("Unexpected token");
            }
        }
        return make_node(std::move(call));
    }
    return name;
}

} // namespace vitrel
