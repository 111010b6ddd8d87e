#include "fast/backends/ShaderArraySize.h"

#include "fast/backends/ShaderGlslang.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <fmt/format.h>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace Fast::ShaderArraySize {

using ShaderGlslang::MessagesFor;
using ShaderGlslang::SetUp;
using ShaderGlslang::StageOf;
using ShaderGlslang::Strings;

namespace {

constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();

uint64_t Multiply(uint64_t a, uint64_t b) {
    if (a != 0 && b > kSaturated / a) {
        return kSaturated;
    }
    return a * b;
}

uint64_t Add(uint64_t a, uint64_t b) {
    return b > kSaturated - a ? kSaturated : a + b;
}

// Counts the components of types, each struct's members once however many
// times it is nested or named.
class ComponentCounter {
public:
    // Every scalar component of a value of the type.
    uint64_t All(const glslang::TType& type) {
        uint64_t element = 0;
        if (type.isStruct()) {
            element = Members(type.getStruct()).all;
        } else if (type.isMatrix()) {
            element =
                Multiply(static_cast<uint64_t>(type.getMatrixCols()), static_cast<uint64_t>(type.getMatrixRows()));
        } else {
            element = static_cast<uint64_t>(std::max(type.getVectorSize(), 1));
        }
        return Multiply(element, Elements(type));
    }

    // The components of the type that lie in arrays: all of them for an
    // array, those of its array members for a struct.
    uint64_t InArrays(const glslang::TType& type) {
        if (type.isArray()) {
            return All(type);
        }
        return type.isStruct() ? Members(type.getStruct()).inArrays : 0;
    }

private:
    struct Counts {
        uint64_t all = 0;
        uint64_t inArrays = 0;
    };

    // The elements of an array type, every dimension multiplied out; 1 for
    // a type that is no array. An unsized array has none yet.
    static uint64_t Elements(const glslang::TType& type) {
        if (!type.isArray()) {
            return 1;
        }
        const glslang::TArraySizes& sizes = *type.getArraySizes();
        uint64_t elements = 1;
        for (int d = 0; d < sizes.getNumDims(); d++) {
            elements = Multiply(elements, static_cast<uint64_t>(std::max(sizes.getDimSize(d), 0)));
        }
        return elements;
    }

    Counts Members(const glslang::TTypeList* members) {
        if (members == nullptr) {
            return {};
        }
        if (const auto known = mStructs.find(members); known != mStructs.end()) {
            return known->second;
        }
        Counts counts;
        for (const glslang::TTypeLoc& member : *members) {
            counts.all = Add(counts.all, All(*member.type));
            counts.inArrays = Add(counts.inArrays, InArrays(*member.type));
        }
        mStructs.emplace(members, counts);
        return counts;
    }

    std::unordered_map<const glslang::TTypeList*, Counts> mStructs;
};

// Visits every symbol of the tree: each use of a local (one declared
// without an initialiser has no node of its own, and one never used costs
// its compiler nothing), each initialised declaration, and the globals and
// uniforms the tree lists for its linker.
class ArraySymbols : public glslang::TIntermTraverser {
public:
    void visitSymbol(glslang::TIntermSymbol* symbol) override {
        if (!mSeen.insert(symbol->getId()).second) {
            return;
        }
        const uint64_t components = mCounter.InArrays(symbol->getType());
        if (components == 0) {
            return;
        }
        measure.components = Add(measure.components, components);
        if (components > mLargest) {
            mLargest = components;
            measure.largest = symbol->getName().c_str();
        }
    }

