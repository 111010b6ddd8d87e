#pragma once

#include <memory>
#include <string>

#include "ResourceTestHelpers.h"
#include "vorn/resource/File.h"

namespace ResourceTest {

// An archive of the given kind on the file, loaded.
template <class Archive> std::shared_ptr<Archive> Loaded(const std::string& path) {
    auto archive = std::make_shared<Archive>(path);
    archive->Load();
    return archive;
}

// A file's bytes as text, "<null>" for no file.
inline std::string Bytes(const std::shared_ptr<Vorn::File>& file) {
    return file == nullptr ? "<null>" : ToString(*file->Buffer);
}

} // namespace ResourceTest
