#include "vorn/resource/factory/BlobFactory.h"

#include <algorithm>

#include "vorn/resource/type/Blob.h"

namespace Vorn {

std::shared_ptr<IResource> ResourceFactoryBinaryBlobV0::ReadResource(std::shared_ptr<File> file,
                                                                     std::shared_ptr<ResourceInitData> initData) {
    if (!ResourceFactoryBinary::FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto blob = std::make_shared<Blob>(initData);
    auto reader = std::get<std::shared_ptr<BinaryReader>>(file->Reader);

    const uint32_t count = reader->ReadUInt32();
    // The count comes from the file: reserve no more than the file can hold.
    blob->Data.reserve(std::min<uint64_t>(count, file->Buffer->size()) + 16);
    for (uint32_t i = 0; i < count; i++) {
        blob->Data.push_back(static_cast<uint8_t>(reader->ReadChar()));
    }
    blob->Data.resize(static_cast<uint32_t>(count + 16), 0);
    return blob;
}

uint64_t ResourceFactoryBinaryBlobV0::MadeSize(const File& file) const {
    // The count read past the body throws before anything is kept.
    const uint64_t size = file.Buffer != nullptr ? file.Buffer->size() : 0;
    return (size > file.BodyOffset ? size - file.BodyOffset : 0) + 16;
}

} // namespace Vorn
