#include "fast/backends/ShaderVertexPosition.h"

#include "fast/backends/ShaderGlslang.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>

#include <strings.h>

#include <set>
#include <string>

namespace Fast::ShaderVertexPosition {

namespace {

using glslang::TIntermAggregate;
using glslang::TIntermBinary;
using glslang::TIntermSymbol;
using glslang::TIntermTyped;

bool IsConstantIndex(const TIntermTyped* node, int index) {
    const glslang::TIntermConstantUnion* constant = node != nullptr ? node->getAsConstantUnion() : nullptr;
    return constant != nullptr && constant->getConstArray().size() == 1 &&
           constant->getConstArray()[0].getIConst() == index;
}

// The member `member` of the variable `id`: `variable.member`.
bool IsMemberOf(const TIntermNode* node, long long id, int member) {
    const TIntermBinary* binary = node != nullptr ? node->getAsBinaryNode() : nullptr;
    if (binary == nullptr || binary->getOp() != glslang::EOpIndexDirectStruct) {
        return false;
    }
    const TIntermSymbol* base = binary->getLeft()->getAsSymbolNode();
    return base != nullptr && base->getId() == id && IsConstantIndex(binary->getRight(), member);
}

bool IsBuiltInPosition(const TIntermNode* node) {
    const TIntermTyped* typed = node != nullptr ? node->getAsTyped() : nullptr;
    return typed != nullptr && typed->getQualifier().builtIn == glslang::EbvPosition;
}

// Where the position may be named, and where the value it must hold comes
// from, told apart by each language's rule.
class PositionRule {
public:
    virtual ~PositionRule() = default;
    // A node naming the position the stage hands the rasterizer.
    virtual bool IsPosition(const TIntermNode& node) const = 0;
    // A node naming the position the interpreter gave the vertex.
    virtual bool IsGiven(const TIntermNode& node) const = 0;
    // Whether the given position may be named where no assignment to the
    // position reads it (it cannot change: a GLSL input).
    virtual bool GivenReadAnywhere() const = 0;
    // Whether the node, under that parent, is a use the rule refuses beyond
    // the two above (a whole struct holding them, say).
    virtual bool Refuses(const TIntermNode& /*node*/, const TIntermNode* /*parent*/) const { return false; }
    // The function whose own statements must assign the position.
    virtual const TIntermAggregate* Body() const = 0;
    // A function glslang wrote, not the text: not read.
    virtual bool Skipped(const TIntermAggregate& /*function*/) const { return false; }
};

// Every place the text names the position or the given one, each checked
// against what the rule allows there.
class Uses : public glslang::TIntermTraverser {
public:
    explicit Uses(const PositionRule& rule) : mRule(rule) {}

    bool allowed = true;
    // The statements `position = given`.
    std::set<const TIntermNode*> assignments;

    bool visitAggregate(glslang::TVisit, TIntermAggregate* node) override {
        if (node->getOp() == glslang::EOpLinkerObjects ||
            (node->getOp() == glslang::EOpFunction && mRule.Skipped(*node))) {
            return false;
        }
        return Check(*node);
    }
    bool visitBinary(glslang::TVisit, TIntermBinary* node) override { return Check(*node); }
    bool visitUnary(glslang::TVisit, glslang::TIntermUnary* node) override { return Check(*node); }
    void visitSymbol(TIntermSymbol* node) override { Check(*node); }

private:
    bool Check(TIntermNode& node) {
        const TIntermNode* parent = path.empty() ? nullptr : path.back();
        const TIntermBinary* binary = parent != nullptr ? parent->getAsBinaryNode() : nullptr;
        const bool assigned = binary != nullptr && binary->getOp() == glslang::EOpAssign;
        if (mRule.IsPosition(node)) {
            if (assigned && binary->getLeft() == &node && mRule.IsGiven(*binary->getRight())) {
                assignments.insert(parent);
            } else if (!(binary != nullptr && binary->getOp() == glslang::EOpIndexDirect &&
                         binary->getLeft() == &node && IsConstantIndex(binary->getRight(), 2))) {
                // Its depth alone may be read or written anywhere.
                allowed = false;
            }
            return false;
        }
        if (mRule.IsGiven(node)) {
            if (!mRule.GivenReadAnywhere() &&
                !(assigned && binary->getRight() == &node && mRule.IsPosition(*binary->getLeft()))) {
                allowed = false;
            }
            return false;
        }
        if (mRule.Refuses(node, parent)) {
            allowed = false;
        }
        return true;
    }

