/*
 * Pairs a token's kind with its own copy of a string, so a token stays usable whatever becomes of
 * the text it came from.
 */
#pragma once

#include <string>

namespace vitrel {

// Token kinds in their numbering order.
enum class TokenType {
    Identifier,
    Integer,
    Float,
    LeftParen,
    RightParen,
    LeftBracket,
    RightBracket,
    Comma,
    Or,
    And,
    Equal,
    Assign,
    Not,
    Plus,
    Minus,
    Star,
    Slash,
    In,
    String,
    If,
    Then,
    Else,
    ElseIf,
    Range,
    True,
    False,
    End,
};

struct Token {
    TokenType type;
    std::string text;
};

} // namespace vitrel
