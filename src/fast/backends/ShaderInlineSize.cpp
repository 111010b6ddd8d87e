#include "fast/backends/ShaderInlineSize.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace Fast::ShaderInlineSize {

namespace {

size_t AddSaturating(size_t a, size_t b) {
    return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b;
}

bool IsIdentifierStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsIdentifierPart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

struct Token {
    std::string_view text;
    bool identifier = false;
};

// The tokens of a C-like shader text: identifiers, numbers and single
// punctuation characters. Comments and preprocessor lines are dropped.
std::vector<Token> Tokenize(std::string_view text) {
    std::vector<Token> tokens;
    size_t i = 0;
    bool lineStart = true;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') {
                ++i;
            }
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
            continue;
        }
        if (c == '#' && lineStart) {
            // A directive runs to the end of its line, continued lines included.
            while (i < text.size() && text[i] != '\n') {
                if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
                    ++i;
                }
                ++i;
            }
            continue;
        }
        lineStart = false;
        const size_t start = i;
        if (IsIdentifierStart(c)) {
            while (i < text.size() && IsIdentifierPart(text[i])) {
                ++i;
            }
            tokens.push_back({text.substr(start, i - start), true});
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.') {
            ++i;
            while (i < text.size() && (IsIdentifierPart(text[i]) || text[i] == '.')) {
                ++i;
            }
            tokens.push_back({text.substr(start, i - start), false});
        } else {
            ++i;
            tokens.push_back({text.substr(start, 1), false});
        }
    }
    return tokens;
}

struct Function {
    std::string_view name;
    size_t ownBytes = 0;
    std::vector<std::string_view> calls;
};

// A call is an identifier followed by "(" that is not a member ("a.f(").
bool IsCall(const std::vector<Token>& tokens, size_t i) {
    return tokens[i].identifier && i + 1 < tokens.size() && tokens[i + 1].text == "(" &&
           (i == 0 || tokens[i - 1].text != ".");
}

class Expander {
public:
    explicit Expander(const std::vector<Function>& functions) : mFunctions(functions) {
        for (size_t i = 0; i < functions.size(); ++i) {
            mByName[functions[i].name].push_back(i);
        }
    }

    bool Defines(std::string_view name) const { return mByName.count(name) != 0; }

    // The inlined size of a call to `name`: of its costliest overload.
    size_t CallSize(std::string_view name) {
        const auto found = mByName.find(name);
        if (found == mByName.end()) {
            return 0;
        }
        auto& state = mState[name];
        if (state.done) {
            return state.bytes;
        }
        if (state.open) {
            return 0; // recursion: the compiler refuses it
        }
        state.open = true;
        size_t bytes = 0;
        for (const size_t index : found->second) {
            size_t body = mFunctions[index].ownBytes;
            for (const auto callee : mFunctions[index].calls) {
                body = AddSaturating(body, CallSize(callee));
            }
            bytes = std::max(bytes, body);
        }
        auto& finished = mState[name];
        finished.open = false;
        finished.done = true;
        finished.bytes = bytes;
        return bytes;
    }

private:
    struct State {
        bool open = false;
        bool done = false;
        size_t bytes = 0;
    };
    const std::vector<Function>& mFunctions;
    std::unordered_map<std::string_view, std::vector<size_t>> mByName;
    std::unordered_map<std::string_view, State> mState;
};

} // namespace

Measure Of(std::string_view text) {
    const std::vector<Token> tokens = Tokenize(text);
    // Function definitions are the brace blocks at file scope opened right
    // after "name(...)", perhaps followed by an HLSL semantic (": SV_Target").
    // Calls anywhere else (global initialisers) count as the file's own.
    std::vector<Function> functions;
    Function file;
    size_t braceDepth = 0;
    size_t parenDepth = 0;
    std::string_view pendingName;
    bool afterParameters = false;
    Function* current = nullptr;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        Function& owner = current != nullptr ? *current : file;
        owner.ownBytes += token.text.size();
        // At file scope "type name(" declares; anything else before "(" calls.
        if (IsCall(tokens, i) && (braceDepth > 0 || i == 0 || !tokens[i - 1].identifier)) {
            owner.calls.push_back(token.text);
        }
        if (braceDepth > 0) {
            if (token.text == "{") {
                ++braceDepth;
            } else if (token.text == "}" && --braceDepth == 0) {
                current = nullptr;
            }
            continue;
        }
        if (token.text == "(") {
            if (parenDepth == 0) {
                pendingName = i > 1 && tokens[i - 1].identifier && tokens[i - 2].identifier ? tokens[i - 1].text
                                                                                            : std::string_view{};
                afterParameters = false;
            }
            ++parenDepth;
        } else if (token.text == ")") {
            if (parenDepth > 0 && --parenDepth == 0) {
                afterParameters = !pendingName.empty();
            }
        } else if (parenDepth > 0) {
            continue;
        } else if (token.text == "{") {
            braceDepth = 1;
            if (afterParameters) {
                functions.push_back({pendingName, 0, {}});
                current = &functions.back();
            }
            pendingName = {};
            afterParameters = false;
        } else if (!token.identifier && token.text != ":") {
            pendingName = {};
            afterParameters = false;
        }
    }

    Expander expander(functions);
    Measure measure;
    measure.bytes = file.ownBytes;
    size_t costliest = 0;
    const auto addCalls = [&](const Function& function) {
        for (const auto callee : function.calls) {
            const size_t size = expander.CallSize(callee);
            measure.bytes = AddSaturating(measure.bytes, size);
            if (size >= costliest && size > 0) {
                costliest = size;
                measure.costliest = std::string(callee);
            }
        }
    };
    addCalls(file);
    for (const Function& function : functions) {
        measure.bytes = AddSaturating(measure.bytes, function.ownBytes);
        addCalls(function);
    }
    return measure;
}

std::string Check(std::string_view text, size_t limit) {
    const Measure measure = Of(text);
    if (measure.bytes <= limit) {
        return {};
    }
    const std::string size = measure.bytes == std::numeric_limits<size_t>::max()
                                 ? std::string("more than ") + std::to_string(limit)
                                 : std::to_string(measure.bytes);
    return fmt::format("its calls, inlined as a compiler does, make {} bytes of shader (costliest call \"{}\"), "
                       "over the {} bytes a shader may make",
                       size, measure.costliest, limit);
}

} // namespace Fast::ShaderInlineSize
