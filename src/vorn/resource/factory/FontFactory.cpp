/*
 * Copies all bytes after a font file's body offset, unparsed, into a heap array held by the Font;
 * MadeSize works out that length from the File alone.
 */
#include "vorn/resource/factory/FontFactory.h"

#include "vorn/resource/type/Font.h"

namespace Vorn {

std::shared_ptr<IResource> ResourceFactoryBinaryFontV0::ReadResource(std::shared_ptr<File> file,
                                                                     std::shared_ptr<ResourceInitData> initData) {
    if (!ResourceFactoryBinary::FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto font = std::make_shared<Font>(initData);
    auto reader = std::get<std::shared_ptr<BinaryReader>>(file->Reader);

    const uint64_t size = file->Buffer->size() - file->BodyOffset;
    font->Data = new char[size];
    font->DataSize = size;
    reader->Read(font->Data, static_cast<int32_t>(size));
    return font;
}

// A 1000-byte buffer with a body offset of 64 gives 936; no buffer, or one ending at or before the
// offset, gives 0.
uint64_t ResourceFactoryBinaryFontV0::MadeSize(const File& file) const {
    const uint64_t size = file.Buffer != nullptr ? file.Buffer->size() : 0;
    return size > file.BodyOffset ? size - file.BodyOffset : 0;
}

} // namespace Vorn
