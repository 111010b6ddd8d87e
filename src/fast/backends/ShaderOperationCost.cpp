#include "fast/backends/ShaderOperationCost.h"

#include "fast/backends/ShaderGlslang.h"
#include "fast/backends/ShaderInlineSize.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace Fast::ShaderOperationCost {

namespace {

uint64_t Components(const glslang::TType& type) {
    return static_cast<uint64_t>(std::max(type.computeNumComponents(), 1));
}

uint64_t Cubed(int n) {
    const auto side = static_cast<uint64_t>(std::max(n, 1));
    return side * side * side;
}

bool IsInteger(const glslang::TType& type) {
    return type.isIntegerDomain();
}

// Doubles and 64-bit integers: half as many to a vector register.
bool IsWide(const glslang::TType& type) {
    const glslang::TBasicType basic = type.getBasicType();
    return basic == glslang::EbtDouble || basic == glslang::EbtInt64 || basic == glslang::EbtUint64;
}

bool IsTranscendental(glslang::TOperator op) {
    switch (op) {
    case glslang::EOpSin:
    case glslang::EOpCos:
    case glslang::EOpTan:
    case glslang::EOpAsin:
    case glslang::EOpAcos:
    case glslang::EOpAtan:
    case glslang::EOpSinh:
    case glslang::EOpCosh:
    case glslang::EOpTanh:
    case glslang::EOpAsinh:
    case glslang::EOpAcosh:
    case glslang::EOpAtanh:
    case glslang::EOpPow:
    case glslang::EOpExp:
    case glslang::EOpLog:
    case glslang::EOpExp2:
    case glslang::EOpLog2:
    case glslang::EOpSqrt:
    case glslang::EOpInverseSqrt:
        return true;
    default:
        return false;
    }
}

// Structs and arrays: values no register holds whole.
bool IsAggregate(const glslang::TType& type) {
    return type.isStruct() || type.isArray();
}

// The copies of the structs and arrays a call is given, each copied in
// (and out again for an out or inout parameter).
uint64_t AggregateArgumentCopies(const glslang::TIntermAggregate* call) {
    uint64_t operations = 0;
    if (call == nullptr) {
        return 0;
    }
    for (TIntermNode* argument : call->getSequence()) {
        const glslang::TIntermTyped* typed = argument != nullptr ? argument->getAsTyped() : nullptr;
        if (typed != nullptr && IsAggregate(typed->getType())) {
            operations += kAggregateCopy * Components(typed->getType());
        }
    }
    return operations;
}

// The operations one evaluation of a node runs, its operands' own apart, on
// components of 32 bits. What no case names runs one operation a component
// of its result.
uint64_t NarrowOperationsOf(glslang::TIntermOperator& node) {
    const glslang::TOperator op = node.getOp();
    const glslang::TType& result = node.getType();
    const uint64_t components = Components(result);
    if (node.isConstructor()) {
        // A struct or an array built of other values copies them in.
        return IsAggregate(result) ? kAggregateCopy * components : 0;
    }
    if (node.isTexture() || node.isImage() || node.isSparseTexture()) {
        return kTextureRead;
    }
    if (IsTranscendental(op)) {
        return components * kTranscendental;
    }
    glslang::TIntermBinary* binary = node.getAsBinaryNode();
    glslang::TIntermUnary* unary = node.getAsUnaryNode();
    glslang::TIntermAggregate* aggregate = node.getAsAggregate();
    const glslang::TType* first = binary != nullptr  ? &binary->getLeft()->getType()
                                  : unary != nullptr ? &unary->getOperand()->getType()
                                  : aggregate != nullptr && !aggregate->getSequence().empty() &&
                                          aggregate->getSequence()[0]->getAsTyped() != nullptr
                                      ? &aggregate->getSequence()[0]->getAsTyped()->getType()
                                      : nullptr;
    switch (op) {
    // A struct or an array does not fit a register: its copy moves each
    // component, and so does each struct or array a call is given. A
    // swap of two structs of 256 floats in a loop weighed nothing.
    case glslang::EOpAssign:
        return IsAggregate(result) ? kAggregateCopy * components : 0;
    case glslang::EOpFunctionCall:
        return AggregateArgumentCopies(aggregate);
    // A comparison compares every component, whatever it answers: two
    // structs of 256 floats compared 420 times a pixel weighed one
    // operation a pass.
    case glslang::EOpEqual:
    case glslang::EOpNotEqual:
        return first != nullptr ? kComparison * Components(*first) : components;
    case glslang::EOpAny:
    case glslang::EOpAll:
        return first != nullptr ? Components(*first) : components;
    // What moves or names values, and the calls whose bodies the text
    // weighs where they are written.
    case glslang::EOpNull:
    case glslang::EOpSequence:
    case glslang::EOpLinkerObjects:
    case glslang::EOpFunction:
    case glslang::EOpParameters:
    case glslang::EOpComma:
    case glslang::EOpIndexDirect:
    case glslang::EOpIndexDirectStruct:
    case glslang::EOpVectorSwizzle:
    case glslang::EOpTranspose:
        return 0;
    // An element chosen at run time may read any of them.
    case glslang::EOpIndexIndirect:
        return first != nullptr ? Components(*first) : components;
    case glslang::EOpMatrixTimesMatrix:
    case glslang::EOpMatrixTimesMatrixAssign:
        // R x K by K x C: R * C sums of K products.
        return first != nullptr && first->isMatrix()
                   ? 2 * components * static_cast<uint64_t>(std::max(first->getMatrixCols(), 1))
                   : components;
    case glslang::EOpMatrixTimesVector:
    case glslang::EOpVectorTimesMatrix:
    case glslang::EOpVectorTimesMatrixAssign: {
        const glslang::TType* matrix =
            binary != nullptr && binary->getRight()->getType().isMatrix() ? &binary->getRight()->getType() : first;
        return matrix != nullptr && matrix->isMatrix() ? 2 * Components(*matrix) : components;
    }
    case glslang::EOpDiv:
    case glslang::EOpDivAssign:
    case glslang::EOpMod:
    case glslang::EOpModAssign:
        return components * (IsInteger(result) ? kIntegerDivision : kDivision);
    case glslang::EOpDeterminant:
        return first != nullptr ? Cubed(first->getMatrixCols()) : components;
    case glslang::EOpMatrixInverse:
        return first != nullptr ? 4 * Cubed(first->getMatrixCols()) + kDivision * components : components;
    case glslang::EOpLength:
    case glslang::EOpDistance:
    case glslang::EOpNormalize:
        return (first != nullptr ? 2 * Components(*first) : 2 * components) + kTranscendental;
    case glslang::EOpDot:
        return first != nullptr ? 2 * Components(*first) : components;
    case glslang::EOpRefract:
        return 4 * components + kTranscendental;
    case glslang::EOpFaceForward:
    case glslang::EOpReflect:
    case glslang::EOpSmoothStep:
        return 4 * components;
    default:
        return components;
    }
}

uint64_t OperationsOf(glslang::TIntermOperator& node) {
    const uint64_t operations = NarrowOperationsOf(node);
    const glslang::TIntermTyped* operand = node.getAsBinaryNode() != nullptr  ? node.getAsBinaryNode()->getLeft()
                                           : node.getAsUnaryNode() != nullptr ? node.getAsUnaryNode()->getOperand()
                                                                              : nullptr;
    const bool wide = IsWide(node.getType()) || (operand != nullptr && IsWide(operand->getType()));
    return wide ? 2 * operations : operations;
}

class Operations : public glslang::TIntermTraverser {
public:
    bool visitBinary(glslang::TVisit, glslang::TIntermBinary* node) override {
        Note(*node);
        return true;
    }
    bool visitUnary(glslang::TVisit, glslang::TIntermUnary* node) override {
        Note(*node);
        return true;
    }
    bool visitAggregate(glslang::TVisit, glslang::TIntermAggregate* node) override {
        Note(*node);
        return true;
    }
    // A choice of values (`c ? a : b`) selects each component of its
    // result; a choice of statements runs nothing of its own.
    bool visitSelection(glslang::TVisit, glslang::TIntermSelection* node) override {
        if (node->getBasicType() != glslang::EbtVoid) {
            Note(node->getLoc(),
                 IsWide(node->getType()) ? 2 * Components(node->getType()) : Components(node->getType()));
        }
        return true;
    }

