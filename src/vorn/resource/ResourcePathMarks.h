#pragma once

#include <string_view>

namespace Vorn {

// The mark that begins a resource path inside a display-list command.
inline constexpr std::string_view kKvaSignature = "__KVA__";

// A resource's metadata file: the resource's own path with this appended.
inline constexpr std::string_view kMetaExtension = ".meta";

} // namespace Vorn
