#include "vitrel/Parser.h"

#include <charconv>
#include <stdexcept>

#include "vitrel/Errors.h"

namespace vitrel {

using namespace ast;

namespace {

// Far beyond any expression a shader template writes, and shallow enough for
// the recursive evaluation of the tree on any thread's stack.
constexpr size_t kMaxDepth = 256;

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

NodePtr Parser::parse_expression() {
    return parse_assignment();
}

// One left-to-right level: operands of the next tighter level joined by `op`.
// Every operator deepens the tree, so it counts towards the depth bound.
template <typename NodeType> NodePtr Parser::parse_level(TokenType op, NodePtr (Parser::*next)()) {
    const size_t saved = depth;
    NodePtr left = (this->*next)();
    while (accept(op)) {
        descend();
        NodePtr right = (this->*next)();
        left = make_node(NodeType{std::move(left), std::move(right)});
    }
    depth = saved;
    return left;
}

NodePtr Parser::parse_assignment() {
    const size_t saved = depth;
    NodePtr left = parse_or();
    while (accept(TokenType::Assign)) {
        descend();
        // Only a plain name can be assigned to; anything else (a = b = c
        // included) is a wrong alternative of the tree.
        std::string name = std::get<VariableNode>(*left).name;
        left = make_node(AssignNode{std::move(name), parse_or()});
    }
    depth = saved;
    return left;
}

NodePtr Parser::parse_or() {
    return parse_level<OrNode>(TokenType::Or, &Parser::parse_and);
}
NodePtr Parser::parse_and() {
    return parse_level<AndNode>(TokenType::And, &Parser::parse_equality);
}
NodePtr Parser::parse_equality() {
    return parse_level<EqualNode>(TokenType::Equal, &Parser::parse_multiplication);
}
NodePtr Parser::parse_multiplication() {
    return parse_level<MulNode>(TokenType::Star, &Parser::parse_division);
}
NodePtr Parser::parse_division() {
    return parse_level<DivNode>(TokenType::Slash, &Parser::parse_addition);
}
NodePtr Parser::parse_addition() {
    return parse_level<AddNode>(TokenType::Plus, &Parser::parse_subtraction);
}
NodePtr Parser::parse_subtraction() {
    return parse_level<SubNode>(TokenType::Minus, &Parser::parse_in);
}
NodePtr Parser::parse_in() {
    return parse_level<InNode>(TokenType::In, &Parser::parse_range);
}
NodePtr Parser::parse_range() {
    return parse_level<RangeNode>(TokenType::Range, &Parser::parse_primary);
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
