/*
 * Defines the syntax tree that the parser builds and Processor::evaluate walks. Each node kind is
 * its own struct holding child pointers or literal data, and ASTNode wraps a variant over them.
 * The evaluator therefore picks its action from the struct's type alone, even where two kinds,
 * such as AddNode and SubNode, have the same shape.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vitrel::ast {

// Declared ahead because the structs below point to nodes while the node itself contains those
// structs; shared_ptr accepts a type that is still incomplete.
struct ASTNode;
// Operands are shared: a subtree lives as long as its last holder.
using NodePtr = std::shared_ptr<ASTNode>;

struct VariableNode {
    std::string name;
};
struct IntegerNode {
    int32_t value;
};
struct FloatNode {
    float value;
};
struct ArrayAccessNode {
    std::shared_ptr<ASTNode> array; // a VariableNode
    std::vector<NodePtr> indices;
};
struct CallNode {
    std::shared_ptr<ASTNode> function; // a VariableNode
    std::vector<NodePtr> arguments;
};
struct AssignNode {
    std::string name;
    NodePtr value;
};
struct OrNode {
    NodePtr left, right;
};
struct AndNode {
    NodePtr left, right;
};
struct ElseIfNode {
    NodePtr condition, result;
};
struct IfNode {
    NodePtr condition, then_branch;
    std::vector<NodePtr> else_ifs; // ElseIfNodes
    NodePtr else_branch;
};
struct EqualNode {
    NodePtr left, right;
};
struct AddNode {
    NodePtr left, right;
};
struct SubNode {
    NodePtr left, right;
};
struct DivNode {
    NodePtr left, right;
};
struct MulNode {
    NodePtr left, right;
};
struct InNode {
    NodePtr left, right;
};
struct RangeNode {
    NodePtr start, end;
};
struct NotNode {
    NodePtr operand;
};
struct StringNode {
    std::string value;
};

// The node kinds in their index order.
using ASTVariant =
    std::variant<VariableNode, IntegerNode, FloatNode, ArrayAccessNode, CallNode, AssignNode, OrNode, AndNode, IfNode,
                 ElseIfNode, EqualNode, AddNode, SubNode, DivNode, MulNode, InNode, RangeNode, NotNode, StringNode>;

// Derived from the variant rather than an alias of it, since an alias could not be declared ahead.
struct ASTNode : ASTVariant {
    using ASTVariant::ASTVariant;
};

template <typename T> NodePtr make_node(T node) {
    return std::make_shared<ASTNode>(std::move(node));
}

} // namespace vitrel::ast
