// The content-line gate for programs that run the resource system without
// an interpreter (fuzz targets, the ThreadSanitizer program): with no frames
// to count, every line is written, as the runtime does while no interpreter
// is current.
#include <functional>
#include <string_view>

#include "vorn/fast/FrameLimits.h"

namespace Fast {

uint64_t ListFaultKey(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

bool FirstListFault(uint64_t, uint64_t) {
    return true;
}

} // namespace Fast
