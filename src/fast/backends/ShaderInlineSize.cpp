#include "fast/backends/ShaderInlineSize.h"

#include "fast/backends/ShaderLoops.h"
#include "fast/backends/ShaderToken.h"
#include "vorn/utils/LogText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace Fast::ShaderInlineSize {

namespace {

size_t AddSaturating(size_t a, size_t b) {
    return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b;
}

size_t MultiplySaturating(size_t a, uint64_t b) {
    return b != 0 && a > std::numeric_limits<size_t>::max() / b ? std::numeric_limits<size_t>::max()
                                                                : static_cast<size_t>(a * b);
}

bool IsIdentifierStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsIdentifierPart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// A line starting with "#": its words after the "#", and the index of the
// token it comes before.
struct Directive {
    size_t at = 0;
    std::vector<Token> words;
};

// The text as a preprocessor's first phase reads it: each line end ("\n",
// "\r\n" or a lone "\r") one "\n", and a backslash that ends a line joins it
// to the next, inside a word too ("fo\<newline>r" reads "for"). The line
// ends a join removes come back after the joined line, so every line keeps
// its number.
std::string Spliced(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t joined = 0;
    const auto lineEnd = [&](size_t i) -> size_t {
        if (i >= text.size() || (text[i] != '\n' && text[i] != '\r')) {
            return 0;
        }
        return text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    };
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\\' && lineEnd(i + 1) != 0) {
            i += 1 + lineEnd(i + 1);
            ++joined;
        } else if (const size_t end = lineEnd(i); end != 0) {
            out.append(joined + 1, '\n');
            joined = 0;
            i += end;
        } else {
            out += text[i++];
        }
    }
    out.append(joined, '\n');
    return out;
}

// The tokens of a C-like shader text whose lines Spliced joined: identifiers, numbers and single
// punctuation characters. Comments are dropped; preprocessor lines go to
// `directives` when it is given, in order, and are dropped otherwise.
std::vector<Token> Tokenize(std::string_view text, std::vector<Directive>* directives = nullptr) {
    std::vector<Token> tokens;
    std::vector<Token>* out = &tokens;
    size_t i = 0;
    bool lineStart = true;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            lineStart = true;
            out = &tokens;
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
            lineStart = false;
            ++i;
            if (directives == nullptr) {
                while (i < text.size() && text[i] != '\n') {
                    ++i;
                }
            } else {
                directives->push_back({tokens.size(), {}});
                out = &directives->back().words;
            }
            continue;
        }
        lineStart = false;
        const size_t start = i;
        if (IsIdentifierStart(c)) {
            while (i < text.size() && IsIdentifierPart(text[i])) {
                ++i;
            }
            out->push_back({text.substr(start, i - start), true});
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.') {
            ++i;
            while (i < text.size() && (IsIdentifierPart(text[i]) || text[i] == '.')) {
                ++i;
            }
            out->push_back({text.substr(start, i - start), false});
        } else if (c == '#' && i + 1 < text.size() && text[i + 1] == '#') {
            i += 2;
            out->push_back({text.substr(start, 2), false});
        } else {
            ++i;
            out->push_back({text.substr(start, 1), false});
        }
        if (out == &tokens && directives != nullptr) {
            // The directives standing right before this token.
            for (auto d = directives->rbegin(); d != directives->rend() && d->at + 1 == tokens.size(); ++d) {
                const std::string_view word = d->words.empty() ? std::string_view{} : d->words[0].text;
                if (word == "if" || word == "ifdef" || word == "ifndef" || word == "elif" || word == "else" ||
                    word == "endif") {
                    tokens.back().afterCondition = true;
                }
            }
        }
    }
    return tokens;
}

size_t Bytes(std::span<const Token> tokens) {
    size_t bytes = 0;
    for (const Token& token : tokens) {
        bytes += token.text.size();
    }
    return bytes;
}

struct Macro {
    bool function = false;
    std::vector<std::string_view> params;
    std::vector<Token> body;
};

// Expands a shader's macros as its compiler's preprocessor would, into the
// tokens the compiler then reads, within bounds of output and of work: a few
// hundred bytes of macros that each use the one below twice make 2^depth
// copies (or 2^depth steps that make nothing), which the compiler's own
// preprocessor would build before it compiles a line. Each directive takes
// effect where it stands, as the preprocessor reads them in order: a macro
// expands as it is defined at its use. Conditional groups are not judged:
// every branch's text and definitions count, and a name defined in several
// branches expands as its costliest definition, so the size is never less
// than what the compiler reads; the tokens such a name makes are marked
// unsure (a count must not follow from them). A "##" paste makes one token
// of its two sides, expanded like any other.
class MacroExpander {
public:
    // Bytes of tokens made while expanding (arguments count once as
    // expanded and again where they are put): 16 times what a shader at the
    // 64 KiB bound on generated text could need. Macro uses expanded: each
    // counts a byte of the shader's size, so past 2^16 the shader is over
    // its bound whatever else it holds (4 ms of work at most).
    static constexpr size_t kMaxBytes = size_t{1} << 20;
    static constexpr size_t kMaxSteps = size_t{1} << 16;
    // Nesting of expansions: far past any real shader's macros.
    static constexpr size_t kMaxDepth = 256;
    // Tokens read while looking for macro arguments: 16 times a text at the
    // 64 KiB bound read whole (a few ms); a shader's own lists are short.
    static constexpr size_t kMaxScanned = size_t{1} << 20;

