#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Token.h"

namespace vitrel {

// Splits an expression into tokens.
class Lexer {
public:
    explicit Lexer(std::string text) : text(std::move(text)) {}

    // The tokens of the whole text, always ending with exactly one End token.
    // Keywords are matched by prefix: "index" reads as In and the name "dex".
    // Throws SyntaxError "Unexpected character " plus the character. Past
    // `max_tokens` tokens it stops without the End token (max_tokens + 1
    // tokens), so that a caller with a bound refuses a text before it holds more.
    std::vector<Token> tokenize(size_t max_tokens = SIZE_MAX);

private:
    bool starts_with(std::string_view word) const;
    bool at_keyword_prefix() const;
    void read_keyword(std::vector<Token>& tokens);
    void read_name(std::vector<Token>& tokens);

    std::string text;
    size_t position = 0;
};

} // namespace vitrel
