// The Direct3D 11 stand-in: its device keeps resources in memory and makes
// Direct3D's checks, its D3DCompile really compiles HLSL with glslang, and
// its swap-chain back buffers follow DXGI's rule on resizing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d11/D3D11StandIn.h"
#include "platform/d3d11/D3DCompiler.h"
#include "platform/dxgi/DxgiStandIn.h"
#include "platform/dxgi/Modules.h"
#include "platform/win32window/Win32WindowStandIn.h"
#include "platform/win32window/Window.h"

namespace {

using namespace Platform;

// One reference, released at the end of the scope.
template <typename T> struct Held {
    // The owned reference, or null when empty. The destructor gives back exactly one reference, so
    // a Held is used in place and not copied: two copies would release the same reference twice.
    T* p = nullptr;
    ~Held() { Reset(); }
    // Clears the pointer after releasing it, so a second call, or the destructor after an explicit
    // Reset(), does nothing. Tests call it early when the moment of release matters, as before a
    // resize or a count of live objects.
    void Reset() {
        if (p != nullptr) {
            p->Release();
            p = nullptr;
        }
    }
    // For calls that hand back a new reference through a T**. It does not release what p already
    // holds, so call it on an empty Held; reusing one needs Reset() first.
    T** out() { return &p; }
    // Gives the address of a pointer that the callee may read but not replace, which suits calls
    // taking an array of one view.
    T* const* GetAddress() const { return &p; }
    T* operator->() const { return p; }
};

class D3D11StandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        D3D11StandIn::Reset();
        mLiveBefore = D3D11StandIn::LiveObjects();
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    mDevice.out(), &mLevel, mContext.out()),
                  S_OK);
    }
    // The members' own destructors run only after TearDown, too late for the count, so both are
    // released by hand here. Whatever a test body held in local variables is gone by now, which
    // leaves a leaked reference as the reason for a higher count.
    void TearDown() override {
        mContext.Reset();
        mDevice.Reset();
        EXPECT_EQ(D3D11StandIn::LiveObjects(), mLiveBefore) << "every stand-in object is released";
    }

    // Compiles without a source name, macros or include handler. The code blob goes to the caller,
    // who owns it; the error blob is released on return, so its text is copied out first. `errors`
    // keeps its old value when the compiler returns no error blob.
    HRESULT Compile(const std::string& text, const char* entry, const char* target, ID3DBlob** code,
                    std::string* errors = nullptr) {
        Held<ID3DBlob> errorBlob;
        const HRESULT result = D3DCompile(text.data(), text.size(), nullptr, nullptr, nullptr, entry, target,
                                          D3DCOMPILE_OPTIMIZATION_LEVEL2, 0, code, errorBlob.out());
        if (errors != nullptr && errorBlob.p != nullptr) {
            *errors = static_cast<const char*>(errorBlob->GetBufferPointer());
        }
        return result;
    }

    // Live objects counted after the reset and before the device was made; TearDown expects to
    // come back to this number.
    int mLiveBefore = 0;
    Held<ID3D11Device> mDevice;
    Held<ID3D11DeviceContext> mContext;
    D3D_FEATURE_LEVEL mLevel{};
};

// Its signature covers the cases the layout test needs: POSITION with an implied index 0,
// TEXCOORD1 as name TEXCOORD with index 1, a lower-case semantic input0 to be matched by INPUT
// with index 0, and a system value that no layout element feeds.
constexpr const char* kVertexShader = R"(
struct VSInput { float4 position : POSITION; float2 uv : TEXCOORD1; float3 input : input0; };
struct PSInput { float4 position : SV_POSITION; float2 uv : TEXCOORD1; };
PSInput VSMain(VSInput v, uint id : SV_VertexID) { PSInput o; o.position = v.position + v.input.x + id; o.uv = v.uv; return o; }
)";

