#include "vorn/resource/Resource.h"

#include <spdlog/spdlog.h>

namespace Vorn {

const std::string IResource::gAltAssetPrefix = "alt/";

IResource::IResource(std::shared_ptr<ResourceInitData> initData) : mInitData(std::move(initData)) {}

IResource::~IResource() {
    SPDLOG_TRACE("Resource Unloaded: {}\n", mInitData != nullptr ? mInitData->Path : std::string());
}

void IResource::Dirty() {
    mIsDirty = true;
}

bool IResource::IsDirty() {
    return mIsDirty;
}

std::shared_ptr<ResourceInitData> IResource::GetInitData() {
    return mInitData;
}

} // namespace Vorn