    const PositionRule& mRule;
};

// Whether a statement may leave the function, or the invocation.
class Exits : public glslang::TIntermTraverser {
public:
    bool found = false;
    bool visitBranch(glslang::TVisit, glslang::TIntermBranch* node) override {
        const glslang::TOperator op = node->getFlowOp();
        found = found || op == glslang::EOpReturn || op == glslang::EOpKill || op == glslang::EOpTerminateInvocation;
        return true;
    }
};

// The function definitions of a tree, by glslang's mangled name.
const TIntermAggregate* FunctionNamed(TIntermNode* root, const std::string& name) {
    TIntermAggregate* top = root != nullptr ? root->getAsAggregate() : nullptr;
    if (top == nullptr) {
        return nullptr;
    }
    for (TIntermNode* child : top->getSequence()) {
        const TIntermAggregate* function = child != nullptr ? child->getAsAggregate() : nullptr;
        if (function != nullptr && function->getOp() == glslang::EOpFunction && function->getName() == name.c_str()) {
            return function;
        }
    }
    return nullptr;
}

// The statements of a function's body, empty when it has none.
const glslang::TIntermSequence* StatementsOf(const TIntermAggregate* function) {
    if (function == nullptr || function->getSequence().size() < 2) {
        return nullptr;
    }
    const TIntermAggregate* body = function->getSequence()[1]->getAsAggregate();
    return body != nullptr ? &body->getSequence() : nullptr;
}

// The rule holds when every use is allowed and the body's own statements
// assign the position before any of them may leave.
bool Holds(TIntermNode* root, const PositionRule& rule) {
    Uses uses(rule);
    root->traverse(&uses);
    const glslang::TIntermSequence* statements = StatementsOf(rule.Body());
    if (!uses.allowed || statements == nullptr) {
        return false;
    }
    for (TIntermNode* statement : *statements) {
        if (uses.assignments.count(statement) != 0) {
            return true;
        }
        Exits exits;
        if (statement != nullptr) {
            statement->traverse(&exits);
        }
        if (exits.found) {
            return false;
        }
    }
    return false;
}

// GLSL: gl_Position (a variable, or a member of the gl_PerVertex block)
// from the input aVtxPos, whose location the renderer asks the driver for.
class GlslRule : public PositionRule {
public:
    explicit GlslRule(TIntermNode* root) : mMain(FunctionNamed(root, "main(")) {}

    bool IsPosition(const TIntermNode& node) const override { return IsBuiltInPosition(&node); }
    bool IsGiven(const TIntermNode& node) const override {
        const TIntermSymbol* symbol = node.getAsSymbolNode();
        if (symbol == nullptr || symbol->getName() != "aVtxPos") {
            return false;
        }
        // An input of its own location could share it with another
        // attribute, whose values it would then read.
        const glslang::TType& type = symbol->getType();
        return type.getQualifier().storage == glslang::EvqVaryingIn && !type.getQualifier().hasLocation() &&
               type.getBasicType() == glslang::EbtFloat && type.isVector() && type.getVectorSize() == 4 &&
               !type.isArray();
    }
    bool GivenReadAnywhere() const override { return true; }
    const TIntermAggregate* Body() const override { return mMain; }

private:
    const TIntermAggregate* mMain;
};

// HLSL: glslang wraps the entry point VSMain in a function of its own that
// fills its input struct from the vertex's inputs, calls the text's entry
// point (renamed "@VSMain"), and writes the member the text marks
// SV_POSITION to the position. The rule reads that wrapper for which member
// is which, then holds the text's entry point to `result.position =
// input.position` on one local struct it returns.
class HlslRule : public PositionRule {
public:
    explicit HlslRule(TIntermNode* root) {
        const TIntermAggregate* wrapper = nullptr;
        for (TIntermNode* child : root->getAsAggregate()->getSequence()) {
            const TIntermAggregate* function = child != nullptr ? child->getAsAggregate() : nullptr;
            if (function != nullptr && function->getOp() == glslang::EOpFunction && function->getName() == "VSMain(") {
                wrapper = function;
            }
        }
        if (wrapper != nullptr) {
            ReadWrapper(*wrapper, root);
        }
    }

