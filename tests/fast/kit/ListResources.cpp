/*
 * Builds a resource from a path and a command vector, which is moved into the member so that
 * GetPointer can expose its storage.
 */
#include "ListResources.h"

#include "vorn/resource/ResourceInitData.h"

namespace FastKit {

namespace {
std::shared_ptr<Vorn::ResourceInitData> InitDataFor(const std::string& path) {
    auto initData = std::make_shared<Vorn::ResourceInitData>();
    initData->Path = path;
    return initData;
}
} // namespace

ListResource::ListResource(const std::string& path, std::vector<Fast::F3DGfx> commands)
    : Vorn::Resource<Fast::F3DGfx>(InitDataFor(path)), mCommands(std::move(commands)) {}

} // namespace FastKit
