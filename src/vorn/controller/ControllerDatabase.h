#pragma once

#include <cstddef>
#include <string>

namespace Vorn {

// SDL compares each game-controller mapping it adds with every one added
// before it, so reading a database costs the square of its mappings: on a
// loaded eight-core machine 3,000 mappings (about the community database)
// take 0.15 s, 10,000 take 1.3 s and 20,000 take 5.4 s. A database is read
// up to kMaxControllerMappings mappings; past kLargeControllerDatabase the
// read is announced.
inline constexpr size_t kMaxControllerMappings = 10000;
inline constexpr size_t kLargeControllerDatabase = 5000;
// No mapping line comes near this (the community database's longest is
// under 400 bytes): what is read is bounded by the mappings it may hold.
inline constexpr size_t kMaxControllerMappingBytes = 1024;

// Adds the mappings of the database file at `path` to SDL's game-controller
// support, logging what it did in one line. The count SDL added, -1 when
// nothing could be read.
int AddControllerDatabase(const std::string& path);

} // namespace Vorn