    bool Read() const { return mEntry != nullptr && mWrapper != nullptr && mResult != 0; }

    bool IsPosition(const TIntermNode& node) const override { return IsMemberOf(&node, mResult, mResultMember); }
    bool IsGiven(const TIntermNode& node) const override { return IsMemberOf(&node, mInput, mInputMember); }
    bool GivenReadAnywhere() const override { return false; }
    bool Refuses(const TIntermNode& node, const TIntermNode* parent) const override {
        const TIntermSymbol* symbol = node.getAsSymbolNode();
        if (symbol == nullptr || (symbol->getId() != mResult && symbol->getId() != mInput)) {
            return false;
        }
        // The two structs whole: only a member of them, the input's
        // declaration as a parameter, and the result returned.
        const TIntermBinary* binary = parent != nullptr ? parent->getAsBinaryNode() : nullptr;
        if (binary != nullptr && binary->getOp() == glslang::EOpIndexDirectStruct && binary->getLeft() == &node) {
            return false;
        }
        const TIntermAggregate* aggregate = parent != nullptr ? parent->getAsAggregate() : nullptr;
        if (symbol->getId() == mInput && aggregate != nullptr && aggregate->getOp() == glslang::EOpParameters) {
            return false;
        }
        const glslang::TIntermBranch* branch = parent != nullptr ? parent->getAsBranchNode() : nullptr;
        return !(symbol->getId() == mResult && branch != nullptr && branch->getFlowOp() == glslang::EOpReturn);
    }
    const TIntermAggregate* Body() const override { return mEntry; }
    bool Skipped(const TIntermAggregate& function) const override { return &function == mWrapper; }

private:
    void ReadWrapper(const TIntermAggregate& wrapper, TIntermNode* root) {
        // The wrapper's assignments, nested in sequences.
        std::vector<const TIntermBinary*> assignments;
        std::vector<const TIntermNode*> pending(wrapper.getSequence().begin(), wrapper.getSequence().end());
        while (!pending.empty()) {
            const TIntermNode* node = pending.back();
            pending.pop_back();
            if (node == nullptr) {
                continue;
            }
            if (const TIntermAggregate* sequence = node->getAsAggregate();
                sequence != nullptr && sequence->getOp() == glslang::EOpSequence) {
                pending.insert(pending.end(), sequence->getSequence().begin(), sequence->getSequence().end());
            } else if (const TIntermBinary* binary = node->getAsBinaryNode();
                       binary != nullptr && binary->getOp() == glslang::EOpAssign) {
                assignments.push_back(binary);
            }
        }
        // `position = returned.member` and `returned = @VSMain(...)`, then
        // `argument.member = the POSITION input`.
        const TIntermBinary* output = nullptr;
        for (const TIntermBinary* assignment : assignments) {
            if (IsBuiltInPosition(assignment->getLeft())) {
                if (output != nullptr) {
                    return;
                }
                output = assignment;
            }
        }
        const TIntermBinary* member = output != nullptr ? output->getRight()->getAsBinaryNode() : nullptr;
        if (member == nullptr || member->getOp() != glslang::EOpIndexDirectStruct ||
            member->getLeft()->getAsSymbolNode() == nullptr || member->getRight()->getAsConstantUnion() == nullptr) {
            return;
        }
        const long long returned = member->getLeft()->getAsSymbolNode()->getId();
        mResultMember = member->getRight()->getAsConstantUnion()->getConstArray()[0].getIConst();
        const TIntermAggregate* call = nullptr;
        for (const TIntermBinary* assignment : assignments) {
            const TIntermSymbol* left = assignment->getLeft()->getAsSymbolNode();
            const TIntermAggregate* right = assignment->getRight()->getAsAggregate();
            if (left != nullptr && left->getId() == returned && right != nullptr &&
                right->getOp() == glslang::EOpFunctionCall) {
                call = right;
            }
        }
        if (call == nullptr) {
            return;
        }
        const TIntermAggregate* entry = FunctionNamed(root, call->getName().c_str());
        const TIntermAggregate* parameters =
            entry != nullptr && !entry->getSequence().empty() ? entry->getSequence()[0]->getAsAggregate() : nullptr;
        if (parameters == nullptr || parameters->getSequence().size() != call->getSequence().size()) {
            return;
        }
        for (const TIntermBinary* assignment : assignments) {
            const TIntermBinary* filled = assignment->getLeft()->getAsBinaryNode();
            const TIntermSymbol* input = assignment->getRight()->getAsSymbolNode();
            if (filled == nullptr || filled->getOp() != glslang::EOpIndexDirectStruct || input == nullptr ||
                !IsPositionSemantic(input->getType().getQualifier()) ||
                filled->getLeft()->getAsSymbolNode() == nullptr ||
                filled->getRight()->getAsConstantUnion() == nullptr) {
                continue;
            }
            const long long argument = filled->getLeft()->getAsSymbolNode()->getId();
            for (size_t i = 0; i < call->getSequence().size(); i++) {
                const TIntermSymbol* passed = call->getSequence()[i]->getAsSymbolNode();
                const TIntermSymbol* parameter = parameters->getSequence()[i]->getAsSymbolNode();
                if (passed != nullptr && passed->getId() == argument && parameter != nullptr) {
                    if (mInput != 0) {
                        return;
                    }
                    mInput = parameter->getId();
                    mInputMember = filled->getRight()->getAsConstantUnion()->getConstArray()[0].getIConst();
                }
            }
        }
        if (mInput == 0) {
            return;
        }
        // Every return of the text's entry point returns one local struct.
        mResult = ReturnedLocal(*entry);
        mEntry = entry;
        mWrapper = &wrapper;
    }

