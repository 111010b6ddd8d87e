#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vorn/resource/LoadWork.h"

namespace Vorn {

// JSON documents from archives (manifests, ".meta" sidecars, JSON resources)
// come from outside. Parsing and freeing a deep tree is safe, but everything
// that walks one recursively (dump(), copies, comparisons, the game's own
// code) takes stack for every level: at 100,000 levels dump() overflows the
// stack. Real documents nest a few levels (a manifest 2, a sidecar 1); 256
// leaves any data file room, and walking 256 levels takes a few tens of KiB
// of stack, within the 1 MiB a Windows thread has.
constexpr int kMaxArchiveJsonDepth = 256;

// Counts how deep a text's arrays and objects nest, without building them,
// and stops at the first one that opens deeper than its limit. Counts the
// values it meets on the way (arrays, objects, keys and scalars).
class JsonDepthCheck : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit JsonDepthCheck(int limit) : mLimit(limit) {}

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Value() && ++mDepth <= mLimit; }
    bool key(string_t&) override { return Value(); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Value() && ++mDepth <= mLimit; }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool TooDeep() const { return mDepth > mLimit; }
    uint64_t Values() const { return mValues; }

private:
    bool Value() {
        ++mValues;
        return true;
    }
    bool Close() {
        --mDepth;
        return true;
    }

    int mLimit;
    int mDepth = 0;
    uint64_t mValues = 0;
};

// Parses the text like nlohmann::json::parse (parse errors raised), but
// raises a parse error naming `what` and the limit when an array or object
// opens deeper than kMaxArchiveJsonDepth, before anything is built. The
// depth is counted in a pass of its own: a parse callback would cost time
// with the square of an array's length (the library walks the parent again
// at every value that closes), which 2 MiB of "[{},{},...]" makes minutes.
// The text and the values the first pass meets are counted to the thread's
// load work (LoadWork) before the tree is built: a value's cost is many
// times its bytes'.
inline nlohmann::json ParseArchiveJson(std::string_view text, const std::string& what, bool ignoreComments) {
    JsonDepthCheck depth(kMaxArchiveJsonDepth);
    const bool parsed =
        nlohmann::json::sax_parse(text, &depth, nlohmann::json::input_format_t::json, true, ignoreComments);
    LoadWork work;
    work.TextBytes = text.size();
    work.JsonValues = depth.Values();
    CountLoadWork(work);
    if (!parsed && depth.TooDeep()) {
        throw nlohmann::json::parse_error::create(
            101, 0, what + " nests deeper than " + std::to_string(kMaxArchiveJsonDepth) + " levels", nullptr);
    }
    // Text that is no JSON fails the plain parse too, with the library's own error.
    return nlohmann::json::parse(text, nullptr, true, ignoreComments);
}

// A value from outside as error text names: a number or a boolean itself,
// anything else only its type, so that no error text serialises a tree.
inline std::string DescribeJsonValue(const nlohmann::json& value) {
    return value.is_number() || value.is_boolean() ? value.dump() : std::string(value.type_name());
}

} // namespace Vorn
