#pragma once

#include <string_view>

namespace Fast::ShaderInlineSize {

// A token of C-like shader text: an identifier, a number, "##" or one
// punctuation character. It views the text it was read from, or a token
// that a macro's "##" made.
struct Token {
    std::string_view text;
    bool identifier = false;
};

} // namespace Fast::ShaderInlineSize