    explicit MacroExpander(const std::vector<Directive>& directives) : mDirectives(directives) {}

    // Whether the text defines no macro.
    bool Empty() const {
        return std::none_of(mDirectives.begin(), mDirectives.end(), [](const Directive& directive) {
            return !directive.words.empty() && directive.words[0].text == "define";
        });
    }
    // Whether expanding stopped at a bound, and at which macro.
    bool Overflowed() const { return mOverflow; }
    const std::string& Culprit() const { return mCulprit; }
    // Macro uses expanded, nested ones included.
    size_t Uses() const { return mUses; }
    // The macro used in the text whose expansion is the largest.
    const std::string& Costliest() const { return mCostliest; }

    std::vector<Token> Expand(const std::vector<Token>& tokens) {
        std::vector<Token> out;
        std::vector<std::string_view> hidden;
        mText = &tokens;
        Expand(tokens, out, hidden);
        return out;
    }

private:
    struct Definitions {
        std::vector<Macro> macros;
        bool unsure = false;
    };

    // The directives that come before the text's token `index`, in order.
    void ApplyBefore(size_t index) {
        for (; mNextDirective < mDirectives.size() && mDirectives[mNextDirective].at <= index; ++mNextDirective) {
            const std::vector<Token>& directive = mDirectives[mNextDirective].words;
            if (directive.empty()) {
                continue;
            }
            const std::string_view word = directive[0].text;
            if (word == "if" || word == "ifdef" || word == "ifndef") {
                ++mConditionDepth;
            } else if (word == "endif") {
                mConditionDepth = std::max(mConditionDepth - 1, 0);
            } else if (word == "define" && directive.size() >= 2 && directive[1].identifier) {
                Define(directive, mConditionDepth > 0);
            } else if (word == "undef" && directive.size() >= 2 && mConditionDepth == 0) {
                mMacros.erase(directive[1].text);
            } else if (word == "undef" && directive.size() >= 2) {
                if (const auto found = mMacros.find(directive[1].text); found != mMacros.end()) {
                    found->second.unsure = true;
                }
            }
        }
    }

    // Where the text's next directive after token `index` stands.
    size_t NextDirectiveFrom(size_t index) const {
        const auto found =
            std::lower_bound(mDirectives.begin() + static_cast<ptrdiff_t>(mNextDirective), mDirectives.end(), index,
                             [](const Directive& directive, size_t at) { return directive.at < at; });
        return found == mDirectives.end() ? mText->size() : found->at;
    }

    void Define(const std::vector<Token>& directive, bool conditional) {
        Macro macro;
        size_t i = 2;
        // "NAME(" with no space between makes a function-like macro.
        if (i < directive.size() && directive[i].text == "(" &&
            directive[1].text.data() + directive[1].text.size() == directive[i].text.data()) {
            macro.function = true;
            for (++i; i < directive.size() && directive[i].text != ")"; ++i) {
                if (directive[i].identifier || directive[i].text == ".") {
                    macro.params.push_back(directive[i].text);
                }
            }
            ++i;
        }
        macro.body.assign(directive.begin() + static_cast<ptrdiff_t>(std::min(i, directive.size())), directive.end());
        Definitions& definitions = mMacros[directive[1].text];
        if (!conditional) {
            definitions.macros.clear();
        }
        definitions.unsure = conditional;
        definitions.macros.push_back(std::move(macro));
    }

    bool Step(const std::vector<std::string_view>& hidden, std::string_view name) {
        ++mUses;
        if (++mSteps > kMaxSteps || mOverflow) {
            Overflow(hidden, name);
            return false;
        }
        return true;
    }

    // Names the outermost macro being expanded: the one the text uses.
    void Overflow(const std::vector<std::string_view>& hidden, std::string_view name) {
        if (!mOverflow) {
            mOverflow = true;
            mCulprit = std::string(hidden.empty() ? name : hidden.front());
        }
    }

    // Counts `bytes` made or copied; false past the bound.
    bool Spend(size_t bytes, const std::vector<std::string_view>& hidden, std::string_view name) {
        mEmitted += bytes;
        if (mEmitted > kMaxBytes) {
            Overflow(hidden, name);
        }
        return !mOverflow;
    }