    Measure measure;

private:
    ComponentCounter mCounter;
    std::unordered_set<long long> mSeen;
    uint64_t mLargest = 0;
};

bool IsSignedInteger(const glslang::TType& type) {
    const glslang::TBasicType basic = type.getBasicType();
    return basic == glslang::EbtInt || basic == glslang::EbtInt8 || basic == glslang::EbtInt16 ||
           basic == glslang::EbtInt64;
}

// The uniforms the divisors of a text read for its divisions are put behind
// ("(qnz_divisor_kept ? D : D)"), so that glslang folds no division of
// constants away: each stays in the tree with its divisor as written. A
// divisor written as one integer literal goes behind kKept; any other
// behind kComputed, for its value is one the compilers fold, and glslang
// folds in double what the driver may fold in float, rounds halves its own
// way, and so on: only a literal reads the same to both.
constexpr const char* kKept = "qnz_divisor_kept";
constexpr const char* kComputed = "qnz_divisor_computed";

// Finds the signed integer divisions and remainders a CPU renderer may trap
// on (Measure::trap): those whose divisor is not a literal other than -1.
class Divisions : public glslang::TIntermTraverser {
public:
    bool visitBinary(glslang::TVisit, glslang::TIntermBinary* node) override {
        const glslang::TOperator op = node->getOp();
        const bool remainder = op == glslang::EOpMod || op == glslang::EOpModAssign;
        if (!remainder && op != glslang::EOpDiv && op != glslang::EOpDivAssign) {
            return true;
        }
        if (trap.empty() && IsSignedInteger(node->getLeft()->getType()) && !SafeDivisor(node->getRight())) {
            trap = fmt::format("it takes a signed integer {} whose divisor is not an integer literal other than -1 "
                               "(the smallest int by -1 stops the program on a CPU renderer)",
                               remainder ? "remainder" : "quotient");
        }
        return true;
    }

    // A marked divisor's second branch is its text as written, for its
    // type: its divisions are read in the marked branch.
    bool visitSelection(glslang::TVisit, glslang::TIntermSelection* node) override {
        const glslang::TIntermSymbol* condition = node->getCondition()->getAsSymbolNode();
        if (condition == nullptr || (condition->getName() != kKept && condition->getName() != kComputed) ||
            node->getTrueBlock() == nullptr) {
            return true;
        }
        node->getTrueBlock()->traverse(this);
        return false;
    }

    std::string trap;

private:
    static bool SafeDivisor(TIntermNode* divisor) {
        // Only a literal divisor, put behind kKept, may be safe: the value
        // it holds.
        glslang::TIntermSelection* kept = divisor->getAsSelectionNode();
        if (kept == nullptr) {
            return false;
        }
        const glslang::TIntermSymbol* condition = kept->getCondition()->getAsSymbolNode();
        if (condition == nullptr || condition->getName() != kKept || kept->getTrueBlock() == nullptr) {
            return false;
        }
        divisor = kept->getTrueBlock();
        const glslang::TIntermConstantUnion* constant = divisor->getAsConstantUnion();
        if (constant == nullptr) {
            return false;
        }
        const glslang::TConstUnionArray& values = constant->getConstArray();
        for (int i = 0; i < values.size(); ++i) {
            const long long value =
                values[i].getType() == glslang::EbtInt64 ? values[i].getI64Const() : values[i].getIConst();
            if (value == -1) {
                return false;
            }
        }
        return values.size() > 0;
    }
};

// The tokens of preprocessed shader text (no comments, no macros): words and
// numbers (an exponent's sign included), operators of one to three
// characters, and each directive line whole.
std::vector<std::string> PreprocessedTokens(std::string_view text) {
    static constexpr std::string_view kOperators[] = {
        "<<=", ">>=", "++", "--", "+=", "-=", "*=", "/=", "%=", "<<", ">>",
        "&&",  "||",  "^^", "==", "!=", "<=", ">=", "&=", "|=", "^="};
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.'; };
    std::vector<std::string> tokens;
    size_t i = 0;
    bool lineStart = true;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++i;
        } else if (c == '#' && lineStart) {
            const size_t end = std::min(text.find('\n', i), text.size());
            tokens.emplace_back(text.substr(i, end - i));
            i = end;
        } else if (word(c)) {
            const size_t start = i;
            const bool number = std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.';
            while (i < text.size() && (word(text[i]) || (number && (text[i] == '+' || text[i] == '-') &&
                                                         (text[i - 1] == 'e' || text[i - 1] == 'E')))) {
                ++i;
            }
            tokens.emplace_back(text.substr(start, i - start));
            lineStart = false;
        } else {
            size_t length = 1;
            for (const std::string_view op : kOperators) {
                if (text.substr(i, op.size()) == op) {
                    length = op.size();
                    break;
                }
            }
            tokens.emplace_back(text.substr(i, length));
            i += length;
            lineStart = false;
        }
    }
    return tokens;
}

