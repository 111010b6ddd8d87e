/*
 * Creates in-memory Direct3D 11 devices and, through them, buffers, textures, views, input
 * layouts, shaders and state objects. D3D11CreateDevice looks up the outcome booked for the driver
 * type, settles the feature level and returns a Device, a context or both. Most create methods of
 * Device run in one order: clear the out pointer, count the call through Call and stop at a queued
 * failure, check the arguments, then build the object and pass it to Hand. Settings and records
 * live in the shared Books behind State(). Objects derived from Child hold a reference to the
 * device, so it outlives them.
 */
#include <cstring>
#include <cwchar>

#include "platform/d3d11/D3D11Books.h"
#include "platform/d3d11/D3DCompiler.h"
#include "platform/d3d11/Formats.h"
#include "platform/d3d11/ShaderCode.h"

namespace Platform {
namespace D3D11Books {

namespace {

// Ends a successful creation. `made` arrives with the one reference its constructor set, and that
// reference passes to the caller through `out`, so there is no AddRef here. Without an `out` the
// Release takes the count from 1 to 0 and deletes the object.
template <typename Interface, typename Made> HRESULT Hand(Made* made, Interface** out) {
    if (out == nullptr) {
        // Direct3D validates without creating when asked for no object.
        made->Release();
        // S_FALSE is a success code: FAILED() is false for it, so callers that need to know
        // whether an object exists must compare with S_OK or look at the pointer.
        return S_FALSE;
    }
    *out = made;
    return S_OK;
}

// Derives from Object and not from Child, so an adapter holds no reference to the device that
// returned it and may outlive it. GetAdapter makes a new one per call, and the caller owns its
// first reference.
class Adapter final : public Object<IDXGIAdapter> {
public:
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
        *desc = DXGI_ADAPTER_DESC{};
        // The structure was zeroed just before, so a copy of at most 127 characters leaves the
        // terminator of a 128-character field in place.
        std::wcsncpy(desc->Description, L"Direct3D 11 stand-in", 127);
        return S_OK;
    }

protected:
    bool Answers(REFIID riid) const override { return riid == IID_IDXGIAdapter; }
};

// One object seen through three interfaces that sit at different addresses inside it. All of them
// must share the single reference count and live-object entry of Object, which is why the IUnknown
// methods are overridden again here.
class Device final : public Object<ID3D11Device>, public IDXGIDevice1, public IStandInBackBufferSource {
public:
    Device(D3D_FEATURE_LEVEL level, bool computeShaders) : mLevel(level), mComputeShaders(computeShaders) {}

