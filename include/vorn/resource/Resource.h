#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "vorn/Export.h"
#include "vorn/resource/ResourceInitData.h"

namespace Vorn {

// Base of every resource; always owned by std::shared_ptr.
class QNZ_API IResource {
public:
    // Prefix under which an alternate version of a resource is looked for.
    static const std::string gAltAssetPrefix;

    explicit IResource(std::shared_ptr<ResourceInitData> initData);
    // Logs "Resource Unloaded: <path>" at trace level.
    virtual ~IResource();

    // Address of the decoded data.
    virtual void* GetRawPointer() = 0;
    // Size in bytes of the data at GetRawPointer.
    virtual size_t GetPointerSize() = 0;

    // Marks the resource stale; the manager loads it again at the next request.
    void Dirty();
    bool IsDirty();
    std::shared_ptr<ResourceInitData> GetInitData();

protected:
    std::shared_ptr<ResourceInitData> mInitData;
    // Set and read from any thread: workers check it while others mark resources dirty.
    std::atomic<bool> mIsDirty = false;
};

// A resource whose decoded data is typed.
template <class T> class Resource : public IResource {
public:
    using IResource::IResource;

    // The decoded data; GetRawPointer returns the same address.
    virtual T* GetPointer() = 0;

    void* GetRawPointer() override { return static_cast<void*>(GetPointer()); }
};

} // namespace Vorn
