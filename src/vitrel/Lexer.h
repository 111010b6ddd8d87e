#pragma once

#include <string>
#include <vector>

#include "vitrel/Token.h"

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
    bool starts_with(const char* word) const;
    void read_keyword(std::vector<Token>& tokens);
    void read_name(std::vector<Token>& tokens);

    std::string text;
    size_t position = 0;
};

} // namespace vitrel
