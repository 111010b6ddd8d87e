/*
 * Copies environment values out, so results outlive later changes to them.
 */
#include "platform/win32/Environment.h"

#include <cstdlib>

namespace Platform {

std::optional<std::string> GetEnv(const char* name) {
    // A null name must not reach getenv.
    const char* value = name ? std::getenv(name) : nullptr;
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace Platform
