#pragma once

// Helpers of the template-language tests: a value or a failure as one line of
// text, so that edge-case tables compare outputs and error texts directly.

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

#include "vitrel/Errors.h"
#include "vitrel/Value.h"

namespace vitrel::test {

template <typename T> std::string describe_view(const char* kind, const MTDArray<T>& view) {
    std::string text = std::string(kind) + " view (";
    for (size_t i = 0; i < view.dimensions.size(); i++) {
        text += (i ? "," : "") + std::to_string(view.dimensions[i]);
    }
    return text + ")";
}

// "int 3", "float 3.5", "string ab", "void", "range 0..4", "int view (4)",
// "for i in range 0..4", "function", "opaque".
inline std::string describe(const Value& value) {
    switch (value.index()) {
    case kVoid:
        return "void";
    case kInt:
        return "int " + std::to_string(std::get<int32_t>(value));
    case kFloat: {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "float %g", static_cast<double>(std::get<float>(value)));
        return buffer;
    }
    case kBoolView:
        return describe_view("bool", std::get<MTDArray<bool>>(value));
    case kIntView:
        return describe_view("int", std::get<MTDArray<int32_t>>(value));
    case kFloatView:
        return describe_view("float", std::get<MTDArray<float>>(value));
    case kRange: {
        const auto& range = std::get<GeneratedRange>(value);
        return "range " + std::to_string(range.start) + ".." + std::to_string(range.end);
    }
    case kString:
        return "string " + std::get<std::string>(value);
    case kForContext: {
        const auto& loop = std::get<ForContext>(value);
        const Value source = std::visit([](const auto& s) { return Value(s); }, loop.source);
        return "for " + loop.name + " in " + describe(source);
    }
    case kFunction:
        return "function";
    default:
        return "opaque";
    }
}

// Runs `body` and describes its failure: "SyntaxError: text",
// "RuntimeError: text", "bad_variant_access", "out_of_range"; or its result.
inline std::string outcome(const std::function<std::string()>& body) {
    try {
        return body();
    } catch (const SyntaxError& e) {
        return std::string("SyntaxError: ") + e.what();
    } catch (const RuntimeError& e) {
        return std::string("RuntimeError: ") + e.what();
    } catch (const std::bad_variant_access&) {
        return "bad_variant_access";
    } catch (const std::out_of_range&) {
        return "out_of_range";
    }
}

} // namespace vitrel::test