    static bool IsPositionSemantic(const glslang::TQualifier& qualifier) {
        return qualifier.storage == glslang::EvqVaryingIn && qualifier.semanticName != nullptr &&
               (strcasecmp(qualifier.semanticName, "POSITION") == 0 ||
                strcasecmp(qualifier.semanticName, "POSITION0") == 0);
    }

    // The local every return statement of the function returns, 0 when
    // they return different values or anything but a local.
    static long long ReturnedLocal(const TIntermAggregate& function) {
        class Returns : public glslang::TIntermTraverser {
        public:
            long long id = 0;
            bool one = true;
            bool visitBranch(glslang::TVisit, glslang::TIntermBranch* node) override {
                if (node->getFlowOp() != glslang::EOpReturn) {
                    return true;
                }
                const TIntermSymbol* symbol =
                    node->getExpression() != nullptr ? node->getExpression()->getAsSymbolNode() : nullptr;
                if (symbol == nullptr || symbol->getQualifier().storage != glslang::EvqTemporary ||
                    (id != 0 && symbol->getId() != id)) {
                    one = false;
                } else {
                    id = symbol->getId();
                }
                return true;
            }
        } returns;
        const_cast<TIntermAggregate&>(function).traverse(&returns);
        return returns.one ? returns.id : 0;
    }

    const TIntermAggregate* mWrapper = nullptr;
    const TIntermAggregate* mEntry = nullptr;
    long long mResult = 0;
    int mResultMember = -1;
    long long mInput = 0;
    int mInputMember = -1;
};

} // namespace

bool Kept(std::string_view text, Source source) {
    if (source == Source::GlslFragment) {
        return false;
    }
    ShaderGlslang::Initialize();
    const ShaderGlslang::Strings strings(text);
    glslang::TShader shader(EShLangVertex);
    if (source == Source::Hlsl) {
        ShaderGlslang::SetUpHlsl(shader, strings, EShLangVertex, "VSMain");
    } else {
        ShaderGlslang::SetUp(shader, strings, source);
    }
    const auto messages = static_cast<EShMessages>(ShaderGlslang::MessagesFor(source) | EShMsgKeepUncalled);
    if (!shader.parse(GetDefaultResources(), ShaderGlslang::DefaultVersion(source), false, messages)) {
        return false;
    }
    TIntermNode* root = shader.getIntermediate()->getTreeRoot();
    if (root == nullptr || root->getAsAggregate() == nullptr) {
        return false;
    }
    if (source == Source::Hlsl) {
        const HlslRule rule(root);
        return rule.Read() && Holds(root, rule);
    }
    return Holds(root, GlslRule(root));
}

} // namespace Fast::ShaderVertexPosition