    // Puts `alternatives` on the token at `at`, with those it holds already;
    // on the next token made when the expansion there made none.
    void Attach(std::vector<Token>& out, size_t at, const Alternatives* alternatives) {
        if (out.size() <= at) {
            mPending.push_back(alternatives);
            return;
        }
        if (out[at].alternatives != nullptr) {
            // The token's own go along as an expansion of one token that
            // holds them.
            Token holder;
            holder.alternatives = out[at].alternatives;
            Alternatives& both = mAlternatives.emplace_back();
            both.dropped.push_back({holder});
            both.also = alternatives;
            out[at].alternatives = &both;
        } else {
            out[at].alternatives = alternatives;
        }
    }

    void Emit(std::vector<Token>& out, const Token& token, const std::vector<std::string_view>& hidden) {
        if (Spend(token.text.size(), hidden, token.text)) {
            out.push_back(token);
            out.back().afterCondition = out.back().afterCondition || mConditionPending;
            mConditionPending = false;
            if (!mPending.empty()) {
                std::vector<const Alternatives*> pending;
                pending.swap(mPending);
                for (const Alternatives* alternatives : pending) {
                    Attach(out, out.size() - 1, alternatives);
                }
            }
            out.back().unsure = out.back().unsure || mUnsure > 0;
        }
    }

    // Counts the tokens a search for arguments read from `open`: a use
    // whose list never closes reads to the end of the text, and thousands
    // of them (each definition of a name reading once) would take minutes.
    // False past the bound.
    template <typename Found>
    bool Scanned(const std::vector<Token>& tokens, size_t open, const Found& args,
                 const std::vector<std::string_view>& hidden, std::string_view name) {
        mScanned += (args ? args->second : tokens.size()) - open;
        if (mScanned > kMaxScanned) {
            Overflow(hidden, name);
        }
        return !mOverflow;
    }

    // The arguments of a call whose "(" is at tokens[open]: each argument's
    // tokens, and the index past the ")"; nullopt when the list never closes.
    static std::optional<std::pair<std::vector<std::vector<Token>>, size_t>> Arguments(const std::vector<Token>& tokens,
                                                                                       size_t open) {
        // Where the list closes, before anything is copied: a list that
        // never closes costs a read of the rest and no copy of it.
        size_t depth = 0;
        size_t close = open + 1;
        for (; close < tokens.size(); ++close) {
            const std::string_view text = tokens[close].text;
            if (text == ")" && depth == 0) {
                break;
            }
            depth += text == "(" ? 1 : 0;
            depth -= text == ")" ? 1 : 0;
        }
        if (close >= tokens.size()) {
            return std::nullopt;
        }
        std::vector<std::vector<Token>> args(1);
        depth = 0;
        for (size_t i = open + 1; i < close; ++i) {
            const std::string_view text = tokens[i].text;
            if (text == "," && depth == 0) {
                args.emplace_back();
                continue;
            }
            depth += text == "(" ? 1 : 0;
            depth -= text == ")" ? 1 : 0;
            args.back().push_back(tokens[i]);
        }
        return std::make_pair(std::move(args), close + 1);
    }

    // The body with parameters replaced: by the expanded argument, or by the
    // argument as written beside a "##", whose two sides then become one token.
    std::vector<Token> Substitute(const Macro& macro, const std::vector<std::vector<Token>>& args,
                                  const std::vector<std::vector<Token>>& expanded) {
        std::vector<Token> result;
        const auto param = [&](std::string_view text) -> ptrdiff_t {
            const auto found = std::find(macro.params.begin(), macro.params.end(), text);
            return found == macro.params.end() || static_cast<size_t>(found - macro.params.begin()) >= args.size()
                       ? -1
                       : found - macro.params.begin();
        };
        bool pasteNext = false;
        for (size_t i = 0; i < macro.body.size(); ++i) {
            const Token& token = macro.body[i];
            if (token.text == "##") {
                pasteNext = !result.empty();
                continue;
            }
            const bool pasted = pasteNext || (i + 1 < macro.body.size() && macro.body[i + 1].text == "##");
            std::vector<Token> piece;
            if (const ptrdiff_t index = param(token.text); index >= 0) {
                piece = pasted ? args[static_cast<size_t>(index)] : expanded[static_cast<size_t>(index)];
            } else {
                piece.push_back(token);
            }
            if (pasteNext && !piece.empty()) {
                std::string& joined = mPasted.emplace_back(result.back().text);
                joined += piece.front().text;
                result.back().text = joined;
                result.back().identifier = IsIdentifierStart(joined[0]);
                piece.erase(piece.begin());
            }
            pasteNext = false;
            result.insert(result.end(), piece.begin(), piece.end());
        }
        return result;
    }

