/*
 * Gives out the position that derived streams move as they work.
 */
#include "vorn/resource/stream/Stream.h"

namespace Vorn {

Stream::~Stream() = default;

uint64_t Stream::GetBaseAddress() const {
    return mBaseAddress;
}

} // namespace Vorn