    // Replaces Object's version, which can only hand out the pointer of its one interface. Each
    // branch casts to the exact base first, because the conversion to void* keeps whatever address
    // it is given and the caller will use it as that interface.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        // IUnknown gets the same pointer as ID3D11Device. COM compares objects by their IUnknown
        // pointer, so the answer must be the same one whichever interface is asked.
        if (riid == IID_IUnknown || riid == IID_ID3D11Device) {
            *object = static_cast<ID3D11Device*>(this);
        } else if (riid == IID_IDXGIDevice || riid == IID_IDXGIDevice1) {
            *object = static_cast<IDXGIDevice1*>(this);
        } else if (riid == IID_StandInBackBufferSource) {
            *object = static_cast<IStandInBackBufferSource*>(this);
        } else {
            return E_NOINTERFACE;
        }
        // Reached only when a pointer was stored; the unknown-interface branch returns before it,
        // with the count unchanged and *object null.
        AddRef();
        return S_OK;
    }
    // These two overrides take the place of AddRef and Release in all the bases, so a reference
    // taken through IDXGIDevice1 can be released through ID3D11Device.
    ULONG AddRef() override { return Object::AddRef(); }
    ULONG Release() override { return Object::Release(); }

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                         ID3D11Buffer** buffer) override {
        if (buffer != nullptr) {
            *buffer = nullptr;
        }
        // Comes before the argument checks, so a rejected call is still counted and a queued
        // failure wins over E_INVALIDARG.
        if (const HRESULT failure = Call("CreateBuffer"); FAILED(failure)) {
            return failure;
        }
        const bool structured = desc != nullptr && (desc->MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0;
        // The null test must stay first, as the later terms read desc. A constant buffer needs a
        // multiple of 16 bytes and no other bind flag: 32 bytes pass, 20 fail. A structured buffer
        // must hold whole elements: with a stride of 12, 48 bytes pass and 40 fail. The
        // zero-stride test stands before the remainder to avoid dividing by zero.
        if (desc == nullptr || desc->ByteWidth == 0 ||
            !UsageFits(desc->Usage, desc->CPUAccessFlags, desc->BindFlags, initialData != nullptr) ||
            ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0 &&
             (desc->ByteWidth % 16 != 0 || desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER)) ||
            (desc->BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) != 0 ||
            (structured && (desc->StructureByteStride == 0 || desc->ByteWidth % desc->StructureByteStride != 0))) {
            return E_INVALIDARG;
        }
        // The constructor sizes Bytes to ByteWidth and fills it with zeros, which is what the
        // buffer holds when no data is given.
        auto* made = new Buffer(this, *desc);
        if (initialData != nullptr && initialData->pSysMem != nullptr) {
            std::memcpy(made->Bytes.data(), initialData->pSysMem, desc->ByteWidth);
        }
        return Hand(made, buffer);
    }

    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                            ID3D11Texture2D** texture) override {
        if (texture != nullptr) {
            *texture = nullptr;
        }
        if (const HRESULT failure = Call("CreateTexture2D"); FAILED(failure)) {
            return failure;
        }
        if (desc == nullptr) {
            return E_INVALIDARG;
        }
        if (desc->MipLevels != 1 || desc->ArraySize != 1) {
            // Mip chains and arrays are beyond this stand-in.
            return E_NOTIMPL;
        }
        const UINT samples = desc->SampleDesc.Count;
        const UINT bind = desc->BindFlags;
        const bool depth = IsDepthFormat(desc->Format);
        // A sample count absent from the quality table has 0 levels, so even quality 0 fails
        // `Quality >= levels`; with the default table 4 samples pass at quality 0 only. Binding as
        // both depth target and shader resource rules out the depth formats by one term and leaves
        // only the two typeless formats by the next. Initial data needs a pitch of at least Width
        // * 4 and a single sample.
        if (desc->Width == 0 || desc->Height == 0 || desc->Width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
            desc->Height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION || !IsTextureFormat(desc->Format) || samples == 0 ||
            (samples > 1 &&
             (desc->SampleDesc.Quality >= QualityLevels(samples) || desc->Usage != D3D11_USAGE_DEFAULT)) ||
            (samples == 1 && desc->SampleDesc.Quality != 0) ||
            !UsageFits(desc->Usage, desc->CPUAccessFlags, bind, initialData != nullptr) ||
            ((bind & D3D11_BIND_SHADER_RESOURCE) != 0 && depth) ||
            ((bind & D3D11_BIND_DEPTH_STENCIL) != 0 &&
             (!depth && desc->Format != DXGI_FORMAT_R32_TYPELESS && desc->Format != DXGI_FORMAT_R24G8_TYPELESS)) ||
            ((bind & D3D11_BIND_RENDER_TARGET) != 0 && (bind & D3D11_BIND_DEPTH_STENCIL) != 0) ||
            ((bind & D3D11_BIND_RENDER_TARGET) != 0 && (depth || desc->Format == DXGI_FORMAT_R24G8_TYPELESS)) ||
            (bind & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER)) != 0 ||
            (initialData != nullptr &&
             (initialData->pSysMem == nullptr || initialData->SysMemPitch < desc->Width * 4 || samples != 1))) {
            return E_INVALIDARG;
        }
        // The width is widened to size_t first so that the product is not computed in 32 bits. A 4
        // by 2 texture with 4 samples takes 4 * 2 * 4 * 4 = 128 bytes, in the layout
        // Texture::Offset addresses.
        auto texels =
            std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(desc->Width) * desc->Height * samples * 4);
        if (initialData != nullptr) {
            const auto* source = static_cast<const uint8_t*>(initialData->pSysMem);
            // Copies row by row because the source may be padded while the stored rows are packed.
            // With a width of 3 and a pitch of 16, row 1 is read at byte 16 and written at byte
            // 12.
            for (UINT row = 0; row < desc->Height; row++) {
                std::memcpy(texels->data() + static_cast<size_t>(row) * desc->Width * 4,
                            source + static_cast<size_t>(row) * initialData->SysMemPitch, desc->Width * 4);
            }
        }
        return Hand(new Texture(this, *desc, std::move(texels), nullptr), texture);
    }

    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** view) override {
        if (view != nullptr) {
            *view = nullptr;
        }
        if (const HRESULT failure = Call("CreateShaderResourceView"); FAILED(failure)) {
            return failure;
        }
        // The casts find out what kind of resource was passed. A null resource makes both yield
        // null and ends in E_INVALIDARG below.
        if (auto* buffer = dynamic_cast<Buffer*>(resource)) {
            const UINT stride = buffer->Desc.StructureByteStride;
            // A buffer view cannot do without a description: the element range comes from it
            // alone, while a texture view can fall back on the texture's own format.
            if ((buffer->Desc.BindFlags & D3D11_BIND_SHADER_RESOURCE) == 0 || desc == nullptr ||
                desc->ViewDimension != D3D11_SRV_DIMENSION_BUFFER ||
                !ElementsFit(*buffer, desc->Format, desc->Buffer.FirstElement, desc->Buffer.NumElements) ||
                stride == 0) {
                return E_INVALIDARG;
            }
            return Hand(new ShaderResourceView(this, resource, desc->Format, D3D11_SRV_DIMENSION_BUFFER,
                                               desc->Buffer.FirstElement, desc->Buffer.NumElements),
                        view);
        }
        auto* texture = dynamic_cast<Texture*>(resource);
        if (texture == nullptr || (texture->Desc.BindFlags & D3D11_BIND_SHADER_RESOURCE) == 0) {
            return E_INVALIDARG;
        }
        const DXGI_FORMAT format = desc != nullptr ? desc->Format : texture->Desc.Format;
        // The sample count dictates the dimension, so a 4-sample texture can only be viewed as
        // TEXTURE2DMS. A description naming the other dimension is refused.
        const D3D11_SRV_DIMENSION wanted =
            texture->Desc.SampleDesc.Count > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D;
        if (!ViewFormatFits(texture->Desc.Format, format, false) ||
            (desc != nullptr && desc->ViewDimension != wanted)) {
            return E_INVALIDARG;
        }
        // The element range has no meaning for a texture and is stored as 0, 0.
        return Hand(new ShaderResourceView(this, resource, format, wanted, 0, 0), view);
    }

    HRESULT CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                      ID3D11UnorderedAccessView** view) override {
        if (view != nullptr) {
            *view = nullptr;
        }
        if (const HRESULT failure = Call("CreateUnorderedAccessView"); FAILED(failure)) {
            return failure;
        }
        // Only buffers get unordered access here: a texture makes the cast null and is refused.
        auto* buffer = dynamic_cast<Buffer*>(resource);
        if (buffer == nullptr || (buffer->Desc.BindFlags & D3D11_BIND_UNORDERED_ACCESS) == 0 || desc == nullptr ||
            desc->ViewDimension != D3D11_UAV_DIMENSION_BUFFER ||
            !ElementsFit(*buffer, desc->Format, desc->Buffer.FirstElement, desc->Buffer.NumElements)) {
            return E_INVALIDARG;
        }
        return Hand(new UnorderedAccessView(this, resource, desc->Format, D3D11_UAV_DIMENSION_BUFFER,
                                            desc->Buffer.FirstElement, desc->Buffer.NumElements),
                    view);
    }

    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** view) override {
        if (view != nullptr) {
            *view = nullptr;
        }
        if (const HRESULT failure = Call("CreateRenderTargetView"); FAILED(failure)) {
            return failure;
        }
        auto* texture = dynamic_cast<Texture*>(resource);
        if (texture == nullptr || (texture->Desc.BindFlags & D3D11_BIND_RENDER_TARGET) == 0) {
            return E_INVALIDARG;
        }
        const DXGI_FORMAT format = desc != nullptr ? desc->Format : texture->Desc.Format;
        if (!ViewFormatFits(texture->Desc.Format, format, false)) {
            return E_INVALIDARG;
        }
        return Hand(new RenderTargetView(this, resource, format, 0, 0, 0), view);
    }

    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** view) override {
        if (view != nullptr) {
            *view = nullptr;
        }
        if (const HRESULT failure = Call("CreateDepthStencilView"); FAILED(failure)) {
            return failure;
        }
        auto* texture = dynamic_cast<Texture*>(resource);
        if (texture == nullptr || (texture->Desc.BindFlags & D3D11_BIND_DEPTH_STENCIL) == 0) {
            return E_INVALIDARG;
        }
        const DXGI_FORMAT format = desc != nullptr ? desc->Format : texture->Desc.Format;
        const D3D11_DSV_DIMENSION wanted =
            texture->Desc.SampleDesc.Count > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
        // The last argument is true here and false for the shader-resource and render-target
        // views, so ViewFormatFits can tell a depth view from a colour one for the same typeless
        // format.
        if (!ViewFormatFits(texture->Desc.Format, format, true) || (desc != nullptr && desc->ViewDimension != wanted)) {
            return E_INVALIDARG;
        }
        return Hand(new DepthStencilView(this, resource, format, wanted, 0, 0), view);
    }

    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT numElements, const void* bytecode,
                              SIZE_T bytecodeLength, ID3D11InputLayout** layout) override {
        if (layout != nullptr) {
            *layout = nullptr;
        }
        if (const HRESULT failure = Call("CreateInputLayout"); FAILED(failure)) {
            return failure;
        }
        ShaderCode code;
        // The byte code is decoded into `code` within this condition, so its stage may be read
        // only after DecodeShaderCode has succeeded. Pixel and compute byte code is refused.
        if (elements == nullptr || numElements == 0 || numElements > 32 ||
            !DecodeShaderCode(bytecode, bytecodeLength, code) || code.stage != ShaderStage::Vertex) {
            return E_INVALIDARG;
        }
        for (UINT i = 0; i < numElements; i++) {
            if (elements[i].SemanticName == nullptr || !IsVertexFormat(elements[i].Format) ||
                elements[i].InputSlot >= 16) {
                return E_INVALIDARG;
            }
            // Compares with the earlier elements only, whose names have already passed the null
            // check above. TEXCOORD 0 and TEXCOORD 1 can stand together; a second TEXCOORD 0 is
            // refused.
            for (UINT j = 0; j < i; j++) {
                if (elements[j].SemanticIndex == elements[i].SemanticIndex &&
                    SameName(elements[j].SemanticName, elements[i].SemanticName)) {
                    return E_INVALIDARG;
                }
            }
        }
        // Every input of the vertex shader must be fed, matched by semantic
        // name without regard to case and by index.
        for (const auto& [name, index] : code.inputs) {
            bool fed = false;
            // Runs from the shader's inputs to the elements and not the other way, so elements the
            // shader does not read are allowed. A shader reading POSITION 0 and COLOR 0 fails with
            // a POSITION 0 element alone.
            for (UINT i = 0; i < numElements && !fed; i++) {
                fed = elements[i].SemanticIndex == index && SameName(name, elements[i].SemanticName);
            }
            if (!fed) {
                return E_INVALIDARG;
            }
        }
        return Hand(new InputLayout(this, elements, numElements), layout);
    }

    HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                               ID3D11VertexShader** shader) override {
        return MakeShader<ID3D11VertexShader>("CreateVertexShader", ShaderStage::Vertex, bytecode, length, shader);
    }
    HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                              ID3D11PixelShader** shader) override {
        return MakeShader<ID3D11PixelShader>("CreatePixelShader", ShaderStage::Pixel, bytecode, length, shader);
    }
    HRESULT CreateComputeShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                ID3D11ComputeShader** shader) override {
        return MakeShader<ID3D11ComputeShader>("CreateComputeShader", ShaderStage::Compute, bytecode, length, shader);
    }

    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override {
        return MakeState<BlendState>("CreateBlendState", desc, state);
    }
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override {
        // The comparison function matters only with depth testing on, so a description with
        // DepthEnable off passes whatever DepthFunc holds.
        if (desc != nullptr && desc->DepthEnable &&
            (desc->DepthFunc < D3D11_COMPARISON_NEVER || desc->DepthFunc > D3D11_COMPARISON_ALWAYS)) {
            // Counts the rejected call here because MakeState, which does the counting otherwise,
            // is not reached on this path. Counting ahead of the check instead would count valid
            // calls twice.
            Call("CreateDepthStencilState");
            return E_INVALIDARG;
        }
        return MakeState<DepthStencilState>("CreateDepthStencilState", desc, state);
    }
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override {
        return MakeState<RasterizerState>("CreateRasterizerState", desc, state);
    }
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override {
        // The valid modes start at 1, so a zero-initialised description is refused until all three
        // address modes are set.
        const auto valid = [](D3D11_TEXTURE_ADDRESS_MODE mode) {
            return mode >= D3D11_TEXTURE_ADDRESS_WRAP && mode <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
        };
        if (desc != nullptr &&
            (!valid(desc->AddressU) || !valid(desc->AddressV) || !valid(desc->AddressW) || desc->MaxAnisotropy > 16)) {
            Call("CreateSamplerState");
            return E_INVALIDARG;
        }
        return MakeState<SamplerState>("CreateSamplerState", desc, state);
    }

    // The format plays no part in the answer. An unsupported sample count is not an error: the
    // call returns S_OK with 0 levels.
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT, UINT sampleCount, UINT* numQualityLevels) override {
        if (const HRESULT failure = Call("CheckMultisampleQualityLevels"); FAILED(failure)) {
            return failure;
        }
        if (numQualityLevels == nullptr) {
            return E_INVALIDARG;
        }
        *numQualityLevels = QualityLevels(sampleCount);
        return S_OK;
    }

    HRESULT CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT size) override {
        if (const HRESULT failure = Call("CheckFeatureSupport"); FAILED(failure)) {
            return failure;
        }
        // Answers this one feature only, and the size must match its structure exactly before
        // `data` is cast and written.
        if (feature != D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS || data == nullptr ||
            size != sizeof(D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS)) {
            return E_INVALIDARG;
        }
        static_cast<D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS*>(data)
            ->ComputeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x = mComputeShaders ? TRUE : FALSE;
        return S_OK;
    }

    D3D_FEATURE_LEVEL GetFeatureLevel() override { return mLevel; }

    // IDXGIDevice1
    HRESULT GetAdapter(IDXGIAdapter** adapter) override {
        *adapter = new Adapter();
        return S_OK;
    }
    HRESULT SetMaximumFrameLatency(UINT maxLatency) override {
        if (maxLatency > 16) {
            return E_INVALIDARG;
        }
        // 0 asks for the default, which is the same 3 that mLatency starts with. Values 1 to 16
        // are kept as given.
        mLatency = maxLatency == 0 ? 3 : maxLatency;
        return S_OK;
    }
    HRESULT GetMaximumFrameLatency(UINT* maxLatency) override {
        *maxLatency = mLatency;
        return S_OK;
    }

    // IStandInBackBufferSource
    HRESULT WrapBackBuffer(UINT width, UINT height, DXGI_FORMAT format, std::shared_ptr<std::vector<uint8_t>> pixels,
                           std::shared_ptr<void> alive, REFIID riid, void** surface) override {
        // Describes the swap chain's pixels as a single-sample render target. As no other bind
        // flag is set, CreateShaderResourceView refuses a view of the back buffer.
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = width;
        desc.Height = height;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = format;
        desc.SampleDesc = {1, 0};
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        // The texture shares the pixel vector and does not copy it, so whatever is rendered into
        // it lands in the swap chain's own memory.
        auto* texture = new Texture(this, desc, std::move(pixels), std::move(alive));
        // The count is 1 after construction and 2 after a successful query; the Release then
        // leaves the caller's one reference. If the interface is not supported, the same Release
        // brings it to 0 and deletes the texture, so both outcomes need no separate cleanup.
        const HRESULT result = texture->QueryInterface(riid, surface);
        texture->Release();
        return result;
    }

