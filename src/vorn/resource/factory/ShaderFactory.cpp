#include "vorn/resource/factory/ShaderFactory.h"

#include <algorithm>
#include <vector>

#include "vorn/resource/LoadWork.h"
#include "vorn/resource/TreeParsedEntry.h"
#include "vorn/resource/type/Shader.h"

namespace Vorn {

std::shared_ptr<IResource> ResourceFactoryBinaryShaderV0::ReadResource(std::shared_ptr<File> file,
                                                                       std::shared_ptr<ResourceInitData> initData) {
    if (!ResourceFactoryBinary::FileHasValidFormatAndReader(file, initData)) {
        return nullptr;
    }
    auto shader = std::make_shared<Shader>(initData);
    auto reader = std::get<std::shared_ptr<BinaryReader>>(file->Reader);
    // The text up to and with its zero byte, copied whole (a copy a byte at a
    // time cost many times that) and counted as text the load made.
    const std::vector<char>& buffer = *file->Buffer;
    const size_t start = std::min<size_t>(reader->GetBaseAddress(), buffer.size());
    const size_t length = TextLength(buffer.data(), buffer.size(), start);
    const size_t withZero = start + length < buffer.size() ? length + 1 : length;
    LoadWork work;
    work.TextBytes = withZero;
    CountLoadWork(work);
    shader->Data.assign(buffer.data() + start, withZero);
    return shader;
}

uint64_t ResourceFactoryBinaryShaderV0::MadeSize(const File& file) const {
    if (file.Buffer == nullptr) {
        return 0;
    }
    const std::vector<char>& buffer = *file.Buffer;
    const size_t start = std::min<size_t>(file.BodyOffset, buffer.size());
    return TextLength(buffer.data(), buffer.size(), start) + 1;
}

} // namespace Vorn