    void Expand(const std::vector<Token>& tokens, std::vector<Token>& out, std::vector<std::string_view>& hidden) {
        // Each nested expansion is a frame of this function: a chain of
        // thousands of macros would otherwise run out of stack.
        if (++mDepth > kMaxDepth) {
            Overflow(hidden, {});
        }
        ExpandTokens(tokens, out, hidden);
        --mDepth;
    }

    void ExpandTokens(const std::vector<Token>& tokens, std::vector<Token>& out,
                      std::vector<std::string_view>& hidden) {
        const bool text = &tokens == mText;
        for (size_t i = 0; i < tokens.size() && !mOverflow; ++i) {
            if (text) {
                ApplyBefore(i);
            }
            const Token& token = tokens[i];
            const auto found = token.identifier ? mMacros.find(token.text) : mMacros.end();
            if (found == mMacros.end() || std::find(hidden.begin(), hidden.end(), token.text) != hidden.end()) {
                Emit(out, token, hidden);
                continue;
            }
            if (!Step(hidden, token.text)) {
                return;
            }
            mConditionPending = mConditionPending || token.afterCondition;
            // Each definition expands in place at the end of `out`; of
            // several (from conditional branches), the largest stays.
            const size_t start = out.size();
            size_t kept = 0; // bytes of the expansion kept at [start, out.size())
            size_t next = i + 1;
            bool used = false;
            // A name an unsure expansion made expands unsure too: which
            // macro it names is unsure.
            const Definitions& definitions = found->second;
            const bool unsure = definitions.unsure || token.unsure;
            mUnsure += unsure ? 1 : 0;
            std::vector<std::vector<Token>> dropped;
            for (const Macro& macro : definitions.macros) {
                const size_t begin = out.size();
                size_t after = i + 1;
                if (!macro.function) {
                    hidden.push_back(token.text);
                    Expand(macro.body, out, hidden);
                    hidden.pop_back();
                } else if (i + 1 < tokens.size() && tokens[i + 1].text == "(") {
                    auto args = Arguments(tokens, i + 1);
                    if (!Scanned(tokens, i + 1, args, hidden, token.text)) {
                        return;
                    }
                    if (!args) {
                        continue;
                    }
                    std::vector<std::vector<Token>> expanded(args->first.size());
                    for (size_t a = 0; a < expanded.size(); ++a) {
                        Expand(args->first[a], expanded[a], hidden);
                    }
                    hidden.push_back(token.text);
                    Expand(Substitute(macro, args->first, expanded), out, hidden);
                    hidden.pop_back();
                    after = args->second;
                } else {
                    continue; // a function-like name without arguments is no use of it
                }
                if (mOverflow) {
                    return;
                }
                if (definitions.macros.size() == 1) {
                    next = after;
                    used = true;
                    break;
                }
                const size_t bytes = Bytes({out.begin() + static_cast<ptrdiff_t>(begin), out.end()});
                if (!used || bytes > kept) {
                    if (used) {
                        dropped.emplace_back(out.begin() + static_cast<ptrdiff_t>(start),
                                             out.begin() + static_cast<ptrdiff_t>(begin));
                    }
                    out.erase(out.begin() + static_cast<ptrdiff_t>(start), out.begin() + static_cast<ptrdiff_t>(begin));
                    kept = bytes;
                    next = after;
                } else {
                    dropped.emplace_back(out.begin() + static_cast<ptrdiff_t>(begin), out.end());
                    out.resize(begin);
                }
                used = true;
            }
            mUnsure -= unsure ? 1 : 0;
            // The loops' check of what writes their counters reads the
            // definitions not kept as well.
            if (!dropped.empty()) {
                Alternatives& alternatives = mAlternatives.emplace_back();
                alternatives.dropped = std::move(dropped);
                Attach(out, start, &alternatives);
            }
            if (!used) {
                Emit(out, token, hidden);
                continue;
            }
            if (mDepth == 1) {
                const size_t bytes = Bytes({out.begin() + static_cast<ptrdiff_t>(start), out.end()});
                if (bytes >= mCostliestBytes) {
                    mCostliestBytes = bytes;
                    mCostliest = std::string(token.text);
                }
            }
            // An expansion ending in a function-like macro's name takes the
            // arguments that follow the use, as the preprocessor's rescan does:
            // the rest of the tokens are read with it, in the text up to the
            // first directive after those arguments.
            if (out.size() > start && out.back().identifier && next < tokens.size() && tokens[next].text == "(" &&
                IsFunctionMacro(out.back().text) &&
                std::find(hidden.begin(), hidden.end(), out.back().text) == hidden.end()) {
                size_t end = tokens.size();
                if (text) {
                    const auto args = Arguments(tokens, next);
                    if (!Scanned(tokens, next, args, hidden, out.back().text)) {
                        return;
                    }
                    end = NextDirectiveFrom(args ? args->second : next);
                }
                std::vector<Token> rest(1, out.back());
                out.pop_back();
                rest.insert(rest.end(), tokens.begin() + static_cast<ptrdiff_t>(next),
                            tokens.begin() + static_cast<ptrdiff_t>(end));
                mSteps += rest.size();
                const size_t restStart = out.size();
                Expand(rest, out, hidden);
                if (rest[0].alternatives != nullptr) {
                    Attach(out, restStart, rest[0].alternatives);
                }
                next = end;
            }
            i = next - 1;
        }
    }

