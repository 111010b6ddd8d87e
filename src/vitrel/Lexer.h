#pragma once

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
    // Throws SyntaxError "Unexpected character " plus the character.
    std::vector<Token> tokenize();

private:
    bool starts_with(std::string_view word) const;
    bool at_keyword_prefix() const;
    void read_keyword(std::vector<Token>& tokens);
    void read_name(std::vector<Token>& tokens);

    std::string text;
    size_t position = 0;
};

} // namespace vitrel
