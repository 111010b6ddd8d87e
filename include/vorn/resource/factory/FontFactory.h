/*
 * Declares a binary resource factory: ReadResource makes the font resource from a loaded File, and
 * MadeSize sizes the result from a File alone, without init data.
 */
#pragma once

#include <memory>

#include "vorn/Export.h"
#include "vorn/resource/ResourceFactory.h"

namespace Vorn {

class QNZ_API ResourceFactoryBinaryFontV0 : public ResourceFactoryBinary {
public:
    std::shared_ptr<IResource> ReadResource(std::shared_ptr<File> file,
                                            std::shared_ptr<ResourceInitData> initData) override;
    // The copy of its body.
    uint64_t MadeSize(const File& file) const override;
};

} // namespace Vorn
