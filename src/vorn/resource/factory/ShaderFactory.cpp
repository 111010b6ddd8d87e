#include "vorn/resource/factory/ShaderFactory.h"

#include "vorn/resource/type/Shader.h"

namespace Vorn {

std::shared_ptr<IResource> ResourceFactoryBinaryShaderV0::ReadResource(std::shared_ptr<File> file,
                                                                       std::shared_ptr<ResourceInitData> initData) {
    if (!ResourceFactoryBinary::FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto shader = std::make_shared<Shader>(initData);
    auto reader = std::get<std::shared_ptr<BinaryReader>>(file->Reader);
    shader->Data = reader->ReadCString();
    return shader;
}

} // namespace Vorn
