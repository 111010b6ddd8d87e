#include <cstring>
#include <cwchar>

#include "platform/d3d11/D3D11Books.h"
#include "platform/d3d11/D3D11StandIn.h"

namespace Platform::D3D11StandIn {

using D3D11Books::State;

namespace {

ID3D11View* AsView(IUnknown* object) {
    return dynamic_cast<ID3D11View*>(object);
}

// The argument must lead to a texture: the reference cast throws std::bad_cast for another kind of
// resource, and a null has nothing to dereference.
D3D11Books::Texture& TextureOf(IUnknown* textureOrView) {
    return dynamic_cast<D3D11Books::Texture&>(*ResourceOf(textureOrView));
}

} // namespace

void Reset() {
    auto& books = State();
    books.d3d11Present = true;
    books.compilerPresent = true;
    books.removedExports.clear();
    books.outcomes.clear();
    books.requests.clear();
    books.qualityLevels = {{1, 1}, {2, 1}, {4, 1}, {8, 1}};
    books.failures.clear();
    books.calls.clear();
    books.draws.clear();
    // Comes after the presence flags are set, as in RemoveModule, so that registration runs with
    // their new values.
    D3D11Books::RegisterModules();
}

void SetDeviceOutcome(D3D_DRIVER_TYPE driverType, DeviceOutcome outcome) {
    State().outcomes[driverType] = outcome;
}
std::vector<D3D_DRIVER_TYPE> DeviceRequests() {
    return State().requests;
}
void SetQualityLevels(UINT sampleCount, UINT levels) {
    State().qualityLevels[sampleCount] = levels;
}

// Names match without regard to case but as a whole, so a name with a directory in front changes
// neither flag.
void RemoveModule(const wchar_t* fileName) {
    if (wcscasecmp(fileName, L"d3d11.dll") == 0) {
        State().d3d11Present = false;
    } else if (wcscasecmp(fileName, L"D3DCompiler_47.dll") == 0) {
        State().compilerPresent = false;
    }
    D3D11Books::RegisterModules();
}
void RemoveExport(const std::string& name) {
    State().removedExports.insert(name);
}
void FailNextCall(const std::string& method, HRESULT result) {
    // One result is held per method name; a second call for the same method replaces the first.
    State().failures[method] = result;
}

int Calls(const std::string& method) {
    // Looked up with find, because operator[] would add a zero entry that AllCalls would then
    // show.
    const auto found = State().calls.find(method);
    return found != State().calls.end() ? found->second : 0;
}
std::map<std::string, int> AllCalls() {
    return State().calls;
}
// Leaves scripted outcomes, pending failures and device requests in place, unlike Reset.
void ClearCalls() {
    State().calls.clear();
    State().draws.clear();
}

std::vector<DrawRecord> Draws() {
    return State().draws;
}
Bindings Bound() {
    return D3D11Books::LatestBindings();
}
// Reset does not zero this count, so objects made before it are still included.
int LiveObjects() {
    return State().liveObjects;
}

ID3D11Resource* ResourceOf(IUnknown* resourceOrView) {
    if (ID3D11View* view = AsView(resourceOrView)) {
        ID3D11Resource* resource = nullptr;
        view->GetResource(&resource);
        // GetResource added a reference; giving it back here makes the result a borrowed pointer,
        // like the one returned below for a plain resource. The caller must not release it and
        // must keep the view or resource alive while using it.
        resource->Release();
        return resource;
    }
    return dynamic_cast<ID3D11Resource*>(resourceOrView);
}

std::vector<uint8_t>& Memory(IUnknown* resourceOrView) {
    return D3D11Books::MemoryOf(ResourceOf(resourceOrView));
}

D3D11_TEXTURE2D_DESC TextureDesc(IUnknown* textureOrView) {
    return TextureOf(textureOrView).Desc;
}

D3D11_SAMPLER_DESC SamplerDesc(const void* sampler) {
    return static_cast<const D3D11Books::SamplerState*>(static_cast<const ID3D11SamplerState*>(sampler))->Description;
}
D3D11_BLEND_DESC BlendDesc(const void* blendState) {
    return static_cast<const D3D11Books::BlendState*>(static_cast<const ID3D11BlendState*>(blendState))->Description;
}
D3D11_DEPTH_STENCIL_DESC DepthStencilDesc(const void* state) {
    return static_cast<const D3D11Books::DepthStencilState*>(static_cast<const ID3D11DepthStencilState*>(state))
        ->Description;
}
D3D11_RASTERIZER_DESC RasterizerDesc(const void* state) {
    return static_cast<const D3D11Books::RasterizerState*>(static_cast<const ID3D11RasterizerState*>(state))
        ->Description;
}
std::vector<std::pair<std::string, D3D11_INPUT_ELEMENT_DESC>> LayoutElements(const void* inputLayout) {
    return static_cast<const D3D11Books::InputLayout*>(static_cast<const ID3D11InputLayout*>(inputLayout))->Elements;
}

float DepthAt(IUnknown* textureOrView, UINT x, UINT y, UINT sample) {
    auto& texture = TextureOf(textureOrView);
    uint32_t word = 0;
    std::memcpy(&word, texture.Texels->data() + texture.Offset(x, y, sample), 4);
    if (texture.Desc.Format == DXGI_FORMAT_R24G8_TYPELESS || texture.Desc.Format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
        // Depth is the low 24 bits and stencil the top 8, so 0x80FFFFFF reads as 16777215 /
        // 16777215 = 1.0 whatever the stencil.
        return static_cast<float>(word & 0xFFFFFF) / 16777215.0f;
    }
    float depth = 0.0f;
    std::memcpy(&depth, &word, 4);
    return depth;
}

void SetDepthAt(IUnknown* textureOrView, UINT x, UINT y, float depth, UINT sample) {
    auto& texture = TextureOf(textureOrView);
    uint8_t* texel = texture.Texels->data() + texture.Offset(x, y, sample);
    if (texture.Desc.Format == DXGI_FORMAT_R24G8_TYPELESS || texture.Desc.Format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
        uint32_t word = 0;
        std::memcpy(&word, texel, 4);
        word = (word & 0xFF000000u) | static_cast<uint32_t>(depth * 16777215.0f + 0.5f);
        std::memcpy(texel, &word, 4);
        return;
    }
    // Other formats take the float's bits as they are, with no clamping or rounding, and DepthAt
    // copies them back unchanged.
    std::memcpy(texel, &depth, 4);
}

} // namespace Platform::D3D11StandIn
