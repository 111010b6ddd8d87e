#pragma once

#include <optional>
#include <string>

// The process environment (GetEnvironmentVariable).
namespace Platform {

// The variable's value; nothing when it is not set. A variable set to the
// empty string is set.
std::optional<std::string> GetEnv(const char* name);

} // namespace Platform
