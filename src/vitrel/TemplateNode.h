#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Ast.h"

namespace vitrel {

struct Node;
// Blocks own their children. An else or elseif block is owned twice: by its
// if block and by the child list it follows the if block in.
using NodeList = std::vector<std::shared_ptr<Node>>;

struct RootBlock {
    NodeList children;
};
struct TextNode {
    std::string text;
};
struct OutputNode {
    ast::NodePtr expression;
};
struct IfBlock {
    ast::NodePtr condition;
    NodeList children;
    std::shared_ptr<Node> else_block;
    NodeList else_ifs;
};
struct ElseIfBlock {
    ast::NodePtr condition;
    NodeList children;
    Node* if_block = nullptr; // the parser's link back; does not own
};
struct ElseBlock {
    NodeList children;
};
struct ForBlock {
    ast::NodePtr loop;
    NodeList children;
};

// One node of a parsed template body. The kinds are in their index order.
struct Node {
    std::variant<RootBlock, TextNode, OutputNode, IfBlock, ElseIfBlock, ElseBlock, ForBlock> kind;
    // The block that was current when the node was made (for an else or
    // elseif block, the block holding its if block). Parser use only; does not
    // own. Null for the root.
    Node* container = nullptr;

    // Kind indices, in the order of the variant.
    enum Index : size_t { kRoot, kText, kOutput, kIf, kElseIf, kElse, kFor };

    // The child list of a block, null for a text or output node.
    NodeList* children();
};

static_assert(std::is_same_v<std::variant_alternative_t<Node::kFor, decltype(Node::kind)>, ForBlock>);

inline NodeList* Node::children() {
    return std::visit(
        [](auto& node) -> NodeList* {
            if constexpr (requires { node.children; }) {
                return &node.children;
            } else {
                return nullptr;
            }
        },
        kind);
}

} // namespace vitrel
