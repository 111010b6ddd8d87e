// Processor::evaluate: the expression half of the language.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Errors.h"
#include "Processor.h"

namespace vitrel {

using namespace ast;

namespace {

// The language's integers wrap around, which signed C++ arithmetic does not.
int32_t wrap_add(int32_t a, int32_t b) {
    // Unsigned addition is defined modulo 2^32, so 2147483647 + 1 comes back as -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrap_mul(int32_t a, int32_t b) {
    // Wraps in the same way and keeps the low 32 bits: 65536 * 65536 gives 0.
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// +, -, * and / on two numbers: int with int stays int, any float makes both
// float. Fails with SyntaxError `error` for anything else.
template <typename IntOp, typename FloatOp>
Value arithmetic(const Value& left, const Value& right, const char* error, IntOp intOp, FloatOp floatOp) {
    const size_t l = left.index();
    const size_t r = right.index();
    if (l == kInt && r == kInt) {
        return intOp(std::get<int32_t>(left), std::get<int32_t>(right));
    }
    // At least one side is a float by now, as two ints have already returned. 1 + 0.5 becomes 1.0f
    // + 0.5f.
    if ((l == kInt || l == kFloat) && (r == kInt || r == kFloat)) {
        const float a = l == kInt ? static_cast<float>(std::get<int32_t>(left)) : std::get<float>(left);
        const float b = r == kInt ? static_cast<float>(std::get<int32_t>(right)) : std::get<float>(right);
        return floatOp(a, b);
    }
    // Strings, views and Void end here; the caller passes the text that names its operator.
    throw SyntaxError(error);
}

// A bool element becomes the int 1 or 0, so an element of a bool view can be used directly with
// "!", "==" and arithmetic.
template <typename T> Value element(const MTDArray<T>& view, uint64_t position) {
    if constexpr (std::is_same_v<T, bool>) {
        return static_cast<int32_t>(view.data[position] ? 1 : 0);
    } else {
        return view.data[position];
    }
}

// a[i0]...[in] on a view: the element when every dimension is indexed, else
// the sub-view. `indices` are in source order.
template <typename T> Value access(const MTDArray<T>& view, const std::vector<int32_t>& indices) {
    const size_t count = indices.size();
    const size_t dimensions = view.dimensions.size();
    // As many indices as dimensions means a single element; fewer means a sub-view. The two cases
    // have different limits, four and three indices.
    if (count == dimensions) {
        if (count > 4) {
            throw SyntaxError("We dont support array indexes bigger than 4");
        }
        uint64_t position = 0;
        for (size_t axis = 0; axis < count; axis++) {
            // The check has to come before the cast below, which would turn a negative index into
            // a huge unsigned position.
            if (!view.in_bounds(axis, indices[axis])) {
                throw RuntimeError("Index out of bounds");
            }
            // Builds the row-major position one axis at a time. With dimensions {2, 3} and indices
            // {1, 2} it goes 0 * 2 + 1 = 1, then 1 * 3 + 2 = 5.
            position = position * view.dimensions[axis] + static_cast<uint64_t>(indices[axis]);
        }
        return element(view, position);
    }
    // Tested before the dimension count, so four indices on a view of two dimensions give this
    // SyntaxError and not the RuntimeError below.
    if (count > 3) {
        throw SyntaxError("We dont support array indexes bigger than 3");
    }
    // More indices than the view has dimensions (a view without dimensions
    // included) would index past its description.
    if (count > dimensions) {
        throw RuntimeError("Index out of bounds");
    }
    // Each sub_view call checks its index and drops the first dimension, so the next index applies
    // to the one after it. With dimensions {2, 3, 4} and indices {1, 2}, the data pointer moves by
    // 12, then by 8, and a view of 4 elements remains.
    MTDArray<T> sub = view;
    for (const int32_t index : indices) {
        sub = sub.sub_view(index);
    }
    return sub;
}

} // namespace

// Returns a copy of the variable's value, and only for the kinds an expression may use as a plain
// value. A function stored in the table is refused here; evaluate_call looks it up itself.
Value Processor::read_variable(const std::string& name) {
    const auto it = variables.find(name);
    if (it == variables.end()) {
        throw SyntaxError("Unknown variable " + name);
    }
    switch (it->second.index()) {
    case kInt:
    case kFloat:
    case kBoolView:
    case kIntView:
    case kFloatView:
    case kString:
        return it->second;
    // Void also ends here: a variable assigned from a call without a result is stored, and fails
    // only when it is read.
    default:
        throw SyntaxError("Unsupported type");
    }
}

// The parser puts a VariableNode in node.array, and the std::get relies on that. Only a named
// variable can be indexed, not the result of a call.
Value Processor::evaluate_array_access(const ArrayAccessNode& node) {
    const std::string& name = std::get<VariableNode>(*node.array).name;
    const auto it = variables.find(name);
    if (it == variables.end()) {
        throw SyntaxError("Unknown variable " + name);
    }
    // A copy: index expressions may call host functions, which can change the table.
    const Value view = it->second;
    // The kind is checked before any index runs, so indexing a non-view fails without calling the
    // host functions in its indices.
    if (view.index() != kBoolView && view.index() != kIntView && view.index() != kFloatView) {
        throw SyntaxError("Invalid array access");
    }
    // Index expressions run last to first.
    std::vector<int32_t> indices(node.indices.size());
    // The test compares i before lowering it, so the unsigned counter stops cleanly at 0. For
    // a[f()][g()], g is called before f.
    for (size_t i = node.indices.size(); i-- > 0;) {
        // A float index is not converted: std::get throws std::bad_variant_access for anything but
        // an int.
        indices[i] = std::get<int32_t>(evaluate(node.indices[i]));
    }
    switch (view.index()) {
    case kBoolView:
        return access(std::get<MTDArray<bool>>(view), indices);
    case kIntView:
        return access(std::get<MTDArray<int32_t>>(view), indices);
    case kFloatView:
        return access(std::get<MTDArray<float>>(view), indices);
    default:
        throw SyntaxError("Invalid array access");
    }
}

// Host functions have one fixed signature, the table followed by a pointer for each possible
// argument, so a shorter list is padded with null. A list that is too long returns null without
// calling the function, and evaluate_call turns that into Void.
Value* Processor::call_host_function(HostFunction function, VariableMap* table, std::span<Value* const> arguments) {
    if (arguments.size() > kMaxHostArguments) {
        return nullptr;
    }
    // The empty braces set every slot to null, which is how the function sees the arguments that
    // were not given.
    HostArguments a{};
    std::copy(arguments.begin(), arguments.end(), a.begin());
    return function(table, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13],
                    a[14], a[15], a[16], a[17], a[18], a[19]);
}

// Looks up the function, evaluates the arguments first to last, unlike array indices, and hands
// the function pointers to those values. It also gets the variable table itself and may change it.
Value Processor::evaluate_call(const CallNode& node) {
    const std::string& name = std::get<VariableNode>(*node.function).name;
    const auto it = variables.find(name);
    if (it == variables.end() || it->second.index() != kFunction) {
        throw SyntaxError("Unsupported function call " + name);
    }
    // Copied out before the arguments run: an argument can assign a variable or call a host
    // function, and either may change the table and invalidate the iterator.
    const HostFunction function = std::get<HostFunction>(it->second);
    // These own the argument values until evaluate_call returns, so the pointers stay valid during
    // the call. The function receives copies, and writing to one does not change the variable it
    // came from.
    std::vector<std::unique_ptr<Value>> copies;
    copies.reserve(node.arguments.size());
    for (const NodePtr& argument : node.arguments) {
        copies.push_back(std::make_unique<Value>(evaluate(argument)));
    }
    std::vector<Value*> pointers;
    pointers.reserve(copies.size());
    for (const auto& copy : copies) {
        pointers.push_back(copy.get());
    }
    // Takes ownership of the returned pointer and deletes it. A host function must therefore
    // return null or a Value made with new, never one of its arguments or an entry of the table.
    const std::unique_ptr<Value> result(call_host_function(function, &variables, pointers));
    if (!result) {
        return Void{};
    }
    return *result;
}

// Evaluates one node, calling itself for the children. Each visit counts a step, a null node
// included, so the work counted grows with the nodes actually run and not with the size of the
// tree.
Value Processor::evaluate(const NodePtr& node) {
    count_step();
    // An absent node counts as the int 0.
    if (!node) {
        return int32_t{0};
    }
    // Operators with two operands always evaluate both, left first: "||" and
    // "&&" do not stop early.
    auto both = [this](const NodePtr& left, const NodePtr& right) {
        // Two separate statements fix the order; as arguments of one call, the operands could run
        // in either order.
        Value l = evaluate(left);
        Value r = evaluate(right);
        return std::pair<Value, Value>(std::move(l), std::move(r));
    };
    Value result = std::visit(
        [&](const auto& n) -> Value {
            using N = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<N, VariableNode>) {
                return read_variable(n.name);
            } else if constexpr (std::is_same_v<N, IntegerNode> || std::is_same_v<N, FloatNode> ||
                                 std::is_same_v<N, StringNode>) {
                return n.value;
            } else if constexpr (std::is_same_v<N, AssignNode>) {
                // Runs before the table is touched, because the expression may itself change the
                // table. In x = x + 1 the old x is read first.
                Value value = evaluate(n.value);
                const size_t kind = value.index();
                if (kind == kRange || kind == kString || kind == kForContext) {
                    throw SyntaxError("Invalid assign operation");
                }
                variables[n.name] = std::move(value);
                // An assignment has no value of its own, so (x = 1) + 2 fails as an invalid ADD.
                return Void{};
            } else if constexpr (std::is_same_v<N, OrNode> || std::is_same_v<N, AndNode>) {
                constexpr bool isOr = std::is_same_v<N, OrNode>;
                const auto [l, r] = both(n.left, n.right);
                // Floats are refused only after both sides have run, so their side effects have
                // already happened.
                if (l.index() == kFloat || r.index() == kFloat) {
                    throw SyntaxError(isOr ? "Invalid OR operation, float are not supported"
                                           : "Invalid AND operation, float are not supported");
                }
                return static_cast<int32_t>(isOr ? (is_true(l) || is_true(r)) : (is_true(l) && is_true(r)));
            } else if constexpr (std::is_same_v<N, IfNode>) {
                // Only the chosen branch is evaluated, so a template can guard an expression that
                // would fail with "if", but not with "&&".
                if (is_true(evaluate(n.condition))) {
                    return evaluate(n.then_branch);
                }
                for (const NodePtr& clause : n.else_ifs) {
                    // The clause is taken apart here and not passed to evaluate, where a false
                    // condition would give Void and could not be told from a result that is Void.
                    const auto& elseIf = std::get<ElseIfNode>(*clause);
                    if (is_true(evaluate(elseIf.condition))) {
                        return evaluate(elseIf.result);
                    }
                }
                return evaluate(n.else_branch);
            } else if constexpr (std::is_same_v<N, ElseIfNode>) {
                // Only ever reached through its IfNode.
                return is_true(evaluate(n.condition)) ? evaluate(n.result) : Value(Void{});
            } else if constexpr (std::is_same_v<N, EqualNode>) {
                // Unlike arithmetic, equality does not mix kinds: 1 == 1.0 throws, and so does
                // comparing two strings.
                const auto [l, r] = both(n.left, n.right);
                if (l.index() == kInt && r.index() == kInt) {
                    return static_cast<int32_t>(std::get<int32_t>(l) == std::get<int32_t>(r));
                }
                if (l.index() == kFloat && r.index() == kFloat) {
                    return static_cast<int32_t>(std::get<float>(l) == std::get<float>(r));
                }
                throw SyntaxError("Invalid EQUAL operation");
            } else if constexpr (std::is_same_v<N, AddNode>) {
                const auto [l, r] = both(n.left, n.right);
                // Two strings are joined; a string with a number falls through to arithmetic,
                // which throws.
                if (l.index() == kString && r.index() == kString) {
                    return std::get<std::string>(l) + std::get<std::string>(r);
                }
                return arithmetic(l, r, "Invalid ADD operation", wrap_add, [](float a, float b) { return a + b; });
            } else if constexpr (std::is_same_v<N, SubNode>) {
                const auto [l, r] = both(n.left, n.right);
                return arithmetic(l, r, "Invalid SUB operation", wrap_sub, [](float a, float b) { return a - b; });
            } else if constexpr (std::is_same_v<N, MulNode>) {
                const auto [l, r] = both(n.left, n.right);
                return arithmetic(l, r, "Invalid MUL operation", wrap_mul, [](float a, float b) { return a * b; });
            } else if constexpr (std::is_same_v<N, DivNode>) {
                const auto [l, r] = both(n.left, n.right);
                return arithmetic(
                    l, r, "Invalid DIV operation",
                    [](int32_t a, int32_t b) {
                        // Both would trap the processor rather than give a value.
                        if (b == 0 || (a == std::numeric_limits<int32_t>::min() && b == -1)) {
                            throw SyntaxError("Invalid DIV operation");
                        }
                        // Truncates toward zero: 7 / 2 is 3 and -7 / 2 is -3.
                        return a / b;
                    },
                    [](float a, float b) { return a / b; });
            } else if constexpr (std::is_same_v<N, InNode>) {
                // Only the loop variable's name is used; it need not exist.
                const std::string& name = std::get<VariableNode>(*n.left).name;
                // In "i in 0..3" the range arrives whole as the right operand, because the parser
                // binds ".." tighter than "in".
                Value source = evaluate(n.right);
                switch (source.index()) {
                case kRange:
                    return ForContext{name, std::get<GeneratedRange>(source)};
                case kBoolView:
                    return ForContext{name, std::get<MTDArray<bool>>(source)};
                case kIntView:
                    return ForContext{name, std::get<MTDArray<int32_t>>(source)};
                case kFloatView:
                    return ForContext{name, std::get<MTDArray<float>>(source)};
                default:
                    throw SyntaxError("Invalid IN operation");
                }
            } else if constexpr (std::is_same_v<N, RangeNode>) {
                // Both ends must be ints; their order is not checked here.
                const auto [l, r] = both(n.start, n.end);
                if (l.index() != kInt || r.index() != kInt) {
                    throw SyntaxError("Invalid range");
                }
                return GeneratedRange{std::get<int32_t>(l), std::get<int32_t>(r)};
            } else if constexpr (std::is_same_v<N, NotNode>) {
                const Value operand = evaluate(n.operand);
                // Comparisons and logical operators give ints, so !(a == b) works, while a float
                // or a view is refused.
                if (operand.index() != kInt) {
                    throw SyntaxError("Invalid NOT operation");
                }
                return static_cast<int32_t>(std::get<int32_t>(operand) == 0);
            } else if constexpr (std::is_same_v<N, ArrayAccessNode>) {
                return evaluate_array_access(n);
            } else {
                // A node kind added to the variant without a branch above stops the build here.
                static_assert(std::is_same_v<N, CallNode>);
                return evaluate_call(n);
            }
        },
        static_cast<const ASTVariant&>(*node));
    // A text value was copied or joined to be made: its length is work too.
    if (const auto* text = std::get_if<std::string>(&result)) {
        // Whole multiples are charged on top of the node's own step, so a text shorter than
        // kStringBytesPerStep adds nothing. Without this, joining ever longer strings would cost
        // no more than adding ints.
        count_step(text->size() / kStringBytesPerStep);
    }
    return result;
}

} // namespace vitrel
