/*
 * Cuts an expression's text into tokens for the parser in one pass from left to right. At each
 * position tokenize tries strings, separators, keywords, names, numbers and then operators, and
 * the first match decides. The helpers append a token and move the shared position past it. That
 * position is not reset, so a Lexer is good for reading its text once.
 */
#include "Lexer.h"

#include <algorithm>
#include <string_view>

#include "CharClass.h"
#include "Errors.h"

namespace vitrel {

// Works on a view, so nothing is copied. The position must not lie past the end, or substr throws;
// the callers run only while text is left.
bool Lexer::starts_with(std::string_view word) const {
    return std::string_view(text).substr(position).starts_with(word);
}

// The words "in", "if", "else", "elseif", "then", "true" and "false" keep a
// letter from starting a name, tested as bare prefixes with no look at what
// follows them.
bool Lexer::at_keyword_prefix() const {
    switch (text[position]) {
    case 'i': {
        // Two letters decide here, so "include" also answers true; read_keyword then turns it back
        // into a name.
        const char next = position + 1 < text.size() ? text[position + 1] : '\0';
        return next == 'n' || next == 'f';
    }
    case 'e':
        return starts_with("else");
    case 't':
        return starts_with("then") || starts_with("true");
    case 'f':
        return starts_with("false");
    default:
        return false;
    }
}

// Must be called on a letter or underscore. On anything else it would add an empty token without
// moving, and tokenize would never finish.
void Lexer::read_name(std::vector<Token>& tokens) {
    const size_t start = position;
    while (position < text.size() && (chars::is_alnum(text[position]) || text[position] == '_')) {
        position++;
    }
    tokens.push_back({TokenType::Identifier, text.substr(start, position - start)});
}

void Lexer::read_keyword(std::vector<Token>& tokens) {
    auto keyword = [&](TokenType type, std::string_view word) {
        tokens.push_back({type, std::string(word)});
        // Moves past the keyword only, so "elsewhere" becomes Else and then the name "where".
        position += word.size();
    };
    const char next = position + 1 < text.size() ? text[position + 1] : '\0';
    switch (text[position]) {
    case 'e':
        // Tested before "else", or "elseif" would come out as Else followed by If. Written with a
        // space, "else if" does give those two tokens.
        if (starts_with("elseif")) {
            return keyword(TokenType::ElseIf, "elseif");
        }
        if (starts_with("else")) {
            return keyword(TokenType::Else, "else");
        }
        break;
    case 'f':
        if (starts_with("false")) {
            return keyword(TokenType::False, "false");
        }
        break;
    case 'i':
        // "include" and every name that begins with it stay names.
        if (next == 'n' && !starts_with("include")) {
            return keyword(TokenType::In, "in");
        }
        if (next == 'f') {
            return keyword(TokenType::If, "if");
        }
        break;
    case 't':
        if (starts_with("then")) {
            return keyword(TokenType::Then, "then");
        }
        if (starts_with("true")) {
            return keyword(TokenType::True, "true");
        }
        break;
    }
    // Reached for names that begin with "include", the one case where at_keyword_prefix says yes
    // and no keyword is taken.
    read_name(tokens);
}

std::vector<Token> Lexer::tokenize(size_t max_tokens) {
    std::vector<Token> tokens;
    // Enough for most expressions without growing: tokens are rarely shorter.
    tokens.reserve(std::min(text.size() / 2, max_tokens) + 2);
    while (position < text.size()) {
        // Each pass adds at most one token, so checking here keeps the list at max_tokens + 1 at
        // most.
        if (tokens.size() > max_tokens) {
            return tokens;
        }
        const char c = text[position];
        if (c == '"') {
            // There are no escapes: the next quote closes the string, whatever stands before it.
            // The quotes are left out of the token, and "" gives an empty String.
            const size_t close = text.find('"', position + 1);
            if (close == std::string::npos) {
                // A string left open swallows the rest of the text without a token.
                position = text.size();
                // Leaves the loop, so the End token is still added after it.
                break;
            }
            tokens.push_back({TokenType::String, text.substr(position + 1, close - position - 1)});
            position = close + 1;
            continue;
        }
        // A semicolon is skipped like a space and leaves no token, so the parser sees "a;b" as two
        // names side by side.
        if (chars::is_space(c) || c == ';') {
            position++;
            continue;
        }
        // Has to come before the name test, which would accept the same letters and hide every
        // keyword.
        if (at_keyword_prefix()) {
            read_keyword(tokens);
            continue;
        }
        if (chars::is_alpha(c) || c == '_') {
            read_name(tokens);
            continue;
        }
        if (chars::is_digit(c)) {
            const size_t start = position;
            bool dot = false;
            while (position < text.size()) {
                const char d = text[position];
                // Keeps the dots of a range out of the number: "0..3" gives Integer "0", Range and
                // Integer "3", while "1.5" is one Float. In "1.2.3" the second dot ends the number
                // and is then refused as an unexpected character.
                const bool rangeFollows = position + 1 < text.size() && text[position + 1] == '.';
                if (chars::is_digit(d)) {
                    position++;
                } else if (d == '.' && !dot && !rangeFollows) {
                    dot = true;
                    position++;
                } else {
                    break;
                }
            }
            tokens.push_back({dot ? TokenType::Float : TokenType::Integer, text.substr(start, position - start)});
            continue;
        }
        const char next = position + 1 < text.size() ? text[position + 1] : '\0';
        auto single = [&](TokenType type) {
            tokens.push_back({type, std::string(1, c)});
            position++;
        };
        auto pair = [&](TokenType type) {
            tokens.push_back({type, text.substr(position, 2)});
            position += 2;
        };
        // Here "continue" goes on with the next token, while "break" drops to the throw below, as
        // for a lone "&", "|" or ".".
        switch (c) {
        case '(':
            single(TokenType::LeftParen);
            continue;
        case ')':
            single(TokenType::RightParen);
            continue;
        case '[':
            single(TokenType::LeftBracket);
            continue;
        case ']':
            single(TokenType::RightBracket);
            continue;
        case ',':
            single(TokenType::Comma);
            continue;
        case '!':
            single(TokenType::Not);
            continue;
        case '+':
            single(TokenType::Plus);
            continue;
        case '-':
            single(TokenType::Minus);
            continue;
        case '*':
            single(TokenType::Star);
            continue;
        case '/':
            single(TokenType::Slash);
            continue;
        case '=':
            // "==" is tried first, or it would be read as two assignments.
            if (next == '=') {
                pair(TokenType::Equal);
            } else {
                single(TokenType::Assign);
            }
            continue;
        case '&':
            if (next == '&') {
                pair(TokenType::And);
                continue;
            }
            break;
        case '|':
            if (next == '|') {
                pair(TokenType::Or);
                continue;
            }
            break;
        case '.':
            if (next == '.') {
                pair(TokenType::Range);
                continue;
            }
            break;
        }
        // Names a single byte, so for a character of several UTF-8 bytes the message holds only
        // the first.
        throw SyntaxError(std::string("Unexpected character ") + c);
    }
    // Repeats the limit check for a text that ends just as the limit is passed: "a+b" with
    // max_tokens 2 returns three tokens and no End.
    if (tokens.size() > max_tokens) {
        return tokens;
    }
    tokens.push_back({TokenType::End, ""});
    return tokens;
}

} // namespace vitrel
