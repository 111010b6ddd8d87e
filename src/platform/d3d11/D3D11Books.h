#pragma once

// The shared books of the Direct3D 11 stand-in and the IUnknown part of its
// objects (private to this folder).

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d11/D3D11StandIn.h"

namespace Platform::D3D11Books {

struct Books {
    bool d3d11Present = true;
    bool compilerPresent = true;
    std::set<std::string> removedExports;
    std::map<UINT, D3D11StandIn::DeviceOutcome> outcomes;
    std::vector<D3D_DRIVER_TYPE> requests;
    std::map<UINT, UINT> qualityLevels = {{1, 1}, {2, 1}, {4, 1}, {8, 1}};
    std::map<std::string, HRESULT> failures;
    std::map<std::string, int> calls;
    std::vector<D3D11StandIn::DrawRecord> draws;
    std::atomic<int> liveObjects{0};
};

Books& State();
// Counts a call of `method`; returns the failure queued for it (taken off
// the queue), or S_OK.
HRESULT Call(const std::string& method);

// The IUnknown part of a stand-in object: one reference count, counted in
// LiveObjects; the last Release deletes the object. `Interface` is the
// object's most derived interface; QueryInterface answers it and the
// interfaces Ids() lists.
template <typename Interface> class Object : public Interface {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (riid == IID_IUnknown || Answers(riid)) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++mRefs; }
    ULONG Release() override {
        const ULONG left = --mRefs;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

protected:
    Object() { State().liveObjects++; }
    virtual ~Object() { State().liveObjects--; }
    virtual bool Answers(REFIID) const { return false; }

private:
    std::atomic<ULONG> mRefs{1};
};

// An object a device made: it keeps the device alive.
template <typename Interface> class Child : public Object<Interface> {
public:
    void GetDevice(ID3D11Device** device) override {
        *device = mDevice;
        if (mDevice != nullptr) {
            mDevice->AddRef();
        }
    }

protected:
    explicit Child(ID3D11Device* device) : mDevice(device) {
        if (mDevice != nullptr) {
            mDevice->AddRef();
        }
    }
    ~Child() override {
        if (mDevice != nullptr) {
            mDevice->Release();
        }
    }

private:
    ID3D11Device* mDevice;
};

class Buffer final : public Child<ID3D11Buffer> {
public:
    Buffer(ID3D11Device* device, const D3D11_BUFFER_DESC& desc) : Child(device), Desc(desc), Bytes(desc.ByteWidth) {}
    void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = Desc; }

    D3D11_BUFFER_DESC Desc;
    std::vector<uint8_t> Bytes;

protected:
    bool Answers(REFIID riid) const override { return riid == IID_ID3D11Resource; }
};

// 4 bytes per texel and sample; the samples of a texel side by side.
class Texture final : public Child<ID3D11Texture2D> {
public:
    Texture(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& desc, std::shared_ptr<std::vector<uint8_t>> texels,
            std::shared_ptr<void> alive)
        : Child(device), Desc(desc), Texels(std::move(texels)), mAlive(std::move(alive)) {}
    void GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = Desc; }
    size_t Offset(UINT x, UINT y, UINT sample) const {
        return ((static_cast<size_t>(y) * Desc.Width + x) * Desc.SampleDesc.Count + sample) * 4;
    }

    D3D11_TEXTURE2D_DESC Desc;
    std::shared_ptr<std::vector<uint8_t>> Texels;

protected:
    bool Answers(REFIID riid) const override { return riid == IID_ID3D11Resource || riid == IID_ID3D11Texture2D; }

private:
    // What the texels belong to (a swap chain's back buffer), kept alive.
    std::shared_ptr<void> mAlive;
};

// The memory of a resource.
std::vector<uint8_t>& MemoryOf(ID3D11Resource* resource);

// The immediate context of a device.
ID3D11DeviceContext* NewContext(ID3D11Device* device);
// What the latest context has bound.
D3D11StandIn::Bindings LatestBindings();
// Registers "d3d11.dll" and "D3DCompiler_47.dll" with the module stand-in.
void RegisterModules();

// A view keeps its resource alive.
template <typename Interface> class View final : public Child<Interface> {
public:
    View(ID3D11Device* device, ID3D11Resource* resource, DXGI_FORMAT format, UINT dimension, UINT firstElement,
         UINT numElements)
        : Child<Interface>(device), Resource(resource), Format(format), Dimension(dimension),
          FirstElement(firstElement), NumElements(numElements) {
        Resource->AddRef();
    }
    ~View() override { Resource->Release(); }
    void GetResource(ID3D11Resource** resource) override {
        Resource->AddRef();
        *resource = Resource;
    }

    ID3D11Resource* Resource;
    DXGI_FORMAT Format;
    UINT Dimension;
    UINT FirstElement;
    UINT NumElements;
};
using ShaderResourceView = View<ID3D11ShaderResourceView>;
using RenderTargetView = View<ID3D11RenderTargetView>;
using DepthStencilView = View<ID3D11DepthStencilView>;
using UnorderedAccessView = View<ID3D11UnorderedAccessView>;

// A state object keeps its description.
template <typename Interface, typename Desc> class StateObject final : public Child<Interface> {
public:
    StateObject(ID3D11Device* device, const Desc& desc) : Child<Interface>(device), Description(desc) {}
    void GetDesc(Desc* desc) override { *desc = Description; }
    Desc Description;
};
using SamplerState = StateObject<ID3D11SamplerState, D3D11_SAMPLER_DESC>;
using BlendState = StateObject<ID3D11BlendState, D3D11_BLEND_DESC>;
using DepthStencilState = StateObject<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;
using RasterizerState = StateObject<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;

template <typename Interface> class Shader final : public Child<Interface> {
public:
    Shader(ID3D11Device* device, std::string entry) : Child<Interface>(device), Entry(std::move(entry)) {}
    std::string Entry;
};

class InputLayout final : public Child<ID3D11InputLayout> {
public:
    InputLayout(ID3D11Device* device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count) : Child(device) {
        for (UINT i = 0; i < count; i++) {
            Elements.emplace_back(elements[i].SemanticName, elements[i]);
            Elements.back().second.SemanticName = nullptr;
        }
    }
    std::vector<std::pair<std::string, D3D11_INPUT_ELEMENT_DESC>> Elements;
};

} // namespace Platform::D3D11Books
