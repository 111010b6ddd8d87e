#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Vorn {

class Archive;

// 64-bit FNV-1a over bytes.
uint64_t Fnv1a64(const void* data, size_t length);

// The hash of a resource identifier: its path, its owner (least significant
// byte first, whatever the host's order) and the path of the archive it came
// from.
size_t IdentifierHash(std::string_view path, uint64_t owner, const Archive* parent);

} // namespace Vorn
