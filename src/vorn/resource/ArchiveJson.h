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

// Counts how deep a text's arrays and objects nest, without building them,
// and stops at the first one that opens deeper than its limit.
class JsonDepthCheck : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit JsonDepthCheck(int limit) : mLimit(limit) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return ++mDepth <= mLimit; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return ++mDepth <= mLimit; }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool TooDeep() const { return mDepth > mLimit; }

private:
    bool Close() {
        --mDepth;
        return true;
    }

    int mLimit;
    int mDepth = 0;
};

// Parses the text like nlohmann::json::parse (parse errors raised), but
// raises a parse error naming `what` and the limit when an array or object
// opens deeper than kMaxArchiveJsonDepth, before anything is built. The
// depth is counted in a pass of its own: a parse callback would cost time
// with the square of an array's length (the library walks the parent again
// at every value that closes), which 2 MiB of "[{},{},...]" makes minutes.
template <class Input> nlohmann::json ParseArchiveJson(Input&& text, const std::string& what, bool ignoreComments) {
    JsonDepthCheck depth(kMaxArchiveJsonDepth);
    if (!nlohmann::json::sax_parse(text, &depth, nlohmann::json::input_format_t::json, true, ignoreComments) &&
        depth.TooDeep()) {
        throw nlohmann::json::parse_error::create(
            101, 0, what + " nests deeper than " + std::to_string(kMaxArchiveJsonDepth) + " levels", nullptr);
    }
    // Text that is no JSON fails the plain parse too, with the library's own error.
    return nlohmann::json::parse(std::forward<Input>(text), nullptr, true, ignoreComments);
}

// A value from outside as error text names: a number or a boolean itself,
// anything else only its type, so that no error text serialises a tree.
inline std::string DescribeJsonValue(const nlohmann::json& value) {
    return value.is_number() || value.is_boolean() ? value.dump() : std::string(value.type_name());
}

} // namespace Vorn
