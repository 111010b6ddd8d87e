/*
 * Base behaviour of a loaded resource: it hands out the init data it was made from and carries a
 * dirty flag that one thread may set while another reads it.
 */
#include "vorn/resource/Resource.h"

#include <spdlog/spdlog.h>

namespace Vorn {

const std::string IResource::gAltAssetPrefix = "alt/";

IResource::IResource(std::shared_ptr<ResourceInitData> initData) : mInitData(std::move(initData)) {}

IResource::~IResource() {
    SPDLOG_TRACE("Resource Unloaded: {}\n", mInitData != nullptr ? mInitData->Path : std::string());
}

void IResource::Dirty() {
    // Relaxed order is enough for a flag that announces no other data.
    mIsDirty.store(true, std::memory_order_relaxed);
}

bool IResource::IsDirty() {
    return mIsDirty.load(std::memory_order_relaxed);
}

std::shared_ptr<ResourceInitData> IResource::GetInitData() {
    return mInitData;
}

} // namespace Vorn