private:
    static UINT QualityLevels(UINT sampleCount) {
        const auto& levels = State().qualityLevels;
        // Looks up with find, as indexing the map would add an entry for each count asked about.
        const auto found = levels.find(sampleCount);
        return found != levels.end() ? found->second : 0;
    }

    // Tells whether elements `first` to `first + count - 1` lie within a structured buffer. 64
    // bytes with a stride of 16 hold 4 elements: first 2 with count 2 fits, first 3 with count 2
    // does not. The sum is taken in 64 bits so that a huge `first` cannot wrap round to a small
    // number, and the stride is tested before the division.
    static bool ElementsFit(const Buffer& buffer, DXGI_FORMAT format, UINT first, UINT count) {
        const UINT stride = buffer.Desc.StructureByteStride;
        const bool structured = (buffer.Desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0;
        return structured && stride != 0 && format == DXGI_FORMAT_UNKNOWN && count != 0 &&
               static_cast<uint64_t>(first) + count <= buffer.Desc.ByteWidth / stride;
    }

    // Common body of the three shader creators. `Interface` is named by the caller, while `Out` is
    // deduced from the out pointer; `method` is the name the call is counted and failed under.
    template <typename Interface, typename Out>
    HRESULT MakeShader(const char* method, ShaderStage stage, const void* bytecode, SIZE_T length, Out** shader) {
        if (shader != nullptr) {
            *shader = nullptr;
        }
        if (const HRESULT failure = Call(method); FAILED(failure)) {
            return failure;
        }
        ShaderCode code;
        // Byte code compiled for another stage is refused even though it decodes, so a pixel
        // shader cannot be created from vertex code.
        if (!DecodeShaderCode(bytecode, length, code) || code.stage != stage) {
            return E_INVALIDARG;
        }
        return Hand(new Shader<Interface>(this, code.entry), shader);
    }

    // Common body of the state creators. `Made` copies the description, so the caller's structure
    // need not outlive the call; checks on its values belong in the calling method.
    template <typename Made, typename Desc, typename Out>
    HRESULT MakeState(const char* method, const Desc* desc, Out** out) {
        if (out != nullptr) {
            *out = nullptr;
        }
        if (const HRESULT failure = Call(method); FAILED(failure)) {
            return failure;
        }
        if (desc == nullptr) {
            return E_INVALIDARG;
        }
        return Hand(new Made(this, *desc), out);
    }

    D3D_FEATURE_LEVEL mLevel;
    // Read only by CheckFeatureSupport.
    bool mComputeShaders;
    UINT mLatency = 3;
};

} // namespace

} // namespace D3D11Books