    std::vector<Site> sites;

private:
    void Note(glslang::TIntermOperator& node) { Note(node.getLoc(), OperationsOf(node)); }
    void Note(const glslang::TSourceLoc& loc, uint64_t operations) {
        if (operations == 0) {
            return;
        }
        // A node with no place of its own counts at the text's start.
        sites.push_back(
            {static_cast<size_t>(std::max(loc.line, 1)), static_cast<size_t>(std::max(loc.column, 0)), operations});
    }
};

// The text with each "#line" directive blanked, every line kept.
std::string WithoutLineDirectives(std::string_view text) {
    std::string out(text);
    for (size_t start = 0; start < out.size();) {
        const size_t end = std::min(out.find('\n', start), out.size());
        size_t i = out.find_first_not_of(" \t", start);
        if (i < end && out[i] == '#') {
            i = out.find_first_not_of(" \t", i + 1);
            const bool named = i < end && out.compare(i, 4, "line") == 0;
            const size_t after = i + 4;
            if (named &&
                (after >= end || !(std::isalnum(static_cast<unsigned char>(out[after])) != 0 || out[after] == '_'))) {
                std::fill(out.begin() + static_cast<std::ptrdiff_t>(start),
                          out.begin() + static_cast<std::ptrdiff_t>(end), ' ');
            }
        }
        start = end + 1;
    }
    return out;
}

} // namespace

std::optional<std::vector<Site>> Of(std::string_view written, Source source) {
    ShaderGlslang::Initialize();
    const std::string text = WithoutLineDirectives(written);
    const ShaderGlslang::Strings strings(text);
    glslang::TShader shader(ShaderGlslang::StageOf(source));
    ShaderGlslang::SetUp(shader, strings, source);
    const auto messages = static_cast<EShMessages>(ShaderGlslang::MessagesFor(source) | EShMsgKeepUncalled);
    if (!shader.parse(GetDefaultResources(), ShaderGlslang::DefaultVersion(source), false, messages)) {
        return std::nullopt;
    }
    Operations operations;
    if (TIntermNode* root = shader.getIntermediate()->getTreeRoot(); root != nullptr) {
        root->traverse(&operations);
    }
    std::sort(operations.sites.begin(), operations.sites.end(),
              [](const Site& a, const Site& b) { return a.line != b.line ? a.line < b.line : a.column < b.column; });
    return std::move(operations.sites);
}

uint64_t Run(std::string_view text, Source source, std::string_view entry) {
    const std::optional<std::vector<Site>> sites = ShaderOperationCost::Of(text, source);
    if (!sites) {
        return UINT64_MAX;
    }
    return ShaderInlineSize::Of(text, *sites, entry).operations;
}

} // namespace Fast::ShaderOperationCost
