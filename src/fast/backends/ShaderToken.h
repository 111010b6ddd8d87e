#pragma once

#include <string_view>
#include <vector>

namespace Fast::ShaderInlineSize {

struct Alternatives;

// A token of C-like shader text: an identifier, a number, "##" or one
// punctuation character. It views the text it was read from, or a token
// that a macro's "##" made.
struct Token {
    std::string_view text;
    bool identifier = false;
    // Made by a macro the text may define otherwise where it is used: more
    // than one definition reaches the use, or a conditional group defines
    // or undefines it. Which one the compiler takes follows from its
    // conditions, which the text is not judged by.
    bool unsure = false;
    // A directive of a conditional group (#if, #ifdef, #ifndef, #elif,
    // #else, #endif) stands right before it: the text from here on may be
    // left out, or be what another branch leaves out.
    bool afterCondition = false;
    // On the first token of a macro use's expansion: the expansions of its
    // other definitions, which this one (the costliest) stood in for.
    const Alternatives* alternatives = nullptr;
};

// What a macro use with several definitions could have made instead of the
// expansion kept: which definition the compiler takes follows from
// conditions the text is not judged by.
struct Alternatives {
    std::vector<std::vector<Token>> dropped;
    // Those of another use whose expansion began with the same token.
    const Alternatives* also = nullptr;
};

} // namespace Fast::ShaderInlineSize