// Whether tokens [begin, end) are one integer literal, perhaps signed and
// bracketed ("3", "-0x10", "(2u)").
bool IntegerLiteral(const std::vector<std::string>& tokens, size_t begin, size_t end) {
    while (end - begin >= 2 && tokens[begin] == "(" && tokens[end - 1] == ")") {
        ++begin;
        --end;
    }
    if (end - begin == 2 && (tokens[begin] == "-" || tokens[begin] == "+")) {
        ++begin;
    }
    if (end - begin != 1) {
        return false;
    }
    std::string_view digits = tokens[begin];
    if (!digits.empty() && (digits.back() == 'u' || digits.back() == 'U')) {
        digits.remove_suffix(1);
    }
    const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (hex) {
        digits.remove_prefix(2);
    }
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [hex](char c) {
        return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                   : std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// Whether tokens [begin, end) are an integer literal or an integer vector
// of them ("ivec2(2, -3)"): values both compilers read alike.
bool LiteralDivisor(const std::vector<std::string>& tokens, size_t begin, size_t end) {
    static constexpr std::string_view kVectors[] = {"ivec2", "ivec3", "ivec4", "uvec2", "uvec3", "uvec4"};
    if (end - begin < 4 || std::find(std::begin(kVectors), std::end(kVectors), tokens[begin]) == std::end(kVectors) ||
        tokens[begin + 1] != "(" || tokens[end - 1] != ")") {
        return IntegerLiteral(tokens, begin, end);
    }
    size_t argument = begin + 2;
    for (size_t j = argument; j < end - 1; ++j) {
        if (tokens[j] == ",") {
            if (!IntegerLiteral(tokens, argument, j)) {
                return false;
            }
            argument = j + 1;
        }
    }
    return IntegerLiteral(tokens, argument, end - 1);
}

// The most text the divisors' marks may make: a divisor holding divisions
// is written twice, marked and as it stands, so nesting grows the text.
constexpr size_t kMaxKeptText = size_t{4} << 20;

// Writes preprocessed shader text with each divisor put behind a uniform:
// the operand after "/" or "%" (its prefix operators, a name, number or
// bracket, and what selects, indexes or calls it), or all of what "/=" or
// "%=" assigns. A divisor holding divisions of its own is written marked,
// for the tree, and as written, for the type the marks keep.
class DivisorMarks {
public:
    explicit DivisorMarks(std::string_view preprocessed)
        : mTokens(PreprocessedTokens(preprocessed)), mMatch(mTokens.size(), mTokens.size()) {
        std::vector<size_t> open;
        for (size_t i = 0; i < mTokens.size(); ++i) {
            const std::string& t = mTokens[i];
            if (t == "(" || t == "[" || t == "{") {
                open.push_back(i);
            } else if ((t == ")" || t == "]" || t == "}") && !open.empty()) {
                mMatch[open.back()] = i;
                mMatch[i] = open.back();
                open.pop_back();
            }
        }
    }

    // The marked text, or none when an operand cannot be followed or the
    // marks pass kMaxKeptText.
    std::optional<std::string> Text() {
        // The directives that open a shader (#version, #extension) come
        // before its first declaration: the uniforms follow them.
        size_t begin = 0;
        while (begin < mTokens.size() && mTokens[begin][0] == '#') {
            ++begin;
        }
        std::string out;
        Copy(0, begin, out);
        out += std::string("uniform bool ") + kKept + ";\nuniform bool " + kComputed + ";\n";
        if (!Write(begin, mTokens.size(), out)) {
            return std::nullopt;
        }
        return out;
    }

private:
    size_t OperandEnd(size_t j) const {
        const size_t none = mTokens.size() + 1;
        while (j < mTokens.size() && (mTokens[j] == "-" || mTokens[j] == "+" || mTokens[j] == "!" ||
                                      mTokens[j] == "~" || mTokens[j] == "++" || mTokens[j] == "--")) {
            ++j;
        }
        if (j >= mTokens.size()) {
            return none;
        }
        const char first = mTokens[j][0];
        if (mTokens[j] == "(") {
            j = mMatch[j] + 1;
        } else if (std::isalnum(static_cast<unsigned char>(first)) != 0 || first == '_' || first == '.') {
            ++j;
        } else {
            return none;
        }
        while (j < mTokens.size()) {
            if ((mTokens[j] == "[" || mTokens[j] == "(") && mMatch[j] < mTokens.size()) {
                j = mMatch[j] + 1;
            } else if (mTokens[j] == "." && j + 1 < mTokens.size()) {
                j += 2; // "c . y", as glslang writes a selection
            } else if (mTokens[j] == "++" || mTokens[j] == "--" || mTokens[j][0] == '.') {
                ++j;
            } else {
                break;
            }
        }
        return j;
    }

    size_t AssignedEnd(size_t j) const {
        while (j < mTokens.size() && mTokens[j] != ";" && mTokens[j] != "," && mTokens[j] != ")" && mTokens[j] != "]" &&
               mTokens[j] != "}") {
            j = (mTokens[j] == "(" || mTokens[j] == "[" || mTokens[j] == "{") && mMatch[j] < mTokens.size()
                    ? mMatch[j] + 1
                    : j + 1;
        }
        return j;
    }

    // Tokens [begin, end) as they stand, directives on lines of their own.
    void Copy(size_t begin, size_t end, std::string& out) const {
        for (size_t j = begin; j < end; ++j) {
            if (mTokens[j][0] == '#') {
                out += '\n';
                out += mTokens[j];
                out += '\n';
            } else {
                out += mTokens[j];
                out += ' ';
            }
        }
    }

    // Tokens [begin, end) with their divisors marked.
    bool Write(size_t begin, size_t end, std::string& out) const {
        for (size_t i = begin; i < end; ++i) {
            Copy(i, i + 1, out);
            const std::string& t = mTokens[i];
            if (t != "/" && t != "%" && t != "/=" && t != "%=") {
                continue;
            }
            const size_t divisorEnd = t.size() == 2 ? AssignedEnd(i + 1) : OperandEnd(i + 1);
            if (divisorEnd > end || divisorEnd == i + 1) {
                return false;
            }
            const bool literal = LiteralDivisor(mTokens, i + 1, divisorEnd);
            out += "(";
            out += literal ? kKept : kComputed;
            out += " ? ";
            if (!Write(i + 1, divisorEnd, out)) {
                return false;
            }
            out += " : ";
            Copy(i + 1, divisorEnd, out);
            out += ") ";
            if (out.size() > kMaxKeptText) {
                return false;
            }
            i = divisorEnd - 1;
        }
        return true;
    }

    std::vector<std::string> mTokens;
    std::vector<size_t> mMatch;
};

// glslang's first error line without its "ERROR: " mark.
std::string FirstError(const char* log) {
    std::string_view text = log != nullptr ? log : "";
    const size_t error = text.find("ERROR: ");
    if (error != std::string_view::npos) {
        text.remove_prefix(error + 7);
    }
    const size_t end = text.find('\n');
    return std::string(text.substr(0, end));
}

} // namespace

namespace {

// The text as glslang's preprocessor writes it, or none with `error` set.
std::optional<std::string> PreprocessedText(std::string_view text, Source source, std::string& error) {
    const Strings readingText(text);
    glslang::TShader reading(StageOf(source));
    SetUp(reading, readingText, source);
    std::string preprocessed;
    glslang::TShader::ForbidIncluder includer;
    if (!reading.preprocess(GetDefaultResources(), source == Source::Hlsl ? 100 : 110, ENoProfile, false, false,
                            MessagesFor(source), &preprocessed, includer)) {
        error = FirstError(reading.getInfoLog());
        return std::nullopt;
    }
    return preprocessed;
}

// Measure::trap of a text glslang parses: its divisions read once glslang
// can fold none of them (their divisors kept behind a uniform), functions
// never called included, since its driver compiles those too.
std::string Traps(std::string_view text, Source source) {
    const int version = source == Source::Hlsl ? 100 : 110;
    const EShMessages messages = MessagesFor(source);
    std::string error;
    const std::optional<std::string> preprocessed = PreprocessedText(text, source, error);
    if (!preprocessed) {
        return "its divisions cannot be read: it does not preprocess";
    }
    const std::optional<std::string> kept = DivisorMarks(*preprocessed).Text();
    if (!kept) {
        return "its divisions cannot be read: a divisor it does not end, or divisions nested past what the check "
               "reads";
    }
    const Strings keptText(*kept);
    glslang::TShader divisions(StageOf(source));
    SetUp(divisions, keptText, source);
    if (!divisions.parse(GetDefaultResources(), version, false,
                         static_cast<EShMessages>(messages | EShMsgKeepUncalled))) {
        return "its divisions cannot be read: " + FirstError(divisions.getInfoLog());
    }
    Divisions found;
    if (TIntermNode* root = divisions.getIntermediate()->getTreeRoot(); root != nullptr) {
        root->traverse(&found);
    }
    return found.trap;
}

} // namespace

Measure Of(std::string_view text, Source source) {
    ShaderGlslang::Initialize();

    const Strings shaderText(text);
    glslang::TShader shader(StageOf(source));
    SetUp(shader, shaderText, source);
    const EShMessages messages = MessagesFor(source);
    Measure measure;
    // A shader without #version is GLSL 1.10, as the driver reads it.
    if (!shader.parse(GetDefaultResources(), source == Source::Hlsl ? 100 : 110, false, messages)) {
        measure.error = FirstError(shader.getInfoLog());
        return measure;
    }
    ArraySymbols symbols;
    if (TIntermNode* root = shader.getIntermediate()->getTreeRoot(); root != nullptr) {
        root->traverse(&symbols);
    }
    measure = std::move(symbols.measure);
    measure.parsed = true;
    measure.trap = Traps(text, source);
    return measure;
}

std::string Preprocessed(std::string_view text, Source source) {
    ShaderGlslang::Initialize();
    std::string error;
    std::optional<std::string> preprocessed = PreprocessedText(text, source, error);
    if (!preprocessed) {
        throw std::runtime_error("it does not preprocess: " + (error.empty() ? std::string("no error line") : error));
    }
    return std::move(*preprocessed);
}

std::string Check(std::string_view text, Source source, uint64_t limit) {
    const Measure measure = Of(text, source);
    const char* what = source == Source::GlslVertex     ? "vertex shader"
                       : source == Source::GlslFragment ? "fragment shader"
                                                        : "shader";
    // Its arrays are unknown: the driver may take the text and give each
    // element storage and code, however many.
    if (!measure.parsed) {
        return fmt::format("{} does not parse: {}", what, measure.error.empty() ? "no error line" : measure.error);
    }
    if (!measure.trap.empty()) {
        return fmt::format("{}: {}", what, measure.trap);
    }
    if (measure.components <= limit) {
        return {};
    }
    return fmt::format("{} declares arrays of {} components (the largest \"{}\"), past the {} a shader may", what,
                       measure.components, measure.largest, limit);
}

} // namespace Fast::ShaderArraySize
