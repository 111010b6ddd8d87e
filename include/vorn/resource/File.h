#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include <tinyxml2.h>

#include "vorn/resource/stream/BinaryReader.h"

namespace Vorn {

// One raw file as an archive stored it. The loader attaches the reader (a
// parsed XML document or a binary reader over Buffer from BodyOffset) before
// a factory runs; textures keep the buffer alive to point into it.
struct File {
    std::shared_ptr<std::vector<char>> Buffer;
    uint64_t BodyOffset = 0;
    std::variant<std::shared_ptr<tinyxml2::XMLDocument>, std::shared_ptr<BinaryReader>> Reader;
    bool IsLoaded = false;
};

} // namespace Vorn