TEST_F(D3D11StandInTest, CompilesRealHlslAndFailsAsDirect3DsCompilerDoes) {
    // The good shader goes first: the failing cases reuse its text with another entry point or
    // target, so their failures can be put down to that one change.
    Held<ID3DBlob> code;
    ASSERT_EQ(Compile(kVertexShader, "VSMain", "vs_4_0", code.out()), S_OK);
    ASSERT_NE(code.p, nullptr);

    // `expected` is a part of the error text, not the whole of it, so wording around it may vary.
    struct Case {
        const char* name;
        std::string text;
        const char* entry;
        const char* target;
        const char* expected;
    };
    const Case cases[] = {
        {"missing entry point", kVertexShader, "Main", "vs_4_0", "error X3501: 'Main': entrypoint not found"},
        {"type error", "float4 PSMain() : SV_TARGET { return undefinedName; }", "PSMain", "ps_4_0", "undefinedName"},
        {"syntax error", "float4 PSMain( : SV_TARGET { return 1; }", "PSMain", "ps_4_0", "ERROR"},
        {"unknown target", kVertexShader, "VSMain", "xs_4_0", "invalid target 'xs_4_0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that it starts out null for every case; a failed compile
        // must leave it that way.
        Held<ID3DBlob> none;
        std::string errors;
        EXPECT_EQ(Compile(c.text, c.entry, c.target, none.out(), &errors), E_FAIL);
        EXPECT_EQ(none.p, nullptr);
        EXPECT_NE(errors.find(c.expected), std::string::npos) << errors;
    }
}

// The input layout must feed every input of the vertex shader's signature
// (matched without regard to case, by index); system values need nothing.
TEST_F(D3D11StandInTest, InputLayoutMustFeedEveryVertexShaderInput) {
    Held<ID3DBlob> code;
    ASSERT_EQ(Compile(kVertexShader, "VSMain", "vs_4_0", code.out()), S_OK);
    // Returns just the result: a layout that was made is released again as the lambda returns, so
    // the accepted cases leave no live objects. The vector is taken by value because data() has to
    // be non-const or not depending on the caller, and the calls pass braced lists.
    const auto layout = [&](std::vector<D3D11_INPUT_ELEMENT_DESC> elements) {
        Held<ID3D11InputLayout> made;
        return mDevice->CreateInputLayout(elements.data(), static_cast<UINT>(elements.size()), code->GetBufferPointer(),
                                          code->GetBufferSize(), made.out());
    };
    // All elements come from input slot 0 with appended offsets, so position, uv and input lie at
    // bytes 0, 16 and 24. The cases vary the semantic name and index, which decide the match.
    const auto element = [](const char* name, UINT index, DXGI_FORMAT format) {
        return D3D11_INPUT_ELEMENT_DESC{
            name, index, format, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0};
    };
    // These three together feed the whole signature of kVertexShader; the cases below drop,
    // rename, repeat or add to them.
    const auto position = element("POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT);
    const auto uv = element("TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT);
    const auto input = element("INPUT", 0, DXGI_FORMAT_R32G32B32_FLOAT);
    EXPECT_EQ(layout({position, uv, input}), S_OK);
    EXPECT_EQ(layout({element("position", 0, DXGI_FORMAT_R32G32B32A32_FLOAT), uv, input}), S_OK) << "case";
    EXPECT_EQ(layout({position, uv, input, element("FOG", 0, DXGI_FORMAT_R32G32B32A32_FLOAT)}), S_OK) << "extra";
    EXPECT_EQ(layout({position, input}), E_INVALIDARG) << "TEXCOORD1 missing";
    EXPECT_EQ(layout({position, element("TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT), input}), E_INVALIDARG)
        << "wrong index";
    EXPECT_EQ(layout({position, uv, input, input}), E_INVALIDARG) << "twice the same semantic";

    // Pixel-shader byte code has no input signature to check against.
    Held<ID3DBlob> pixel;
    // This shader compiles without error, so the two refusals that follow come from its stage and
    // not from broken byte code.
    ASSERT_EQ(Compile("float4 PSMain() : SV_TARGET { return 1; }", "PSMain", "ps_4_0", pixel.out()), S_OK);
    Held<ID3D11InputLayout> made;
    EXPECT_EQ(mDevice->CreateInputLayout(&position, 1, pixel->GetBufferPointer(), pixel->GetBufferSize(), made.out()),
              E_INVALIDARG);
    // The byte code has to be of the stage it is created for: a pixel shader is refused as a
    // vertex shader.
    Held<ID3D11VertexShader> wrongStage;
    EXPECT_EQ(mDevice->CreateVertexShader(pixel->GetBufferPointer(), pixel->GetBufferSize(), nullptr, wrongStage.out()),
              E_INVALIDARG);
}

// Builds a description with one mip level, one array slice, sample quality 0 and no misc flags.
// The values are positional, in the field order of D3D11_TEXTURE2D_DESC.
D3D11_TEXTURE2D_DESC Texture(UINT w, UINT h, DXGI_FORMAT format, UINT bind, D3D11_USAGE usage = D3D11_USAGE_DEFAULT,
                             UINT cpu = 0, UINT samples = 1) {
    return {w, h, 1, 1, format, {samples, 0}, usage, bind, cpu, 0};
}

// Positional like Texture(). The stride matters for structured buffers and stays 0 for the others.
D3D11_BUFFER_DESC BufferDesc(UINT bytes, D3D11_USAGE usage, UINT bind, UINT cpu, UINT misc = 0, UINT stride = 0) {
    return {bytes, usage, bind, cpu, misc, stride};
}

TEST_F(D3D11StandInTest, DescriptorMismatchesAreInvalidArguments) {
    const uint8_t texel[4] = {1, 2, 3, 4};
    // One RGBA texel of 4 bytes, so both pitches are 4. That is enough for a 1x1 texture only, the
    // size used by the case that passes data.
    const D3D11_SUBRESOURCE_DATA data{texel, 4, 4};
    struct TextureCase {
        const char* name;
        D3D11_TEXTURE2D_DESC desc;
        bool withData;
        HRESULT expected;
    };
    // Several rows come in pairs that differ in one thing, such as initial data or a typeless
    // format in place of a depth format, so that the rule under test alone explains the different
    // results.
    const TextureCase textures[] = {
        {"immutable with data",
         Texture(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_IMMUTABLE), true, S_OK},
        {"immutable without data",
         Texture(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_IMMUTABLE), false,
         E_INVALIDARG},
        {"zero width", Texture(0, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE), false, E_INVALIDARG},
        {"depth format as shader resource",
         Texture(4, 4, DXGI_FORMAT_D32_FLOAT, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE), false,
         E_INVALIDARG},
        {"typeless depth as shader resource",
         Texture(4, 4, DXGI_FORMAT_R32_TYPELESS, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE), false, S_OK},
        {"staging with a binding",
         Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_STAGING,
                 D3D11_CPU_ACCESS_READ),
         false, E_INVALIDARG},
        {"8 samples unsupported",
         Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, 16), false,
         E_INVALIDARG},
        {"4 samples", Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, 4),
         false, S_OK},
    };
    for (const TextureCase& c : textures) {
        SCOPED_TRACE(c.name);
        Held<ID3D11Texture2D> made;
        EXPECT_EQ(mDevice->CreateTexture2D(&c.desc, c.withData ? &data : nullptr, made.out()), c.expected);
        // The result and the out pointer must agree: an object on success, null on failure.
        EXPECT_EQ(made.p != nullptr, c.expected == S_OK);
    }

    struct BufferCase {
        const char* name;
        D3D11_BUFFER_DESC desc;
        HRESULT expected;
    };
    // A constant buffer's size must be a multiple of 16: 96 is 6 * 16, while 20 is not. The
    // staging row is 16 bytes with a stride of 4, so four elements.
    const BufferCase buffers[] = {
        {"constant buffer of 96 bytes",
         BufferDesc(96, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE), S_OK},
        {"constant buffer of 20 bytes",
         BufferDesc(20, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE), E_INVALIDARG},
        {"dynamic without CPU write", BufferDesc(16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, 0), E_INVALIDARG},
        {"structured without stride",
         BufferDesc(16, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 0),
         E_INVALIDARG},
        {"staging read-back",
         BufferDesc(16, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 4), S_OK},
    };
    for (const BufferCase& c : buffers) {
        SCOPED_TRACE(c.name);
        Held<ID3D11Buffer> made;
        EXPECT_EQ(mDevice->CreateBuffer(&c.desc, nullptr, made.out()), c.expected);
    }

    // Views: the bindings and the typeless family decide.
    Held<ID3D11Texture2D> depth;
    // One typeless texture serves as both depth target and shader resource; the format is then
    // chosen by each view.
    const auto depthDesc =
        Texture(4, 4, DXGI_FORMAT_R32_TYPELESS, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE);
    ASSERT_EQ(mDevice->CreateTexture2D(&depthDesc, nullptr, depth.out()), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    // -1 asks for all mip levels from the most detailed one on.
    srv.Texture2D.MipLevels = static_cast<UINT>(-1);
    D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
    dsv.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    // Stores the format in the shared `srv`, which takes effect only when `d` points to it. With a
    // null `d` the view has to take its format from the resource, and the `format` argument plays
    // no part.
    const auto srvFor = [&](DXGI_FORMAT format, ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* d) {
        srv.Format = format;
        Held<ID3D11ShaderResourceView> view;
        return mDevice->CreateShaderResourceView(resource, d, view.out());
    };
    // Reads the shared `dsv` at the time of the call, so a change to its ViewDimension applies to
    // the calls after it.
    const auto dsvFor = [&](DXGI_FORMAT format) {
        dsv.Format = format;
        Held<ID3D11DepthStencilView> view;
        return mDevice->CreateDepthStencilView(depth.p, &dsv, view.out());
    };
    // R32_FLOAT and D32_FLOAT both belong to the R32 typeless family, so the same texture takes
    // the one as a shader resource and the other as a depth view. D24_UNORM_S8_UINT is of another
    // family and is refused.
    EXPECT_EQ(srvFor(DXGI_FORMAT_R32_FLOAT, depth.p, &srv), S_OK);
    EXPECT_EQ(srvFor(DXGI_FORMAT_R8G8B8A8_UNORM, depth.p, &srv), E_INVALIDARG) << "outside the typeless family";
    EXPECT_EQ(srvFor(DXGI_FORMAT_UNKNOWN, depth.p, nullptr), E_INVALIDARG) << "a typeless texture needs a format";
    EXPECT_EQ(dsvFor(DXGI_FORMAT_D32_FLOAT), S_OK);
    EXPECT_EQ(dsvFor(DXGI_FORMAT_D24_UNORM_S8_UINT), E_INVALIDARG);
    // Must come after the single-sampled checks, since dsvFor picks it up from here on. The format
    // is one accepted above, which leaves the dimension as the cause of the failure.
    dsv.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
    EXPECT_EQ(dsvFor(DXGI_FORMAT_D32_FLOAT), E_INVALIDARG) << "multisampled view of a single-sampled texture";

    Held<ID3D11Texture2D> colour;
    // Bound as a shader resource only, so the render target view below lacks the binding it needs.
    const auto colourDesc = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    ASSERT_EQ(mDevice->CreateTexture2D(&colourDesc, nullptr, colour.out()), S_OK);
    Held<ID3D11RenderTargetView> rtv;
    EXPECT_EQ(mDevice->CreateRenderTargetView(colour.p, nullptr, rtv.out()), E_INVALIDARG) << "not a render target";
}

// Clears, maps, copies and resolves act on the resources' memory.
TEST_F(D3D11StandInTest, ClearsCopiesResolvesAndMapsWorkOnMemory) {
    // The data moves from `multi` by a resolve to `single`, and from there by a copy to `staging`,
    // the one of the three that the CPU may map.
    Held<ID3D11Texture2D> multi;
    Held<ID3D11Texture2D> single;
    Held<ID3D11Texture2D> staging;
    const auto multiDesc =
        Texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, 4);
    const auto singleDesc = Texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    const auto stagingDesc = Texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
    ASSERT_EQ(mDevice->CreateTexture2D(&multiDesc, nullptr, multi.out()), S_OK);
    ASSERT_EQ(mDevice->CreateTexture2D(&singleDesc, nullptr, single.out()), S_OK);
    ASSERT_EQ(mDevice->CreateTexture2D(&stagingDesc, nullptr, staging.out()), S_OK);
    Held<ID3D11RenderTargetView> rtv;
    ASSERT_EQ(mDevice->CreateRenderTargetView(multi.p, nullptr, rtv.out()), S_OK);

    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    mContext->ClearRenderTargetView(rtv.p, colour);
    // Two of the four samples of texel (1, 1) turn black: the resolve averages them.
    auto& texels = D3D11StandIn::Memory(multi.p);
    // Four texels of four samples with 4 bytes each, 64 bytes. A texel's samples lie next to each
    // other, which the offset below relies on.
    ASSERT_EQ(texels.size(), 2u * 2u * 4u * 4u);
    // Texel (1, 1) is number 3, so its sample 2 starts at (3 * 4 + 2) * 4 = 56; the 8 bytes from
    // there are samples 2 and 3, the last of the texture.
    std::memset(texels.data() + ((1 * 2 + 1) * 4 + 2) * 4, 0, 8);
    mContext->ResolveSubresource(single.p, 0, multi.p, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    mContext->CopyResource(staging.p, single.p);

    D3D11_MAPPED_SUBRESOURCE mapped{};
    // `single` has the default usage and no CPU access, so the data has to go through the staging
    // copy to be read.
    EXPECT_EQ(mContext->Map(single.p, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG) << "default usage cannot map";
    ASSERT_EQ(mContext->Map(staging.p, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // Two texels of 4 bytes, with no padding at the end of the row.
    EXPECT_EQ(mapped.RowPitch, 8u);
    const auto* bytes = static_cast<const uint8_t*>(mapped.pData);
    // The untouched texel (0, 0) shows the clear colour: 0.5 * 255 = 127.5 is stored as 128.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{255, 128, 0, 255}));
    // Byte 12 is row 1 * 8 + column 1 * 4, texel (1, 1). Half its samples are black, so 255
    // becomes 127.5, rounded to 128, and 128 becomes 64; alpha is averaged like the colours.
    EXPECT_EQ(std::vector<uint8_t>(bytes + 12, bytes + 16), (std::vector<uint8_t>{128, 64, 0, 128}));
    EXPECT_EQ(mContext->Map(staging.p, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG) << "mapped twice";
    mContext->Unmap(staging.p, 0);

    // A region copy lands at the destination corner; a box outside the source is dropped.
    Held<ID3D11Texture2D> big;
    const auto bigDesc = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    ASSERT_EQ(mDevice->CreateTexture2D(&bigDesc, nullptr, big.out()), S_OK);
    // Left, top, front, then right, bottom, back, with the second three exclusive: this is texel
    // (1, 1) alone, whose red is 128 after the resolve.
    const D3D11_BOX box{1, 1, 0, 2, 2, 1};
    mContext->CopySubresourceRegion(big.p, 0, 3, 0, 0, single.p, 0, &box);
    // The destination was x = 3, y = 0, so the red byte is at index 12 in rows of four texels.
    EXPECT_EQ(D3D11StandIn::Memory(big.p)[(0 * 4 + 3) * 4], 128);
    // The right edge 3 lies beyond the source's width of 2. A copy clipped to the source would
    // still put 128 at (0, 0), so the 0 found there shows that nothing was copied.
    const D3D11_BOX outside{1, 1, 0, 3, 2, 1};
    mContext->CopySubresourceRegion(big.p, 0, 0, 0, 0, single.p, 0, &outside);
    EXPECT_EQ(D3D11StandIn::Memory(big.p)[0], 0);
}

// The compute shader runs as the renderer's depth read: output[i] is the
// depth at coordinate[i], 0 outside the texture.
TEST_F(D3D11StandInTest, DispatchReadsTheDepthAtEachCoordinate) {
    Held<ID3D11Texture2D> depth;
    const auto depthDesc =
        Texture(4, 3, DXGI_FORMAT_R32_TYPELESS, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE);
    ASSERT_EQ(mDevice->CreateTexture2D(&depthDesc, nullptr, depth.out()), S_OK);
    D3D11_DEPTH_STENCIL_VIEW_DESC dsvDesc{};
    dsvDesc.Format = DXGI_FORMAT_D32_FLOAT;
    dsvDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    Held<ID3D11DepthStencilView> dsv;
    ASSERT_EQ(mDevice->CreateDepthStencilView(depth.p, &dsvDesc, dsv.out()), S_OK);
    // Sets a background of 1.0 so that an ordinary texel differs both from the one set next and
    // from the 0 read outside.
    mContext->ClearDepthStencilView(dsv.p, D3D11_CLEAR_DEPTH, 1.0f, 0);
    // x = 2, y = 1. The mirrored position (1, 2) is inside the 4x3 texture too and holds 1.0, so
    // swapped coordinates would show in the result.
    D3D11StandIn::SetDepthAt(depth.p, 2, 1, 0.25f);

    D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc{};
    srvDesc.Format = DXGI_FORMAT_R32_FLOAT;
    srvDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    Held<ID3D11ShaderResourceView> depthView;
    ASSERT_EQ(mDevice->CreateShaderResourceView(depth.p, &srvDesc, depthView.out()), S_OK);

    // The changed texel, an ordinary one, and one whose x of 9 is past the width of 4. Three pairs
    // of int32_t make the 24 bytes and the stride of 8 used below.
    const int32_t points[3][2] = {{2, 1}, {0, 0}, {9, 0}};
    const D3D11_SUBRESOURCE_DATA pointData{points, 0, 0};
    Held<ID3D11Buffer> coords;
    const auto coordDesc =
        BufferDesc(24, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 8);
    ASSERT_EQ(mDevice->CreateBuffer(&coordDesc, &pointData, coords.out()), S_OK);
    // Cleared before reuse: the texture and buffer parts share a union, and the view of a
    // structured buffer takes its layout from the stride, with the format left unknown.
    srvDesc = {};
    srvDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    srvDesc.Buffer.NumElements = 3;
    Held<ID3D11ShaderResourceView> coordView;
    ASSERT_EQ(mDevice->CreateShaderResourceView(coords.p, &srvDesc, coordView.out()), S_OK);
    Held<ID3D11Buffer> output;
    // Three floats of 4 bytes, one result per point.
    const auto outDesc =
        BufferDesc(12, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 4);
    ASSERT_EQ(mDevice->CreateBuffer(&outDesc, nullptr, output.out()), S_OK);
    D3D11_UNORDERED_ACCESS_VIEW_DESC uavDesc{};
    uavDesc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    uavDesc.Buffer.NumElements = 3;
    Held<ID3D11UnorderedAccessView> uav;
    ASSERT_EQ(mDevice->CreateUnorderedAccessView(output.p, &uavDesc, uav.out()), S_OK);

    // The registers fix the binding slots: t0 the depth, t1 the coordinates, u0 the output. With
    // groups of one thread, the dispatch of three groups gives id.x the values 0, 1 and 2.
    const std::string text = R"(Texture2D<float> tex : register(t0);
StructuredBuffer<int2> coord : register(t1);
RWStructuredBuffer<float> result : register(u0);
[numthreads(1, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) { result[id.x] = tex.Load(int3(coord[id.x], 0)); })";
    Held<ID3DBlob> code;
    std::string errors;
    ASSERT_EQ(Compile(text, "CSMain", "cs_4_0", code.out(), &errors), S_OK) << errors;
    Held<ID3D11ComputeShader> shader;
    ASSERT_EQ(mDevice->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, shader.out()),
              S_OK);
    mContext->CSSetShader(shader.p, nullptr, 0);
    // The order follows the registers: index 0 is bound to t0 and index 1 to t1.
    ID3D11ShaderResourceView* views[2] = {depthView.p, coordView.p};
    mContext->CSSetShaderResources(0, 2, views);
    mContext->CSSetUnorderedAccessViews(0, 1, uav.GetAddress(), nullptr);
    mContext->Dispatch(3, 1, 1);

    float results[3];
    // Reads the output buffer's memory directly, without a staging copy. The 12 bytes are copied
    // into floats, so the byte storage need not be aligned for them.
    std::memcpy(results, D3D11StandIn::Memory(output.p).data(), sizeof(results));
    EXPECT_FLOAT_EQ(results[0], 0.25f);
    EXPECT_FLOAT_EQ(results[1], 1.0f);
    EXPECT_FLOAT_EQ(results[2], 0.0f) << "outside the texture";
    // Unbinds the shader and views, so the context holds no references to them when the local
    // variables release theirs.
    mContext->ClearState();
}

// GetBuffer hands out the device's texture over the swap chain's storage;
// while it (or a view of it, or a binding of that view) lives, ResizeBuffers
// fails as DXGI's does.
TEST_F(D3D11StandInTest, BackBuffersBlockResizingWhileReferenced) {
    // The windows and DXGI have static state of their own, which the fixture's SetUp does not
    // reset.
    Win32WindowStandIn::Reset();
    DxgiStandIn::Reset();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = L"D3D11StandInTest";
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, L"D3D11StandInTest", L"t", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    {
        // The enclosing scope releases the factory, the chain and the buffers before the window
        // they present to is destroyed.
        Held<IDXGIFactory2> factory;
        ASSERT_EQ(CreateDXGIFactory2(0, IID_IDXGIFactory2, reinterpret_cast<void**>(factory.out())), S_OK);
        DXGI_SWAP_CHAIN_DESC1 desc{};
        desc.Width = 64;
        desc.Height = 48;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        // Flip-model swap chains need at least two buffers. The resize calls below keep the count
        // of 3, so the size is what changes.
        desc.BufferCount = 3;
        desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        Held<IDXGISwapChain1> chain;
        ASSERT_EQ(factory->CreateSwapChainForHwnd(mDevice.p, window, &desc, nullptr, nullptr, chain.out()), S_OK);

        Held<ID3D11Texture2D> back;
        ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(back.out())), S_OK);
        EXPECT_EQ(D3D11StandIn::TextureDesc(back.p).Width, 64u);
        Held<ID3D11RenderTargetView> rtv;
        ASSERT_EQ(mDevice->CreateRenderTargetView(back.p, nullptr, rtv.out()), S_OK);
        // The context now holds a reference to the view, and the view one to the texture. After
        // the two Resets that follow, this binding is the last thing keeping the back buffer
        // alive.
        mContext->OMSetRenderTargets(1, rtv.GetAddress(), nullptr);
        // Besides dropping the reference, this empties `back`, which is filled again through out()
        // after the resize.
        back.Reset();
        rtv.Reset();
        EXPECT_EQ(chain->ResizeBuffers(3, 32, 24, DXGI_FORMAT_R8G8B8A8_UNORM, 0), DXGI_ERROR_INVALID_CALL)
            << "the view is still bound";
        // Removes the binding and with it the last reference, so the same resize call that just
        // failed now succeeds.
        mContext->ClearState();
        EXPECT_EQ(chain->ResizeBuffers(3, 32, 24, DXGI_FORMAT_R8G8B8A8_UNORM, 0), S_OK);
        ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(back.out())), S_OK);
        // The buffer fetched again has the new size: 32 * 24 texels of 4 bytes, 3072 in all.
        EXPECT_EQ(D3D11StandIn::Memory(back.p).size(), 32u * 24u * 4u);
    }
    DestroyWindow(window);
}

TEST_F(D3D11StandInTest, ModulesAnswerByNameAndCanBeTakenAway) {
    HMODULE d3d11 = LoadLibraryW(L"D3D11.DLL");
    ASSERT_NE(d3d11, nullptr) << "module names ignore case";
    EXPECT_NE(GetProcAddress(d3d11, "D3D11CreateDevice"), nullptr);
    // A name the module does not export gives null, even though the module itself was found.
    EXPECT_EQ(GetProcAddress(d3d11, "D3D12CreateDevice"), nullptr);
    HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    ASSERT_NE(compiler, nullptr);
    EXPECT_NE(GetProcAddress(compiler, "D3DCompile"), nullptr);

    // Spelled in another case than the load above, as removal ignores case too. Loading fails from
    // here on, although the module was loaded a moment ago.
    D3D11StandIn::RemoveModule(L"D3DCompiler_47.dll");
    EXPECT_EQ(LoadLibraryW(L"D3DCompiler_47.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // Reset() brings removed modules back, so a removal in one test does not reach the next, whose
    // SetUp calls it.
    D3D11StandIn::Reset();
    EXPECT_NE(LoadLibraryW(L"D3DCompiler_47.dll"), nullptr);

    // Sets the outcome for the WARP driver type; the fixture's own device was made as a hardware
    // device before this.
    D3D11StandIn::SetDeviceOutcome(D3D_DRIVER_TYPE_WARP, {E_FAIL, D3D_FEATURE_LEVEL_11_0, true});
    // A separate Held, since mDevice already owns a device. The feature level and context pointers
    // are optional and passed as null here.
    Held<ID3D11Device> device;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, device.out(),
                                nullptr, nullptr),
              E_FAIL);
    EXPECT_EQ(device.p, nullptr);
}

} // namespace
