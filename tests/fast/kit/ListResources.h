#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vorn/fast/F3DGfx.h"
#include "vorn/resource/Resource.h"

namespace FastKit {

// A display list served as a resource until the graphics resource types
// exist: its raw pointer is the first command.
class ListResource : public Vorn::Resource<Fast::F3DGfx> {
public:
    ListResource(const std::string& path, std::vector<Fast::F3DGfx> commands);

    Fast::F3DGfx* GetPointer() override { return mCommands.data(); }
    size_t GetPointerSize() override { return mCommands.size() * sizeof(Fast::F3DGfx); }

private:
    std::vector<Fast::F3DGfx> mCommands;
};

} // namespace FastKit