    bool IsFunctionMacro(std::string_view name) const {
        const auto found = mMacros.find(name);
        return found != mMacros.end() && std::any_of(found->second.macros.begin(), found->second.macros.end(),
                                                     [](const Macro& m) { return m.function; });
    }

    const std::vector<Directive>& mDirectives;
    size_t mNextDirective = 0;
    int mConditionDepth = 0;
    // The text's own tokens, whose places the directives name.
    const std::vector<Token>* mText = nullptr;
    // Expansions under way of macros whose definitions are unsure.
    size_t mUnsure = 0;
    std::unordered_map<std::string_view, Definitions> mMacros;
    std::deque<std::string> mPasted;
    std::deque<Alternatives> mAlternatives;
    // Alternatives of an expansion that made no token, for the next one made.
    std::vector<const Alternatives*> mPending;
    // A macro use right after a conditional group's directive: the next
    // token made stands there.
    bool mConditionPending = false;
    size_t mScanned = 0;
    size_t mSteps = 0;
    size_t mUses = 0;
    size_t mEmitted = 0;
    size_t mDepth = 0;
    bool mOverflow = false;
    std::string mCulprit;
    size_t mCostliestBytes = 0;
    std::string mCostliest;
};

struct Call {
    std::string_view name;
    // The passes of the loops around the call, multiplied.
    size_t times = 1;
    size_t token = 0;
};

struct Function {
    std::string_view name;
    // Bytes of its tokens, each times the passes of the loops around it, and
    // each once.
    size_t ownBytes = 0;
    size_t onceBytes = 0;
    // Its operations (ShaderOperationCost), each times the passes of the
    // loops around it.
    size_t ownOperations = 0;
    std::vector<Call> calls;
};

// A call is an identifier followed by "(" that is not a member ("a.f(").
bool IsCall(const std::vector<Token>& tokens, size_t i) {
    return tokens[i].identifier && i + 1 < tokens.size() && tokens[i + 1].text == "(" &&
           (i == 0 || tokens[i - 1].text != ".");
}

// What an Expander counts of the inlined text: its bytes, each loop's body
// once a pass or once, or its operations, once a pass.
enum class Count { Bytes, BytesLoopsOnce, Operations };

class Expander {
public:
    Expander(const std::vector<Function>& functions, Count count)
        : mFunctions(functions), mLoopsOnce(count == Count::BytesLoopsOnce), mCount(count) {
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
            const Function& function = mFunctions[index];
            size_t body = mCount == Count::Operations ? function.ownOperations
                          : mLoopsOnce                ? function.onceBytes
                                                      : function.ownBytes;
            for (const Call& call : function.calls) {
                body = AddSaturating(body, SiteSize(call));
            }
            bytes = std::max(bytes, body);
        }
        auto& finished = mState[name];
        finished.open = false;
        finished.done = true;
        finished.bytes = bytes;
        return bytes;
    }

    // What one call in the text costs: the callee inlined once for each
    // pass of the loops around it.
    size_t SiteSize(const Call& call) { return MultiplySaturating(CallSize(call.name), mLoopsOnce ? 1 : call.times); }

private:
    struct State {
        bool open = false;
        bool done = false;
        size_t bytes = 0;
    };
    const std::vector<Function>& mFunctions;
    const bool mLoopsOnce;
    const Count mCount;
    std::unordered_map<std::string_view, std::vector<size_t>> mByName;
    std::unordered_map<std::string_view, State> mState;
};

// Each token's share of the operations glslang found (`sites`): a site
// counts on the last token of the text that starts at or before its line
// and column. glslang counts a line's columns from 1 and puts an operation
// at its operator or inside its call's parentheses, so the token is always
// one of the operation's own statement, inside the loops around it.
std::vector<size_t> OperationsOnTokens(std::string_view text, const std::vector<Token>& tokens,
                                       std::span<const ShaderOperationCost::Site> sites) {
    if (sites.empty()) {
        return {};
    }
    struct Place {
        size_t line;
        size_t column;
        size_t token;
    };
    std::vector<Place> places;
    size_t line = 1;
    const char* lineStart = text.data();
    const char* scanned = text.data();
    for (size_t i = 0; i < tokens.size(); ++i) {
        const char* at = tokens[i].text.data();
        if (at < scanned || at >= text.data() + text.size()) {
            continue; // made by a macro, or read again: its uses count where they are
        }
        for (; scanned < at; ++scanned) {
            if (*scanned == '\n') {
                ++line;
                lineStart = scanned + 1;
            }
        }
        places.push_back({line, static_cast<size_t>(at - lineStart), i});
    }
    std::vector<size_t> costs(tokens.size(), 0);
    if (places.empty()) {
        return costs;
    }
    for (const ShaderOperationCost::Site& site : sites) {
        const auto after = std::upper_bound(places.begin(), places.end(), site, [](const auto& s, const Place& p) {
            return s.line != p.line ? s.line < p.line : s.column < p.column;
        });
        const size_t token = after == places.begin() ? places.front().token : std::prev(after)->token;
        costs[token] = AddSaturating(costs[token], static_cast<size_t>(site.operations));
    }
    return costs;
}

