#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace Vorn {

// JSON documents from archives (manifests, ".meta" sidecars, JSON resources)
// come from outside. Parsing and freeing a deep tree is safe, but everything
// that walks one recursively (dump(), copies, comparisons, the game's own
// code) takes stack for every level: at 100,000 levels dump() overflows the
// stack. Real documents nest a few levels (a manifest 2, a sidecar 1); 256
// leaves any data file room, and walking 256 levels takes a few tens of KiB
// of stack, within the 1 MiB a Windows thread has.
constexpr int kMaxArchiveJsonDepth = 256;

// Parses the text like nlohmann::json::parse (parse errors raised), but
// raises a parse error naming `what` and the limit as soon as an array or
// object opens deeper than kMaxArchiveJsonDepth, before it is built.
template <class Input> nlohmann::json ParseArchiveJson(Input&& text, const std::string& what, bool ignoreComments) {
    const nlohmann::json::parser_callback_t bound = [&what](int depth, nlohmann::json::parse_event_t event,
                                                            nlohmann::json&) {
        // depth counts the arrays and objects around the one that opens.
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= kMaxArchiveJsonDepth) {
            throw nlohmann::json::parse_error::create(
                101, 0, what + " nests deeper than " + std::to_string(kMaxArchiveJsonDepth) + " levels", nullptr);
        }
        return true;
    };
    return nlohmann::json::parse(std::forward<Input>(text), bound, true, ignoreComments);
}

// A value from outside as error text names: a number or a boolean itself,
// anything else only its type, so that no error text serialises a tree.
inline std::string DescribeJsonValue(const nlohmann::json& value) {
    return value.is_number() || value.is_boolean() ? value.dump() : std::string(value.type_name());
}

} // namespace Vorn
