/*
 * Parses the text of an archive entry into a Json resource. A second method works out, from a like
 * cut of the text, what the parsed tree takes. Both end the text by TextLength, so a change to one
 * cut belongs in the other too.
 */
#include "vorn/resource/factory/JsonFactory.h"

#include <algorithm>
#include <string_view>

#include "vorn/resource/ArchiveJson.h"
#include "vorn/resource/TreeParsedEntry.h"
#include "vorn/resource/type/Json.h"

namespace Vorn {

std::shared_ptr<IResource> ResourceFactoryBinaryJsonV0::ReadResource(std::shared_ptr<File> file,
                                                                     std::shared_ptr<ResourceInitData> initData) {
    if (!ResourceFactoryBinary::FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto reader = std::get<std::shared_ptr<BinaryReader>>(file->Reader);
    // A zero byte that ends the text counts as the end of the input.
    const std::vector<char>& buffer = *file->Buffer;
    const size_t start = reader->GetBaseAddress();
    // The loader has bounded the text (ParsedTreeFormat).
    const size_t length = TextLength(buffer.data(), buffer.size(), start);
    auto json = std::make_shared<Json>(initData);
    // The size of the whole buffer, with whatever stands ahead of start, not that of the parsed
    // text.
    json->DataSize = buffer.size();
    json->Data = ParseArchiveJson(std::string_view(buffer.data() + std::min(start, buffer.size()), length),
                                  initData->Path, true);
    return json;
}

uint64_t ResourceFactoryBinaryJsonV0::MadeSize(const File& file) const {
    if (file.Buffer == nullptr) {
        return 0;
    }
    const std::vector<char>& buffer = *file.Buffer;
    // No reader is at hand here, so the start comes from BodyOffset, clamped to keep the pointer
    // inside the buffer.
    const size_t start = std::min<size_t>(file.BodyOffset, buffer.size());
    return JsonTreeSize(std::string_view(buffer.data() + start, TextLength(buffer.data(), buffer.size(), start)));
}

} // namespace Vorn
