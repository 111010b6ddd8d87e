/*
 * Keeps Direct3D 11 pipeline state and does the context's memory work on the CPU. Binding calls
 * put references into Bound slots; Draw snapshots the graphics slots into a record appended to
 * State().draws, while Dispatch reads its inputs from the compute slots and writes to a buffer.
 * Copies, clears and resolves change resource bytes before they return, so call order is data
 * order. Direct3D entry points first pass their name to Call. NewContext creates a context, and
 * LatestBindings reports the newest one through the shared gLatestContext.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/d3d11/D3D11Books.h"

namespace Platform::D3D11Books {
namespace {

// A reference the context holds on something bound to it.
template <typename T> class Bound {
public:
    // Declaring the deleted copy constructor suppresses the implicit default one, and the slot
    // arrays need it.
    Bound() = default;
    // A copy would hold the same pointer without its own AddRef, and both destructors would then
    // release it.
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
    // When the context is destroyed, its Bound members give back whatever is still bound.
    ~Bound() { Set(nullptr); }
    // Takes the new reference before dropping the old one. Rebinding an object whose only
    // reference is this slot goes from 1 to 2 and back to 1; releasing first would destroy it in
    // between. Null only unbinds.
    void Set(T* object) {
        if (object != nullptr) {
            object->AddRef();
        }
        if (mObject != nullptr) {
            mObject->Release();
        }
        mObject = object;
    }
    // The pointer is borrowed: no reference is added, so this slot's reference lasts only until
    // the next Set.
    T* Get() const { return mObject; }

private:
    T* mObject = nullptr;
};

// Size of the three pixel stage slot arrays. Setters stop at this bound, so slot 15 is the last
// one kept.
constexpr UINT kSlots = 16;

// Finds the texture behind a view, or null when the view is null or shows something other than a
// Texture, such as a buffer.
Texture* TextureOf(ID3D11View* view) {
    if (view == nullptr) {
        return nullptr;
    }
    ID3D11Resource* resource = nullptr;
    view->GetResource(&resource);
    // GetResource added a reference, which is given back here. The caller gets a borrowed pointer
    // and relies on another holder keeping the resource alive.
    resource->Release();
    return dynamic_cast<Texture*>(resource);
}

// Gives null both for a null view and for a view of another class, so callers need one test for
// the two cases.
template <typename View> View* Downcast(ID3D11View* view) {
    return dynamic_cast<View*>(view);
}

// Converts a colour channel to 8 bits, clamping to 0 to 255. For 0.5 the product is 127.5, which
// lround takes away from zero to 128.
uint8_t UnormByte(float value) {
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also
    // becomes 0.
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 1.0f ? 255 : static_cast<uint8_t>(std::lround(value * 255.0f));
}

// The 24-bit counterpart of UnormByte. The product is computed in double, and the result fits the
// low 24 bits, so it can be ORed under a stencil byte without masking. For 0.5 the product is
// 8388607.5 and the result 8388608.
uint32_t Unorm24(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 1.0f ? 0xFFFFFF : static_cast<uint32_t>(std::lround(value * 16777215.0));
}

// The depth a texel holds, by the texture's format family.
float DepthOf(const Texture& texture, size_t offset) {
    // Copying through memcpy avoids reading the byte storage through a pointer of another type or
    // alignment.
    uint32_t word = 0;
    std::memcpy(&word, texture.Texels->data() + offset, 4);
    const DXGI_FORMAT format = texture.Desc.Format;
    if (format == DXGI_FORMAT_R24G8_TYPELESS || format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
        // Depth fills the low 24 bits and stencil the top 8, so the mask drops the stencil. The
        // word 0x03FFFFFF reads as depth 1.0.
        return static_cast<float>(word & 0xFFFFFF) / 16777215.0f;
    }
    // Other formats are taken to store the depth as a 32-bit float, so the bits are reinterpreted,
    // not converted.
    float depth = 0.0f;
    std::memcpy(&depth, &word, 4);
    return depth;
}

class Context;
// The latest context, for Bound() (one device at a time in tests).
Context* gLatestContext = nullptr;

// The one implementation of ID3D11DeviceContext here. Its members are the bound state, and calls
// that cannot be carried out mostly return without effect, since only Map has a result to report a
// failure with.
class Context final : public Child<ID3D11DeviceContext> {
public:
    explicit Context(ID3D11Device* device) : Child(device) { gLatestContext = this; }
    ~Context() override {
        // A newer context may have registered itself since. Clearing only its own pointer lets an
        // older context go without hiding the newer one.
        if (gLatestContext == this) {
            gLatestContext = nullptr;
        }
    }

    // Binds a run of slots. A null array unbinds the whole run, and a null entry unbinds its own
    // slot.
    void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override {
        Call("PSSetConstantBuffers");
        // Slots past the array are dropped and the rest still take effect: start 14 with count 4
        // sets slots 14 and 15.
        for (UINT i = 0; i < count && start + i < kSlots; i++) {
            mConstantBuffers[start + i].Set(buffers != nullptr ? buffers[i] : nullptr);
        }
    }
    // Follows the slot rules of PSSetConstantBuffers. Slots 0 to 5 are the ones Draw records.
    void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        Call("PSSetShaderResources");
        for (UINT i = 0; i < count && start + i < kSlots; i++) {
            mShaderResources[start + i].Set(views != nullptr ? views[i] : nullptr);
        }
    }
    // Class instances are ignored; a null shader unbinds the stage.
    void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) override {
        Call("PSSetShader");
        mPixelShader.Set(shader);
    }
    // Follows the same slot rules; a sampler and a view with the same index are recorded side by
    // side by Draw.
    void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override {
        Call("PSSetSamplers");
        for (UINT i = 0; i < count && start + i < kSlots; i++) {
            mSamplers[start + i].Set(samplers != nullptr ? samplers[i] : nullptr);
        }
    }
    void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) override {
        Call("VSSetShader");
        mVertexShader.Set(shader);
    }

    // Draws nothing; it appends a record of the state bound at this moment, together with the
    // vertex bytes the call would read. State must therefore be set before Draw, and later binding
    // calls show up only in later records.
    void Draw(UINT vertexCount, UINT startVertex) override {
        Call("Draw");
        D3D11StandIn::DrawRecord draw;
        draw.vertexCount = vertexCount;
        draw.startVertex = startVertex;
        draw.topology = mTopology;
        draw.stride = mStride;
        // With no vertex buffer bound, no bytes are assigned, but the record is still added.
        if (auto* buffer = dynamic_cast<Buffer*>(mVertexBuffer.Get())) {
            // The range is clamped to the buffer. With offset 16, stride 32, startVertex 2 and
            // three vertices it is bytes 80 to 176; a 128-byte buffer yields 80 to 128. Widening
            // to size_t before multiplying keeps the product from wrapping at 32 bits.
            const size_t begin =
                std::min<size_t>(mOffset + static_cast<size_t>(startVertex) * mStride, buffer->Bytes.size());
            const size_t end =
                std::min<size_t>(begin + static_cast<size_t>(vertexCount) * mStride, buffer->Bytes.size());
            draw.vertices.assign(buffer->Bytes.begin() + static_cast<ptrdiff_t>(begin),
                                 buffer->Bytes.begin() + static_cast<ptrdiff_t>(end));
        }
        draw.inputLayout = mInputLayout.Get();
        draw.vertexShader = mVertexShader.Get();
        draw.pixelShader = mPixelShader.Get();
        draw.blendState = mBlendState.Get();
        draw.depthStencilState = mDepthStencilState.Get();
        draw.rasterizerState = mRasterizerState.Get();
        // The record has room for the first six views and samplers, fewer than can be bound.
        for (int i = 0; i < 6; i++) {
            draw.shaderResources[i] = mShaderResources[i].Get();
            draw.samplers[i] = mSamplers[i].Get();
        }
        for (int i = 0; i < 3; i++) {
            // Of the constant buffers, slots 0 to 2 are recorded; an unbound slot leaves its entry
            // as constructed.
            if (auto* buffer = dynamic_cast<Buffer*>(mConstantBuffers[i].Get())) {
                draw.constants[i] = buffer->Bytes;
            }
        }
        draw.renderTarget = mRenderTarget.Get();
        draw.depthStencil = mDepthStencil.Get();
        draw.viewport = mViewport;
        draw.scissor = mScissor;
        // The record is moved because it may carry a large vertex array and is not used again.
        State().draws.push_back(std::move(draw));
    }

    // Checks the request against the resource's usage and CPU access, then points pData at the
    // memory MemoryOf returns, not at a copy made here. On any failure the mapped structure is
    // left unwritten.
    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT,
                D3D11_MAPPED_SUBRESOURCE* mapped) override {
        // A failure reported by Call is passed on before the arguments are looked at, so nothing
        // becomes mapped.
        if (const HRESULT failure = Call("Map"); FAILED(failure)) {
            return failure;
        }
        // Only subresource 0 can be mapped, and a resource that is still mapped is refused until
        // Unmap.
        if (resource == nullptr || mapped == nullptr || subresource != 0 || mMapped.count(resource) != 0) {
            return E_INVALIDARG;
        }
        D3D11_USAGE usage{};
        UINT access = 0;
        UINT rowPitch = 0;
        // A buffer is one row, so its pitch is its whole size. Textures count 4 bytes per texel: a
        // width of 256 gives 1024.
        if (auto* buffer = dynamic_cast<Buffer*>(resource)) {
            usage = buffer->Desc.Usage;
            access = buffer->Desc.CPUAccessFlags;
            rowPitch = buffer->Desc.ByteWidth;
        } else if (auto* texture = dynamic_cast<Texture*>(resource)) {
            usage = texture->Desc.Usage;
            access = texture->Desc.CPUAccessFlags;
            rowPitch = texture->Desc.Width * 4;
        } else {
            return E_INVALIDARG;
        }
        const bool reads = mapType == D3D11_MAP_READ || mapType == D3D11_MAP_READ_WRITE;
        const bool writes = mapType != D3D11_MAP_READ;
        // Discard and no-overwrite need a dynamic resource. The other modes need a staging one
        // with the matching CPU flags, and read-write needs both. A plain D3D11_MAP_WRITE on a
        // dynamic buffer is therefore refused.
        const bool fits = (mapType == D3D11_MAP_WRITE_DISCARD || mapType == D3D11_MAP_WRITE_NO_OVERWRITE)
                              ? usage == D3D11_USAGE_DYNAMIC
                              : usage == D3D11_USAGE_STAGING && (!reads || (access & D3D11_CPU_ACCESS_READ) != 0) &&
                                    (!writes || (access & D3D11_CPU_ACCESS_WRITE) != 0);
        if (!fits) {
            return E_INVALIDARG;
        }
        auto& memory = MemoryOf(resource);
        mapped->pData = memory.data();
        mapped->RowPitch = rowPitch;
        mapped->DepthPitch = static_cast<UINT>(memory.size());
        // Marked only after every check has passed, so a refused call does not block the next
        // attempt.
        mMapped.insert(resource);
        return S_OK;
    }
    // Makes the resource mappable again. Erasing one that was not mapped has no effect.
    void Unmap(ID3D11Resource* resource, UINT) override {
        Call("Unmap");
        mMapped.erase(resource);
    }

    void IASetInputLayout(ID3D11InputLayout* layout) override {
        Call("IASetInputLayout");
        mInputLayout.Set(layout);
    }
    // Only slot 0 is kept. A call starting at a higher slot leaves the buffer, stride and offset
    // alone; one that covers slot 0 replaces all three together, with 0 for a missing array.
    void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets) override {
        Call("IASetVertexBuffers");
        if (start == 0 && count > 0) {
            mVertexBuffer.Set(buffers != nullptr ? buffers[0] : nullptr);
            mStride = strides != nullptr ? strides[0] : 0;
            mOffset = offsets != nullptr ? offsets[0] : 0;
        }
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override {
        Call("IASetPrimitiveTopology");
        mTopology = topology;
    }
    // Replaces both outputs on every call, so passing no views unbinds the old target instead of
    // keeping it. Targets after the first are ignored.
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override {
        Call("OMSetRenderTargets");
        mRenderTarget.Set(count > 0 && views != nullptr ? views[0] : nullptr);
        mDepthStencil.Set(depth);
    }
    // The blend factor and sample mask are not stored, so draw records do not show them.
    void OMSetBlendState(ID3D11BlendState* state, const FLOAT[4], UINT) override {
        Call("OMSetBlendState");
        mBlendState.Set(state);
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT) override {
        Call("OMSetDepthStencilState");
        mDepthStencilState.Set(state);
    }

    // Runs the depth read: output[i] = the depth at coordinate[i] (sample 0),
    // 0 outside the texture.
    void Dispatch(UINT x, UINT y, UINT z) override {
        Call("Dispatch");
        // The slot layout is fixed: view 0 is the depth texture, view 1 the coordinate buffer, and
        // the unordered access view the output buffer.
        auto* depthView = Downcast<ShaderResourceView>(mComputeResources[0].Get());
        auto* coordinateView = Downcast<ShaderResourceView>(mComputeResources[1].Get());
        auto* outputView = Downcast<UnorderedAccessView>(mUnorderedAccess.Get());
        Texture* depth = TextureOf(depthView);
        auto* coordinates = coordinateView != nullptr ? dynamic_cast<Buffer*>(coordinateView->Resource) : nullptr;
        auto* output = outputView != nullptr ? dynamic_cast<Buffer*>(outputView->Resource) : nullptr;
        // A missing shader, an unbound slot or a view of the wrong kind of resource makes the
        // dispatch a no-op.
        if (mComputeShader.Get() == nullptr || depth == nullptr || coordinates == nullptr || output == nullptr) {
            return;
        }
        // Each group counts as one element. The 64-bit product matters for large counts: 65536 by
        // 65536 by 1 would wrap to 0 in 32 bits.
        const uint64_t threads = static_cast<uint64_t>(x) * y * z;
        // The shortest of the thread count and the two views sets the end, so elements outside
        // either view are not touched.
        for (uint64_t i = 0; i < threads && i < coordinateView->NumElements && i < outputView->NumElements; i++) {
            int32_t point[2];
            // An element is two 32-bit integers, x then y. With FirstElement 2 and i 1 the read
            // starts at byte 24.
            std::memcpy(point, coordinates->Bytes.data() + (coordinateView->FirstElement + i) * 8, 8);
            float value = 0.0f;
            // The edge is exclusive: in a texture 4 wide, x may be 0 to 3. Negative values are
            // rejected while still signed.
            if (point[0] >= 0 && point[1] >= 0 && static_cast<UINT>(point[0]) < depth->Desc.Width &&
                static_cast<UINT>(point[1]) < depth->Desc.Height) {
                value = DepthOf(*depth, depth->Offset(static_cast<UINT>(point[0]), static_cast<UINT>(point[1]), 0));
            }
            // Output elements are single floats of 4 bytes, so FirstElement 2 and i 1 write at
            // byte 12.
            std::memcpy(output->Bytes.data() + (outputView->FirstElement + i) * 4, &value, 4);
        }
    }

    void RSSetState(ID3D11RasterizerState* state) override {
        Call("RSSetState");
        mRasterizerState.Set(state);
    }
    // Keeps the first viewport; an empty call resets it to all zeros.
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override {
        Call("RSSetViewports");
        mViewport = count > 0 && viewports != nullptr ? viewports[0] : D3D11_VIEWPORT{};
    }
    void RSSetScissorRects(UINT count, const D3D11_RECT* rects) override {
        Call("RSSetScissorRects");
        mScissor = count > 0 && rects != nullptr ? rects[0] : D3D11_RECT{};
    }

    // Copies between two textures or two buffers, and only for subresource 0. Depth coordinates
    // are not used. A request that does not fit is dropped whole, never trimmed.
    void CopySubresourceRegion(ID3D11Resource* dst, UINT dstSub, UINT dstX, UINT dstY, UINT, ID3D11Resource* src,
                               UINT srcSub, const D3D11_BOX* box) override {
        Call("CopySubresourceRegion");
        if (dst == nullptr || src == nullptr || dstSub != 0 || srcSub != 0) {
            return;
        }
        auto* to = dynamic_cast<Texture*>(dst);
        auto* from = dynamic_cast<Texture*>(src);
        if (to == nullptr || from == nullptr) {
            auto* toBuffer = dynamic_cast<Buffer*>(dst);
            auto* fromBuffer = dynamic_cast<Buffer*>(src);
            if (toBuffer != nullptr && fromBuffer != nullptr) {
                // For buffers, left and right are byte offsets and the other box fields are
                // ignored. Copying 16 to 48 to dstX 8 needs a destination of at least 40 bytes.
                const UINT left = box != nullptr ? box->left : 0;
                const UINT right = box != nullptr ? box->right : fromBuffer->Desc.ByteWidth;
                // The order matters: left < right is tested first, so right - left cannot wrap,
                // and the sum is done in 64 bits.
                if (left < right && right <= fromBuffer->Desc.ByteWidth &&
                    static_cast<uint64_t>(dstX) + (right - left) <= toBuffer->Desc.ByteWidth) {
                    std::memcpy(toBuffer->Bytes.data() + dstX, fromBuffer->Bytes.data() + left, right - left);
                }
            }
            return;
        }
        // Sample counts must match, and a multisampled texture is copied without a box. An
        // immutable destination is left unchanged.
        const UINT samples = from->Desc.SampleDesc.Count;
        if (samples != to->Desc.SampleDesc.Count || to->Desc.Usage == D3D11_USAGE_IMMUTABLE ||
            (samples > 1 && box != nullptr)) {
            return;
        }
        const D3D11_BOX whole{0, 0, 0, from->Desc.Width, from->Desc.Height, 1};
        const D3D11_BOX area = box != nullptr ? *box : whole;
        // Direct3D drops a copy whose box leaves the source or the destination.
        if (area.left >= area.right || area.top >= area.bottom || area.right > from->Desc.Width ||
            area.bottom > from->Desc.Height ||
            static_cast<uint64_t>(dstX) + (area.right - area.left) > to->Desc.Width ||
            static_cast<uint64_t>(dstY) + (area.bottom - area.top) > to->Desc.Height) {
            return;
        }
        // The samples of a texel lie next to each other, so they widen the row: 10 texels with 4
        // samples take 160 bytes.
        const size_t rowBytes = static_cast<size_t>(area.right - area.left) * samples * 4;
        for (UINT row = area.top; row < area.bottom; row++) {
            // Source and destination may be the same texture, and memmove allows the two spans of
            // a row to overlap. Rows shift by dstY minus top: with top 5 and dstY 2, source row 6
            // lands in row 3.
            std::memmove(to->Texels->data() + to->Offset(dstX, dstY + row - area.top, 0),
                         from->Texels->data() + from->Offset(area.left, row, 0), rowBytes);
        }
    }

    // Copies whole contents between textures of equal size and sample count, or buffers of equal
    // ByteWidth. A mixed or mismatched pair leaves the destination as it was.
    void CopyResource(ID3D11Resource* dst, ID3D11Resource* src) override {
        Call("CopyResource");
        auto* to = dynamic_cast<Texture*>(dst);
        auto* from = dynamic_cast<Texture*>(src);
        if (to != nullptr && from != nullptr) {
            if (to->Desc.Width == from->Desc.Width && to->Desc.Height == from->Desc.Height &&
                to->Desc.SampleDesc.Count == from->Desc.SampleDesc.Count && to->Desc.Usage != D3D11_USAGE_IMMUTABLE &&
                to != from) {
                *to->Texels = *from->Texels;
            }
            return;
        }
        auto* toBuffer = dynamic_cast<Buffer*>(dst);
        auto* fromBuffer = dynamic_cast<Buffer*>(src);
        if (toBuffer != nullptr && fromBuffer != nullptr && toBuffer->Desc.ByteWidth == fromBuffer->Desc.ByteWidth) {
            toBuffer->Bytes = fromBuffer->Bytes;
        }
    }

    // Fills the texture behind the view with one 4-byte texel, built once in the byte order of the
    // view's format.
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override {
        Call("ClearRenderTargetView");
        auto* rtv = Downcast<RenderTargetView>(view);
        Texture* texture = TextureOf(view);
        if (rtv == nullptr || texture == nullptr) {
            return;
        }
        uint8_t texel[4];
        // A float target takes the red value's bits as they are, with no clamping.
        if (rtv->Format == DXGI_FORMAT_R32_FLOAT) {
            std::memcpy(texel, &color[0], 4);
        } else {
            // Red and blue trade places for BGRA. Opaque red becomes the bytes 0, 0, 255, 255
            // there and 255, 0, 0, 255 otherwise.
            const bool bgra = rtv->Format == DXGI_FORMAT_B8G8R8A8_UNORM;
            texel[0] = UnormByte(color[bgra ? 2 : 0]);
            texel[1] = UnormByte(color[1]);
            texel[2] = UnormByte(color[bgra ? 0 : 2]);
            texel[3] = UnormByte(color[3]);
        }
        // Walking the raw storage covers all samples of a multisampled texture as well. The bound
        // is written with an addition so that an empty store cannot wrap it.
        for (size_t at = 0; at + 4 <= texture->Texels->size(); at += 4) {
            std::memcpy(texture->Texels->data() + at, texel, 4);
        }
    }

    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) override {
        Call("ClearDepthStencilView");
        auto* dsv = Downcast<DepthStencilView>(view);
        Texture* texture = TextureOf(view);
        if (dsv == nullptr || texture == nullptr) {
            return;
        }
        // Each word is read, changed and written back, so a part whose flag is absent keeps its
        // old value.
        for (size_t at = 0; at + 4 <= texture->Texels->size(); at += 4) {
            uint32_t word = 0;
            std::memcpy(&word, texture->Texels->data() + at, 4);
            if (dsv->Format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
                if ((flags & D3D11_CLEAR_DEPTH) != 0) {
                    // Keeps the stencil byte and replaces the low 24 bits. Clearing both parts to
                    // depth 1.0 and stencil 3 ends with 0x03FFFFFF.
                    word = (word & 0xFF000000u) | Unorm24(depth);
                }
                if ((flags & D3D11_CLEAR_STENCIL) != 0) {
                    word = (word & 0xFFFFFFu) | (static_cast<uint32_t>(stencil) << 24);
                }
            } else if ((flags & D3D11_CLEAR_DEPTH) != 0) {
                // The 32-bit depth formats keep depth in 0 to 1.
                const float clamped = std::clamp(depth, 0.0f, 1.0f);
                std::memcpy(&word, &clamped, 4);
            }
            std::memcpy(texture->Texels->data() + at, &word, 4);
        }
    }

    // Each channel of the result is the mean of the texel's samples.
    void ResolveSubresource(ID3D11Resource* dst, UINT dstSub, ID3D11Resource* src, UINT srcSub,
                            DXGI_FORMAT format) override {
        Call("ResolveSubresource");
        auto* to = dynamic_cast<Texture*>(dst);
        auto* from = dynamic_cast<Texture*>(src);
        // Works only into a single-sample texture of the same size, and only for this one format;
        // other requests change nothing.
        if (to == nullptr || from == nullptr || dstSub != 0 || srcSub != 0 || to->Desc.SampleDesc.Count != 1 ||
            to->Desc.Width != from->Desc.Width || to->Desc.Height != from->Desc.Height ||
            format != DXGI_FORMAT_R8G8B8A8_UNORM) {
            return;
        }
        const UINT samples = from->Desc.SampleDesc.Count;
        for (UINT y = 0; y < from->Desc.Height; y++) {
            for (UINT x = 0; x < from->Desc.Width; x++) {
                for (int c = 0; c < 4; c++) {
                    // Adding half the count before dividing rounds to nearest. Samples 255, 255, 0
                    // and 0 sum to 510, and (510 + 2) / 4 gives 128, where plain division would
                    // give 127. One sample passes through unchanged.
                    UINT sum = 0;
                    for (UINT s = 0; s < samples; s++) {
                        sum += (*from->Texels)[from->Offset(x, y, s) + c];
                    }
                    (*to->Texels)[to->Offset(x, y, 0) + c] = static_cast<uint8_t>((sum + samples / 2) / samples);
                }
            }
        }
    }

    // The compute stage has its own two slots, the ones Dispatch reads; higher slots are dropped.
    void CSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override {
        Call("CSSetShaderResources");
        for (UINT i = 0; i < count && start + i < 2; i++) {
            mComputeResources[start + i].Set(views != nullptr ? views[i] : nullptr);
        }
    }
    // Only slot 0 is kept, and the initial counts are ignored.
    void CSSetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT*) override {
        Call("CSSetUnorderedAccessViews");
        if (start == 0 && count > 0) {
            mUnorderedAccess.Set(views != nullptr ? views[0] : nullptr);
        }
    }
    void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*, UINT) override {
        Call("CSSetShader");
        mComputeShader.Set(shader);
    }

    // Releases every bound object and zeroes the plain state. Mapped resources stay mapped and
    // recorded draws stay recorded, so neither is reset by this call.
    void ClearState() override {
        Call("ClearState");
        for (UINT i = 0; i < kSlots; i++) {
            mConstantBuffers[i].Set(nullptr);
            mShaderResources[i].Set(nullptr);
            mSamplers[i].Set(nullptr);
        }
        mPixelShader.Set(nullptr);
        mVertexShader.Set(nullptr);
        mComputeShader.Set(nullptr);
        mInputLayout.Set(nullptr);
        mVertexBuffer.Set(nullptr);
        mStride = 0;
        mOffset = 0;
        mTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
        mRenderTarget.Set(nullptr);
        mDepthStencil.Set(nullptr);
        mBlendState.Set(nullptr);
        mDepthStencilState.Set(nullptr);
        mRasterizerState.Set(nullptr);
        mComputeResources[0].Set(nullptr);
        mComputeResources[1].Set(nullptr);
        mUnorderedAccess.Set(nullptr);
        mViewport = {};
        mScissor = {};
    }

    // Nothing is queued: the other calls have done their work by the time they return.
    void Flush() override { Call("Flush"); }

    // Fills the result by position, so the order here must follow the fields of
    // D3D11StandIn::Bindings.
    D3D11StandIn::Bindings Bindings() const {
        return {mRenderTarget.Get(),
                mDepthStencil.Get(),
                {mComputeResources[0].Get(), mComputeResources[1].Get()},
                mComputeShader.Get(),
                mUnorderedAccess.Get()};
    }

private:
    Bound<ID3D11Buffer> mConstantBuffers[kSlots];
    Bound<ID3D11ShaderResourceView> mShaderResources[kSlots];
    Bound<ID3D11SamplerState> mSamplers[kSlots];
    Bound<ID3D11PixelShader> mPixelShader;
    Bound<ID3D11VertexShader> mVertexShader;
    Bound<ID3D11ComputeShader> mComputeShader;
    Bound<ID3D11InputLayout> mInputLayout;
    Bound<ID3D11Buffer> mVertexBuffer;
    // Bytes from one vertex to the next and the byte offset of the first; Draw uses both to find
    // its vertex range.
    UINT mStride = 0;
    UINT mOffset = 0;
    D3D11_PRIMITIVE_TOPOLOGY mTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    Bound<ID3D11RenderTargetView> mRenderTarget;
    Bound<ID3D11DepthStencilView> mDepthStencil;
    Bound<ID3D11BlendState> mBlendState;
    Bound<ID3D11DepthStencilState> mDepthStencilState;
    Bound<ID3D11RasterizerState> mRasterizerState;
    // Depth texture view first, coordinate buffer view second, as Dispatch expects.
    Bound<ID3D11ShaderResourceView> mComputeResources[2];
    Bound<ID3D11UnorderedAccessView> mUnorderedAccess;
    D3D11_VIEWPORT mViewport{};
    D3D11_RECT mScissor{};
    // Resources between Map and Unmap, keyed by pointer. Being in the set holds no reference.
    std::set<ID3D11Resource*> mMapped;
};

} // namespace

// Creating a context also makes it the one LatestBindings reports.
ID3D11DeviceContext* NewContext(ID3D11Device* device) {
    return new Context(device);
}

// Gives a default-constructed result when no context is registered, so callers need not check for
// one.
D3D11StandIn::Bindings LatestBindings() {
    return gLatestContext != nullptr ? gLatestContext->Bindings() : D3D11StandIn::Bindings{};
}

} // namespace Platform::D3D11Books
