#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include <tinyxml2.h>

#include "vorn/resource/File.h"
#include "vorn/resource/stream/BinaryReader.h"

namespace Fast {

// Bytes of the file after the reader's position. Sizes and counts read from a
// file are checked against it before anything is allocated or copied.
inline uint64_t BytesLeft(const Vorn::File& file, Vorn::BinaryReader& reader) {
    const uint64_t size = file.Buffer != nullptr ? file.Buffer->size() : 0;
    const uint64_t position = reader.GetBaseAddress();
    return position < size ? size - position : 0;
}

// The child elements of the root of the file's parsed XML document (0
// without one): what an XML reader's made size is judged from.
inline uint64_t XmlChildCount(const Vorn::File& file) {
    const auto* document = std::get_if<std::shared_ptr<tinyxml2::XMLDocument>>(&file.Reader);
    const tinyxml2::XMLElement* root =
        document != nullptr && *document != nullptr ? (*document)->FirstChildElement() : nullptr;
    uint64_t children = 0;
    for (const tinyxml2::XMLElement* child = root != nullptr ? root->FirstChildElement() : nullptr; child != nullptr;
         child = child->NextSiblingElement()) {
        children++;
    }
    return children;
}

} // namespace Fast
