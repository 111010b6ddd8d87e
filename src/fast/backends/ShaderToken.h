#pragma once

#include <string_view>

namespace Fast::ShaderInlineSize {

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
};

} // namespace Fast::ShaderInlineSize
