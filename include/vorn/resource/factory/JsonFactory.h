#pragma once

#include <memory>

#include "vorn/Export.h"
#include "vorn/resource/ResourceFactory.h"

namespace Vorn {

class QNZ_API ResourceFactoryBinaryJsonV0 : public ResourceFactoryBinary {
public:
    std::shared_ptr<IResource> ReadResource(std::shared_ptr<File> file,
                                            std::shared_ptr<ResourceInitData> initData) override;
    // Its JSON tree, from a count of the text's values (JsonTreeSize).
    uint64_t MadeSize(const File& file) const override;
    const char* ParsedTreeFormat() const override { return "JSON"; }
};

} // namespace Vorn