// The line of `text`, from 1, that the token at `index` comes from; a
// token that a macro's "##" made is on the line of the last token before it
// that the text holds, and 0 when there is none.
size_t LineOf(std::string_view text, const std::vector<Token>& tokens, size_t index) {
    for (size_t i = index + 1; i-- > 0;) {
        const char* at = tokens[i].text.data();
        if (at >= text.data() && at < text.data() + text.size()) {
            const auto offset = static_cast<size_t>(at - text.data());
            return 1 +
                   static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(offset), '\n'));
        }
    }
    return 0;
}

// The text of line `line` (from 1), without its leading and trailing space.
std::string LineText(std::string_view text, size_t line) {
    size_t start = 0;
    for (size_t l = 1; l < line && start != std::string_view::npos; ++l) {
        start = text.find('\n', start);
        start = start == std::string_view::npos ? start : start + 1;
    }
    if (line == 0 || start == std::string_view::npos) {
        return {};
    }
    std::string_view rest = text.substr(start, text.find('\n', start) - start);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())) != 0) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())) != 0) {
        rest.remove_suffix(1);
    }
    return std::string(rest);
}

} // namespace

// The first "#if" or "#elif" whose condition computes: holds anything but
// names, "defined", decimal numbers below 2^31, comparisons, "!", "&&",
// "||", bitwise "&", "|", "^" and brackets, itself or in a definition of a
// name it uses (or they use), or an "#if", "#elif", "#ifdef" or "#ifndef"
// that names a reserved name ("GL_..." or holding "__": those a compiler
// defines itself) the text never defines, but __VERSION__, __LINE__ and
// GL_ES. glslang's preprocessor computes in 32 bits and Mesa's in 64:
// "(65536 * 65536) == 0" holds in one and not the other; and each defines
// names of its own (glslang GL_GOOGLE_include_directive, which Mesa does
// not): each then reads another shader than the checks here judged.
const Directive* ComputedCondition(const std::vector<Directive>& directives) {
    std::unordered_map<std::string_view, std::vector<const Directive*>> definitions;
    for (const Directive& directive : directives) {
        if (directive.words.size() >= 2 && directive.words[0].text == "define") {
            definitions[directive.words[1].text].push_back(&directive);
        }
    }
    const auto plain = [](std::span<const Token> words) {
        for (size_t i = 0; i < words.size(); ++i) {
            const std::string_view t = words[i].text;
            if (words[i].identifier) {
                continue;
            }
            if (std::isdigit(static_cast<unsigned char>(t[0])) != 0) {
                uint64_t value = 0;
                const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
                if (error != std::errc() || end != t.data() + t.size() || value > 2147483647 ||
                    (t.size() > 1 && t[0] == '0')) {
                    return false;
                }
                continue;
            }
            const bool shift = (t == "<" || t == ">") && i + 1 < words.size() && words[i + 1].text == t &&
                               t.data() + 1 == words[i + 1].text.data();
            if (t.size() != 1 || std::string_view("()!&|=<>^").find(t[0]) == std::string_view::npos || shift) {
                return false;
            }
        }
        return true;
    };
    const auto known = [&](const Token& word) {
        const bool reserved = word.text.starts_with("GL_") || word.text.find("__") != std::string_view::npos;
        return !word.identifier || !reserved || word.text == "__VERSION__" || word.text == "__LINE__" ||
               word.text == "GL_ES" || definitions.contains(word.text);
    };
    for (const Directive& directive : directives) {
        if (directive.words.empty()) {
            continue;
        }
        if (directive.words[0].text == "ifdef" || directive.words[0].text == "ifndef") {
            if (directive.words.size() < 2 || !known(directive.words[1])) {
                return &directive;
            }
            continue;
        }
        if (directive.words[0].text != "if" && directive.words[0].text != "elif") {
            continue;
        }
        // The condition, then the definitions of every name it reaches.
        std::vector<std::span<const Token>> pending{std::span<const Token>(directive.words).subspan(1)};
        std::unordered_set<std::string_view> seen;
        while (!pending.empty()) {
            const std::span<const Token> words = pending.back();
            pending.pop_back();
            if (!plain(words) || !std::all_of(words.begin(), words.end(), known)) {
                return &directive;
            }
            for (const Token& word : words) {
                if (!word.identifier || !seen.insert(word.text).second) {
                    continue;
                }
                if (const auto found = definitions.find(word.text); found != definitions.end()) {
                    for (const Directive* definition : found->second) {
                        pending.push_back(std::span<const Token>(definition->words).subspan(2));
                    }
                }
            }
        }
    }
    return nullptr;
}

