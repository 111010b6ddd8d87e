#pragma once

// The shared books of the DXGI stand-in (private to this folder).

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dxgi/DxgiStandIn.h"

namespace Platform::DxgiBooks {

struct Books {
    int factoryLevel = 5;
    bool tearing = true;
    bool modulePresent = true;
    std::set<std::string> removedExports;
    int64_t periodNs = 16'666'667;
    std::map<std::string, HRESULT> failures;

    std::vector<DxgiStandIn::Present> presents;
    std::vector<DxgiStandIn::ShownFrame> shown;
    std::vector<DXGI_SWAP_CHAIN_DESC1> descs;
    std::vector<UINT> factoryFlags;
    std::vector<UINT> associations;
    std::vector<std::string> latencyCalls;
    std::vector<HRESULT> resizes;
    int latencyWaits = 0;
    int stuckWaits = 0;
    int latestSemaphore = 0;
    std::atomic<int> liveObjects{0};
    std::atomic<int> liveBackBuffers{0};
};

Books& State();
// The failure queued for `method`, taken off the queue, or S_OK.
HRESULT TakeFailure(const std::string& method);

// The IUnknown part of a stand-in object: one reference count, counted in
// LiveObjects; the last Release deletes the object.
template <typename Interface> class Object : public Interface {
public:
    ULONG AddRef() override { return ++mRefs; }
    ULONG Release() override {
        const ULONG left = --mRefs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    Object() { State().liveObjects++; }
    virtual ~Object() { State().liveObjects--; }

    // Answers `riid` with `self` when it is one of `ids`, adding a reference.
    HRESULT Answer(REFIID riid, void** object, std::initializer_list<const IID*> ids, void* self) {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        for (const IID* id : ids) {
            if (riid == *id) {
                AddRef();
                *object = self;
                return S_OK;
            }
        }
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> mRefs{1};
};

} // namespace Platform::DxgiBooks
