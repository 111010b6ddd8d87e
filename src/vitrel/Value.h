#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "MTDArray.h"

namespace vitrel {

struct Value;
struct VariableMap;

// Nothing: the result of an assignment and of a host function without a result.
struct Void {
    bool operator==(const Void&) const = default;
};

// The integers from start up to end, end excluded. Made by "..".
struct GeneratedRange {
    int64_t start = 0;
    int64_t end = 0;
};

// A loop source bound to the name of a loop variable. Made by "in", consumed
// by the for directive. The alternatives' order is part of the interface.
struct ForContext {
    std::string name;
    std::variant<GeneratedRange, MTDArray<bool>, MTDArray<int32_t>, MTDArray<float>> source;
};

// One pointer-sized host value that templates can only pass along.
struct Opaque {
    void* pointer = nullptr;
};

// The most arguments a template can pass to a host function.
inline constexpr size_t kMaxHostArguments = 20;

// A host function. The evaluator always passes the variable table and all 20
// argument pointers: those the template wrote point to copies of the
// arguments' values (valid during the call only, owned by the evaluator), the
// rest are null. A function must check that the arguments it needs are there
// (and throw, for example a SyntaxError, when not). It returns null for no
// result, or a single value made with `new`, which the evaluator takes over.
using HostFunction = Value* (*)(VariableMap*, Value*, Value*, Value*, Value*, Value*, Value*, Value*, Value*, Value*,
                                Value*, Value*, Value*, Value*, Value*, Value*, Value*, Value*, Value*, Value*, Value*);

// The alternatives' order is part of the interface: host functions look at
// the index of the values they receive.
using ValueVariant = std::variant<Void, int32_t, float, MTDArray<bool>, MTDArray<int32_t>, MTDArray<float>,
                                  GeneratedRange, std::string, ForContext, HostFunction, Opaque>;

enum ValueIndex : size_t {
    kVoid = 0,
    kInt = 1,
    kFloat = 2,
    kBoolView = 3,
    kIntView = 4,
    kFloatView = 5,
    kRange = 6,
    kString = 7,
    kForContext = 8,
    kFunction = 9,
    kOpaque = 10,
};

static_assert(std::is_same_v<std::variant_alternative_t<kBoolView, ValueVariant>, MTDArray<bool>>);
static_assert(std::is_same_v<std::variant_alternative_t<kRange, ValueVariant>, GeneratedRange>);
static_assert(std::is_same_v<std::variant_alternative_t<kFunction, ValueVariant>, HostFunction>);
static_assert(std::is_same_v<std::variant_alternative_t<kOpaque, ValueVariant>, Opaque>);

// A template value. Copying it copies scalars, strings and view descriptions;
// no value owns host memory.
struct Value : ValueVariant {
    using ValueVariant::ValueVariant;
    Value() : ValueVariant(Void{}) {}
};

// Only the int 1 is true: 2, -1, the float 1.0, strings and views are false.
inline bool is_true(const Value& value) {
    return value.index() == kInt && std::get<int32_t>(value) == 1;
}

// The processor's one table of host variables, host functions and the
// variables that templates assign or loop over.
struct VariableMap : std::unordered_map<std::string, Value> {
    using std::unordered_map<std::string, Value>::unordered_map;
};

// The argument pointers a host function receives after the table.
using HostArguments = std::array<Value*, kMaxHostArguments>;

// How many arguments the template wrote: the leading non-null pointers.
inline size_t argument_count(const HostArguments& arguments) {
    size_t count = 0;
    while (count < arguments.size() && arguments[count] != nullptr) {
        count++;
    }
    return count;
}

// Turns `Value* F(VariableMap&, const HostArguments&)` into a HostFunction, so
// that a host function can be written against the array instead of twenty
// parameters.
template <Value* (*F)(VariableMap&, const HostArguments&)> HostFunction host_function() {
    return [](VariableMap* table, Value* a0, Value* a1, Value* a2, Value* a3, Value* a4, Value* a5, Value* a6,
              Value* a7, Value* a8, Value* a9, Value* a10, Value* a11, Value* a12, Value* a13, Value* a14, Value* a15,
              Value* a16, Value* a17, Value* a18, Value* a19) -> Value* {
        return F(*table, HostArguments{a0,  a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,
                                       a10, a11, a12, a13, a14, a15, a16, a17, a18, a19});
    };
}

} // namespace vitrel