Measure Of(std::string_view written, std::span<const ShaderOperationCost::Site> sites, std::string_view entry) {
    const std::string text = Spliced(written);
    std::vector<Directive> directives;
    std::vector<Token> tokens = Tokenize(text, &directives);
    Measure conditioned;
    if (const Directive* computed = ComputedCondition(directives); computed != nullptr) {
        const char* at = computed->words[0].text.data();
        conditioned.computedConditionLine = 1 + static_cast<size_t>(std::count(text.data(), at, '\n'));
    }
    MacroExpander macros(directives);
    if (!macros.Empty()) {
        tokens = macros.Expand(tokens);
        if (macros.Overflowed()) {
            Measure all;
            all.bytes = all.onceBytes = all.expandedBytes = std::numeric_limits<size_t>::max();
            all.operations = std::numeric_limits<uint64_t>::max();
            all.costliestMacro = macros.Culprit();
            all.computedConditionLine = conditioned.computedConditionLine;
            return all;
        }
    }
    // Each macro use costs the preprocessor about what a few bytes of text
    // cost the compiler (in Mesa here, 2^17 uses that make nothing took
    // 0.2 to 0.35 s a build, a quarter of what 64 KiB of text takes): one
    // byte a use, so that uses making nothing are bounded with the text.
    const size_t uses = macros.Uses();
    const size_t expanded = AddSaturating(Bytes(tokens), uses);
    const std::vector<size_t> costs = OperationsOnTokens(text, tokens, sites);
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
    // Each token counts once for each pass of the loops around it.
    const std::vector<ShaderLoops::Loop> loops = ShaderLoops::Find(tokens);
    struct OpenLoop {
        size_t end;
        size_t times;
    };
    std::vector<OpenLoop> open;
    size_t nextLoop = 0;
    std::vector<size_t> times(tokens.size(), 1);
    for (size_t i = 0; i < tokens.size(); ++i) {
        while (!open.empty() && open.back().end <= i) {
            open.pop_back();
        }
        for (; nextLoop < loops.size() && loops[nextLoop].bodyBegin <= i; ++nextLoop) {
            const ShaderLoops::Loop& loop = loops[nextLoop];
            if (loop.bodyBegin == i && loop.bodyEnd > i) {
                const size_t outer = open.empty() ? 1 : open.back().times;
                open.push_back({loop.bodyEnd, MultiplySaturating(outer, std::max<uint64_t>(loop.passes, 1))});
            }
        }
        times[i] = open.empty() ? 1 : open.back().times;
        const Token& token = tokens[i];
        Function& owner = current != nullptr ? *current : file;
        owner.ownBytes = AddSaturating(owner.ownBytes, MultiplySaturating(token.text.size(), times[i]));
        owner.onceBytes += token.text.size();
        if (!costs.empty() && costs[i] != 0) {
            owner.ownOperations = AddSaturating(owner.ownOperations, MultiplySaturating(costs[i], times[i]));
        }
        // At file scope "type name(" declares; anything else before "(" calls.
        if (IsCall(tokens, i) && (braceDepth > 0 || i == 0 || !tokens[i - 1].identifier)) {
            owner.calls.push_back({token.text, times[i], i});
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
                // The return type ends in a name, or in "]" when it is an
                // array ("float[2] f(").
                pendingName =
                    i > 1 && tokens[i - 1].identifier && (tokens[i - 2].identifier || tokens[i - 2].text == "]")
                        ? tokens[i - 1].text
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
                functions.push_back({pendingName, 0, 0, 0, {}});
                current = &functions.back();
            }
            pendingName = {};
            afterParameters = false;
        } else if (!token.identifier && token.text != ":") {
            pendingName = {};
            afterParameters = false;
        }
    }

    Expander expander(functions, Count::Bytes);
    Expander once(functions, Count::BytesLoopsOnce);
    Expander operations(functions, Count::Operations);
    Measure measure;
    measure.bytes = file.ownBytes;
    measure.onceBytes = file.onceBytes;
    measure.operations = file.ownOperations;
    // What each token weighs with the calls it makes, for the loops' weights.
    std::vector<double> weight(tokens.size() + 1, 0);
    size_t costliest = 0;
    const auto addCalls = [&](const Function& function) {
        for (const Call& call : function.calls) {
            const size_t size = expander.SiteSize(call);
            measure.bytes = AddSaturating(measure.bytes, size);
            measure.onceBytes = AddSaturating(measure.onceBytes, once.SiteSize(call));
            measure.operations = AddSaturating(measure.operations, operations.SiteSize(call));
            weight[call.token] += static_cast<double>(size);
            if (size >= costliest && size > 0) {
                costliest = size;
                measure.costliest = std::string(call.name);
            }
        }
    };
    addCalls(file);
    for (const Function& function : functions) {
        measure.bytes = AddSaturating(measure.bytes, function.ownBytes);
        measure.onceBytes = AddSaturating(measure.onceBytes, function.onceBytes);
        measure.operations = AddSaturating(measure.operations, function.ownOperations);
        addCalls(function);
    }
    if (!entry.empty() && operations.Defines(entry)) {
        uint64_t run = file.ownOperations;
        for (const Call& call : file.calls) {
            run = AddSaturating(run, operations.SiteSize(call));
        }
        measure.operations = AddSaturating(run, operations.CallSize(entry));
    }
    measure.bytes = AddSaturating(measure.bytes, uses);
    measure.onceBytes = AddSaturating(measure.onceBytes, uses);
    measure.expandedBytes = expanded;
    measure.costliestMacro = macros.Costliest();

    // Prefix sums of the weights: a loop weighs what its body's tokens do.
    double sum = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const double own = weight[i] + static_cast<double>(tokens[i].text.size()) * static_cast<double>(times[i]);
        weight[i] = sum;
        sum += own;
    }
    weight[tokens.size()] = sum;
    double heaviest = 0;
    const ShaderLoops::Loop* costliestLoop = nullptr;
    for (const ShaderLoops::Loop& loop : loops) {
        const double loopWeight = weight[loop.bodyEnd] - weight[loop.bodyBegin];
        if (loop.uncounted == nullptr && loop.passes > 1 && loopWeight > heaviest) {
            heaviest = loopWeight;
            costliestLoop = &loop;
        }
        if (loop.uncounted != nullptr && measure.uncountedLoop == nullptr) {
            measure.uncountedLoop = loop.uncounted;
            measure.uncountedLoopLine = LineOf(text, tokens, loop.keyword);
            measure.uncountedLoopText = LineText(text, measure.uncountedLoopLine);
        }
    }
    if (costliestLoop != nullptr) {
        measure.costliestLoopLine = LineOf(text, tokens, costliestLoop->keyword);
        measure.costliestLoopPasses = costliestLoop->passes;
    }
    measure.computedConditionLine = conditioned.computedConditionLine;
    return measure;
}