HRESULT D3D11CreateDevice(IDXGIAdapter*, D3D_DRIVER_TYPE driverType, HMODULE, UINT,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT numFeatureLevels, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context) {
    using namespace D3D11Books;
    if (device != nullptr) {
        *device = nullptr;
    }
    if (context != nullptr) {
        *context = nullptr;
    }
    if (const HRESULT failure = Call("D3D11CreateDevice"); FAILED(failure)) {
        return failure;
    }
    // Recorded after the queued-failure check but before the others: a call failed through the
    // queue does not appear in the requests, while one with a wrong SDK version or a failing
    // outcome does.
    State().requests.push_back(driverType);
    if (sdkVersion != D3D11_SDK_VERSION) {
        return E_INVALIDARG;
    }
    const auto found = State().outcomes.find(driverType);
    const D3D11StandIn::DeviceOutcome outcome =
        found != State().outcomes.end() ? found->second : D3D11StandIn::DeviceOutcome{};
    if (FAILED(outcome.result)) {
        return outcome.result;
    }
    D3D_FEATURE_LEVEL level = outcome.level;
    if (featureLevels != nullptr && numFeatureLevels > 0) {
        // The first level of the list the device reaches.
        bool reached = false;
        // The order of the list decides, not the highest level. For a device of level 11_0, the
        // list 11_1, 11_0, 10_0 gives 11_0, but 10_0, 11_0 gives 10_0. Without a list the
        // outcome's own level stands.
        for (UINT i = 0; i < numFeatureLevels && !reached; i++) {
            if (featureLevels[i] <= outcome.level) {
                level = featureLevels[i];
                reached = true;
            }
        }
        if (!reached) {
            return E_INVALIDARG;
        }
    }
    if (featureLevel != nullptr) {
        *featureLevel = level;
    }
    // Asked for neither object, the call only reports the level, which has been written by now,
    // and creates nothing.
    if (device == nullptr && context == nullptr) {
        return S_FALSE;
    }
    // Starts with one reference, held by this function until it goes to the caller or is released
    // below. The context has to be made while that reference keeps the device alive.
    auto* made = new Device(level, outcome.computeShaders);
    if (context != nullptr) {
        *context = NewContext(made);
    }
    if (device != nullptr) {
        *device = made;
    } else {
        // The caller wants the context alone, so the reference meant for `device` is given up.
        made->Release();
    }
    return S_OK;
}

} // namespace Platform
