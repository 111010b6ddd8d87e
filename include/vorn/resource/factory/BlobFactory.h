#pragma once

#include <memory>

#include "vorn/Export.h"
#include "vorn/resource/ResourceFactory.h"

namespace Vorn {

class QNZ_API ResourceFactoryBinaryBlobV0 : public ResourceFactoryBinary {
public:
    std::shared_ptr<IResource> ReadResource(std::shared_ptr<File> file,
                                            std::shared_ptr<ResourceInitData> initData) override;
    // At most its body and the 16 zero bytes that follow the data.
    uint64_t MadeSize(const File& file) const override;
};

} // namespace Vorn