std::string Check(std::string_view text, size_t limit, bool countedLoopsOnly) {
    const Measure measure = Of(text);
    if (countedLoopsOnly && measure.computedConditionLine != 0) {
        return fmt::format("a conditional group whose condition computes or names a compiler's own macro at line "
                           "{} of its shader: its checks here and its driver may read it apart, and so read "
                           "different shaders",
                           measure.computedConditionLine);
    }
    if (countedLoopsOnly && measure.uncountedLoop != nullptr) {
        const std::string where = measure.uncountedLoopLine == 0
                                      ? std::string("on a line its macros make")
                                      : fmt::format("at line {} of its shader, \"{}\"", measure.uncountedLoopLine,
                                                    Vorn::LogText(measure.uncountedLoopText));
        return fmt::format("{} {}: a loop runs its passes at every pixel, so a pushed shader's loops must count "
                           "them with constants",
                           measure.uncountedLoop, where);
    }
    if (measure.bytes <= limit) {
        return {};
    }
    const std::string size = measure.bytes == std::numeric_limits<size_t>::max()
                                 ? std::string("more than ") + std::to_string(limit)
                                 : std::to_string(measure.bytes);
    if (!measure.costliestMacro.empty() && measure.expandedBytes > limit) {
        const std::string made = measure.expandedBytes == std::numeric_limits<size_t>::max()
                                     ? std::string("more than ") + std::to_string(limit)
                                     : std::to_string(measure.expandedBytes);
        return fmt::format("its macros, expanded as a compiler does, make {} bytes of shader (costliest macro "
                           "\"{}\"), over the {} bytes a shader may make",
                           made, measure.costliestMacro, limit);
    }
    if (measure.onceBytes <= limit && measure.costliestLoopLine != 0) {
        return fmt::format("its loops, unrolled by their counts as their passes run, make {} bytes of shader "
                           "(costliest loop at line {}, {} passes), over the {} bytes a shader may make",
                           size, measure.costliestLoopLine, measure.costliestLoopPasses, limit);
    }
    return fmt::format("its calls, inlined as a compiler does, make {} bytes of shader (costliest call \"{}\"), "
                       "over the {} bytes a shader may make",
                       size, measure.costliest, limit);
}

} // namespace Fast::ShaderInlineSize
