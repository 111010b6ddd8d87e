#include "vorn/resource/factory/JsonFactory.h"

#include "vorn/resource/ArchiveJson.h"
#include "vorn/resource/type/Json.h"

namespace Vorn {

std::shared_ptr<IResource> ResourceFactoryBinaryJsonV0::ReadResource(std::shared_ptr<File> file,
                                                                     std::shared_ptr<ResourceInitData> initData) {
    if (!ResourceFactoryBinary::FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto json = std::make_shared<Json>(initData);
    auto reader = std::get<std::shared_ptr<BinaryReader>>(file->Reader);

    json->DataSize = file->Buffer->size();
    // A zero byte that ends the text counts as the end of the input.
    json->Data = ParseArchiveJson(reader->ReadCString(), initData->Path, true);
    return json;
}

} // namespace Vorn
