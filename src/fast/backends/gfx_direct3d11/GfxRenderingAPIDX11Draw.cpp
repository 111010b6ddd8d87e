// Programs, textures and drawing of the Direct3D 11 rendering API.
#include "fast/backends/gfx_direct3d11/GfxRenderingAPIDX11.h"

#include <cstdint>
#include <cstring>
#include <spdlog/spdlog.h>
#include <string>

#include "fast/backends/ShaderInlineSize.h"
#include "fast/backends/ShaderOperationCost.h"
#include "fast/backends/ShaderVertexPosition.h"
#include "fast/backends/ShaderTemplate.h"
#include "fast/backends/gfx_direct3d11/GfxDirect3DCommon.h"
#include "vorn/ActiveContext.h"
#include "vorn/fast/ColorCombiner.h"
#include "vorn/fast/Interpreter.h"
#include "vorn/utils/HResultException.h"
#include "vorn/utils/ThrowIfFailed.h"

namespace Fast {

namespace {

// Address mode per clamp-and-mirror setting: the clamp bit wins over the mirror bit.
D3D11_TEXTURE_ADDRESS_MODE AddressMode(uint32_t clampMode) {
    // A setting of 3 carries both bits and returns clamp here, so 1 gives mirror and 0 gives wrap
    // on the last line.
    if ((clampMode & 2) != 0) {
        return D3D11_TEXTURE_ADDRESS_CLAMP;
    }
    return (clampMode & 1) != 0 ? D3D11_TEXTURE_ADDRESS_MIRROR : D3D11_TEXTURE_ADDRESS_WRAP;
}

} // namespace

// Compiles one entry point of the text into bytecode. A failure shows the compiler's message in a
// modal box and then throws, so the caller waits for the box to close and a returned blob is
// always a compiled one.
ComPtr<ID3DBlob> GfxRenderingAPIDX11::CompileShader(const std::string& text, const char* entry, const char* target,
                                                    const char* failureText) {
    ComPtr<ID3DBlob> code;
    ComPtr<ID3DBlob> errors;
    const HRESULT result = mCompile(text.c_str(), text.size(), nullptr, nullptr, nullptr, entry, target,
                                    D3DCOMPILE_OPTIMIZATION_LEVEL2, 0, code.GetAddressOf(), errors.GetAddressOf());
    if (FAILED(result)) {
        // The compiler may fail without handing back a message blob, hence the empty text instead
        // of a null dereference.
        const char* message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        MessageBoxA(WindowHandle(), message, "Error", MB_OK | MB_ICONERROR);
        throw Vorn::HResultException(result, failureText);
    }
    return code;
}

// Generates one HLSL text for the two ids, compiles its two stages, stores the result in the pool
// and makes it the current program. Both stages compile before the pool is touched, so a compile
// error adds no entry. The returned handle points into the pool entry and is valid only while that
// entry lives.
ShaderProgram* GfxRenderingAPIDX11::CreateAndLoadNewShader(uint64_t shaderId0, uint64_t shaderId1) {
    CCFeatures features{};
    gfx_cc_get_features(shaderId0, shaderId1, &features);
    // The template's own count of its floats; the stride the vertices are
    // read at is the input layout's (CreateInputLayout), which describes the
    // record the interpreter writes whatever a pushed template counts.
    uint64_t floatsPerVertex = 0;
    // The filter mode and mSrgbMode are built into the text but are not part of the pool key. A
    // pooled program therefore keeps the modes it was built with until it is built again.
    const bool threePoint = mCurrentFilterMode == FILTER_THREE_POINT;
    std::string text;
    try {
        text = gfx_direct3d_common_build_shader(floatsPerVertex, features, false, threePoint, mSrgbMode);
    } catch (const std::exception&) {
        // Without a pushed shader the default templates have already failed, and a second attempt
        // would only repeat the error.
        if (!ShaderTemplate::UsesCustom(features)) {
            throw;
        }
        // The pushed shader's template is missing or fails: the default draws.
        const ShaderTemplate::DefaultTemplatesOnly defaults;
        // The object above stays alive until the end of this block, so it covers this second
        // build. An exception from here reaches the caller.
        text = gfx_direct3d_common_build_shader(floatsPerVertex, features, false, threePoint, mSrgbMode);
    }

    const ComPtr<ID3DBlob> vertexBlob = CompileShader(text, "VSMain", "vs_4_0", "Vertex shader compilation failed");
    const ComPtr<ID3DBlob> pixelBlob = CompileShader(text, "PSMain", "ps_4_0", "Pixel shader compilation failed");

    // The key holds the low 32 bits of shaderId1. LookupShader narrows the id in the same way, and
    // the two must stay alike or a stored program would not be found. An existing entry is reused
    // and refilled.
    ShaderProgramD3D11& program = mShaderProgramPool[{shaderId0, static_cast<uint32_t>(shaderId1)}];
    // ReleaseAndGetAddressOf drops the shader of an earlier build when the entry is refilled.
    ThrowIfFailed(mDevice->CreateVertexShader(vertexBlob->GetBufferPointer(), vertexBlob->GetBufferSize(), nullptr,
                                              program.vertexShader.ReleaseAndGetAddressOf()));
    ThrowIfFailed(mDevice->CreatePixelShader(pixelBlob->GetBufferPointer(), pixelBlob->GetBufferSize(), nullptr,
                                             program.pixelShader.ReleaseAndGetAddressOf()));
    // The vertex bytecode is needed here as well, because Direct3D checks the layout against the
    // input signature inside it.
    CreateInputLayout(program, features, vertexBlob.Get());
    CreateBlendState(program, features.opt_alpha);

    program.shaderId0 = shaderId0;
    program.shaderId1 = shaderId1;
    // One text holds both stages, as the OpenGL program's two texts do.
    program.textBytes = ShaderInlineSize::Of(text).bytes;
    // The default templates' programs too (their vertex stage keeps the
    // interpreter's positions). The one text holds both stages' entries.
    program.operations = {ShaderOperationCost::Run(text, ShaderArraySize::Source::Hlsl, "VSMain"),
                          ShaderOperationCost::Run(text, ShaderArraySize::Source::Hlsl, "PSMain"),
                          ShaderTemplate::UsesCustom(features) &&
                              !ShaderVertexPosition::Kept(text, ShaderArraySize::Source::Hlsl)};
    program.numInputs = static_cast<uint8_t>(features.num_inputs);
    // The index in usedTextures is also the texture and sampler slot in DrawTriangles: 0 and 1 are
    // the textures, 2 and 3 the masks, 4 and 5 the blend textures.
    program.usedTextures[0] = features.used_textures[0];
    program.usedTextures[1] = features.used_textures[1];
    program.usedTextures[2] = features.used_masks[0];
    program.usedTextures[3] = features.used_masks[1];
    program.usedTextures[4] = features.used_blend[0];
    program.usedTextures[5] = features.used_blend[1];
    // A program rebuilt in place must be bound again.
    if (mLastShaderProgram == &program) {
        mLastShaderProgram = nullptr;
    }
    mShaderProgram = &program;
    return reinterpret_cast<ShaderProgram*>(&program);
}

// Describes the vertex record element by element and adds up its length in numFloats, from which
// DrawTriangles derives the stride. The elements are packed in the order of the add calls, so that
// order must match the order in which the floats are written. One texture without clamps plus two
// inputs with alpha gives 4 + 2 + 4 + 4 = 14 floats, a stride of 56 bytes.
void GfxRenderingAPIDX11::CreateInputLayout(ShaderProgramD3D11& program, const CCFeatures& features,
                                            ID3DBlob* vertexBlob) {
    D3D11_INPUT_ELEMENT_DESC elements[16];
    UINT count = 0;
    // The stride is the record the interpreter writes, as this layout reads
    // it: a pushed template's own count of its floats could move every
    // element, the position too, off the record.
    program.numFloats = 0;
    // Appends one element directly behind the previous one and counts its floats. A format not
    // named in the chain below counts as one float, so a new wider format needs its own case or
    // the stride comes out too short.
    const auto add = [&](const char* name, UINT index, DXGI_FORMAT format) {
        elements[count++] = {name, index, format, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0};
        const int floats = format == DXGI_FORMAT_R32G32B32A32_FLOAT ? 4
                           : format == DXGI_FORMAT_R32G32B32_FLOAT  ? 3
                           : format == DXGI_FORMAT_R32G32_FLOAT     ? 2
                                                                    : 1;
        program.numFloats = static_cast<uint8_t>(program.numFloats + floats);
    };
    add("POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT);
    for (UINT t = 0; t < 2; t++) {
        if (features.used_textures[t]) {
            add("TEXCOORD", t, DXGI_FORMAT_R32G32_FLOAT);
            // The clamp values are one float each and directly follow the coordinates of their own
            // texture, S before T.
            if (features.clamp[t][0]) {
                add("TEXCLAMPS", t, DXGI_FORMAT_R32_FLOAT);
            }
            if (features.clamp[t][1]) {
                add("TEXCLAMPT", t, DXGI_FORMAT_R32_FLOAT);
            }
        }
    }
    if (features.opt_fog) {
        add("FOG", 0, DXGI_FORMAT_R32G32B32A32_FLOAT);
    }
    if (features.opt_grayscale) {
        add("GRAYSCALE", 0, DXGI_FORMAT_R32G32B32A32_FLOAT);
    }
    // At most nine elements come before the inputs: the position, three for each of two textures,
    // fog and grayscale. That leaves room for at least seven inputs, and the count test keeps a
    // larger number from running past the array.
    for (UINT i = 0; i < static_cast<UINT>(features.num_inputs) && count < 16; i++) {
        // With alpha an input takes four floats, without it three, so two inputs add 8 or 6 floats
        // to the record.
        add("INPUT", i, features.opt_alpha ? DXGI_FORMAT_R32G32B32A32_FLOAT : DXGI_FORMAT_R32G32B32_FLOAT);
    }
    ThrowIfFailed(mDevice->CreateInputLayout(elements, count, vertexBlob->GetBufferPointer(),
                                             vertexBlob->GetBufferSize(),
                                             program.inputLayout.ReleaseAndGetAddressOf()));
}

// Builds the blend state that belongs to the program. DrawTriangles binds it together with the
// shaders, so whether a draw blends is settled by the program's alpha option.
void GfxRenderingAPIDX11::CreateBlendState(ShaderProgramD3D11& program, bool alpha) {
    D3D11_BLEND_DESC desc{};
    // The zeroed descriptor would mask out all channels, so the write mask has to be set for both
    // cases below.
    desc.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    if (alpha) {
        desc.RenderTarget[0].BlendEnable = TRUE;
        // The colour becomes source times alpha plus destination times one minus alpha: at alpha
        // 0.25 a quarter of the new colour is mixed with three quarters of the old.
        desc.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
        desc.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
        desc.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
        // The destination alpha stays.
        desc.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ZERO;
        desc.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ONE;
        desc.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    } else {
        // The factors have no effect while blending is off; ONE and ZERO describe the same plain
        // overwrite.
        desc.RenderTarget[0].BlendEnable = FALSE;
        desc.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
        desc.RenderTarget[0].DestBlend = D3D11_BLEND_ZERO;
        desc.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
        desc.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
        desc.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
        desc.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    }
    ThrowIfFailed(mDevice->CreateBlendState(&desc, program.blendState.ReleaseAndGetAddressOf()));
}

// Returns the pooled program or null, and neither builds one nor changes the current program. On
// null, CreateAndLoadNewShader can build it.
ShaderProgram* GfxRenderingAPIDX11::LookupShader(uint64_t shaderId0, uint64_t shaderId1) {
    const auto found = mShaderProgramPool.find({shaderId0, static_cast<uint32_t>(shaderId1)});
    return found != mShaderProgramPool.end() ? reinterpret_cast<ShaderProgram*>(&found->second) : nullptr;
}

// Reports just the first two of the six texture slots; the mask and blend slots stay internal to
// DrawTriangles.
void GfxRenderingAPIDX11::ShaderGetInfo(ShaderProgram* prg, uint8_t* numInputs, bool usedTextures[2]) {
    const auto* program = reinterpret_cast<ShaderProgramD3D11*>(prg);
    *numInputs = program->numInputs;
    usedTextures[0] = program->usedTextures[0];
    usedTextures[1] = program->usedTextures[1];
}

// The size was measured when the program was built, since the text itself is not kept in the
// program.
size_t GfxRenderingAPIDX11::ShaderTextSize(ShaderProgram* prg) {
    return reinterpret_cast<ShaderProgramD3D11*>(prg)->textBytes;
}

GfxRenderingAPI::ProgramOperations GfxRenderingAPIDX11::ShaderOperations(ShaderProgram* prg) {
    return reinterpret_cast<ShaderProgramD3D11*>(prg)->operations;
}

// Destroys the pooled programs, which invalidates all handles given out before. DrawTriangles
// reads mShaderProgram without a null test, so a program must be made current again before the
// next draw.
void GfxRenderingAPIDX11::ClearShaderCache() {
    // A program built later may take a destroyed one's storage; nothing may
    // take it for the one already bound.
    mShaderProgram = nullptr;
    mLastShaderProgram = nullptr;
    mShaderProgramPool.clear();
}

// The id is the index of the new entry, which has no image, view or sampler until the other calls
// fill it in.
uint32_t GfxRenderingAPIDX11::NewTexture() {
    mTextures.emplace_back();
    return static_cast<uint32_t>(mTextures.size() - 1);
}

// Only records the choice; the view is bound by the next DrawTriangles, which reads slots 0 to 5.
// The tile also becomes the target of the next UploadTexture.
void GfxRenderingAPIDX11::SelectTexture(int32_t tile, uint32_t textureId) {
    mCurrentTile = tile;
    mCurrentTextureIds[tile] = textureId;
}

// Replaces the image of the texture selected last. A new texture and view are created on each
// upload, and DrawTriangles recognises the new image by the changed view.
void GfxRenderingAPIDX11::UploadTexture(const uint8_t* rgba32Buf, uint32_t width, uint32_t height) {
    // Direct3D cannot create a texture with an empty side, so such a call leaves the earlier image
    // and size as they were.
    if (width == 0 || height == 0) {
        return;
    }
    TextureData& texture = mTextures[mCurrentTextureIds[mCurrentTile]];
    texture.width = width;
    texture.height = height;

    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    // An immutable texture takes its pixels at creation and cannot be written later, which is why
    // the data is passed to CreateTexture2D below.
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = rgba32Buf;
    // The rows are expected without padding, four bytes to a pixel: a width of 320 gives a pitch
    // of 1280 bytes.
    data.SysMemPitch = width * 4;
    data.SysMemSlicePitch = width * height * 4;
    ThrowIfFailed(mDevice->CreateTexture2D(&desc, &data, texture.texture.ReleaseAndGetAddressOf()));
    ThrowIfFailed(mDevice->CreateShaderResourceView(texture.texture.Get(), nullptr,
                                                    texture.resourceView.ReleaseAndGetAddressOf()));
}

// The sampler number is a slot, but the settings are stored with the texture selected there. Two
// slots showing the same texture therefore share them, and the last call wins.
void GfxRenderingAPIDX11::SetSamplerParameters(int32_t sampler, bool linearFilter, uint32_t cms, uint32_t cmt) {
    TextureData& texture = mTextures[mCurrentTextureIds[sampler]];
    // Kept beside the sampler state because three-point mode passes this flag to the shader.
    texture.linearFiltering = linearFilter;

    D3D11_SAMPLER_DESC desc{};
    // In three-point mode the shader filters from the per-draw sizes and flags.
    desc.Filter = linearFilter && mCurrentFilterMode == FILTER_LINEAR ? D3D11_FILTER_MIN_MAG_MIP_LINEAR
                                                                      : D3D11_FILTER_MIN_MAG_MIP_POINT;
    desc.AddressU = AddressMode(cms);
    desc.AddressV = AddressMode(cmt);
    desc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    desc.MinLOD = 0;
    desc.MaxLOD = D3D11_FLOAT32_MAX;
    ThrowIfFailed(mDevice->CreateSamplerState(&desc, texture.samplerState.ReleaseAndGetAddressOf()));
}

void GfxRenderingAPIDX11::UpdateDepthStencilState() {
    // Remember what this state was built from; DrawTriangles compares these values to decide
    // whether to come here again.
    mLastDepthTest = mCurrentDepthTest;
    mLastDepthMask = mCurrentDepthMask;
    D3D11_DEPTH_STENCIL_DESC desc{};
    // Direct3D writes no depth while DepthEnable is off. Writing without testing therefore needs
    // it on, with the ALWAYS comparison below letting all pixels through.
    desc.DepthEnable = mCurrentDepthTest || mCurrentDepthMask;
    desc.DepthWriteMask = mCurrentDepthMask ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    desc.DepthFunc = mCurrentDepthTest ? (mCurrentZmodeDecal ? D3D11_COMPARISON_LESS_EQUAL : D3D11_COMPARISON_LESS)
                                       : D3D11_COMPARISON_ALWAYS;
    desc.StencilEnable = FALSE;
    ThrowIfFailed(mDevice->CreateDepthStencilState(&desc, mDepthStencilState.ReleaseAndGetAddressOf()));
    mContext->OMSetDepthStencilState(mDepthStencilState.Get(), 0);
}

// Builds and binds the rasterizer state. DrawTriangles calls it when the decal mode flips, and the
// setting and framebuffer height below are read at that moment, not on each draw.
void GfxRenderingAPIDX11::UpdateRasterizerState() {
    mLastZmodeDecal = mCurrentZmodeDecal;
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = D3D11_FILL_SOLID;
    // Neither winding is discarded here, so triangles facing away reach the pixel stage too.
    desc.CullMode = D3D11_CULL_NONE;
    desc.FrontCounterClockwise = TRUE;
    desc.DepthBias = 0;
    desc.DepthBiasClamp = 0.0f;
    // With depth clipping off, geometry in front of the near plane or behind the far plane is not
    // cut away; its depth is clamped to the viewport range.
    desc.DepthClipEnable = FALSE;
    desc.ScissorEnable = TRUE;
    desc.MultisampleEnable = FALSE;
    desc.AntialiasedLineEnable = FALSE;
    desc.SlopeScaledDepthBias = 0.0f;
    // A negative slope bias pulls a decal towards the viewer so that it wins over the surface it
    // lies on. At a height of 480, mode 1 gives -4, mode 2 gives -4.8 and other values give -2.
    if (mCurrentZmodeDecal) {
        switch (Vorn::ActiveIntegerVariable("gSettings.ZFightingMode", 0)) {
        case 1:
            desc.SlopeScaledDepthBias = -static_cast<float>(mCurrentFramebufferHeight) / 120.0f;
            break;
        case 2:
            desc.SlopeScaledDepthBias = -static_cast<float>(mCurrentFramebufferHeight) / 100.0f;
            break;
        default:
            desc.SlopeScaledDepthBias = -2.0f;
            break;
        }
    }
    ThrowIfFailed(mDevice->CreateRasterizerState(&desc, mRasterizerState.ReleaseAndGetAddressOf()));
    mContext->RSSetState(mRasterizerState.Get());
}

// Brings the context in line with the current settings, uploads the vertices and draws. State is
// compared with the last bound values to skip repeated calls, so code elsewhere that changes a
// binding must also reset the matching mLast value.
void GfxRenderingAPIDX11::DrawTriangles(float bufVbo[], size_t bufVboLen, size_t numTris) {
    if (bufVboLen > kMaxBufferedFloats) {
        SPDLOG_ERROR("A draw of {} floats does not fit the vertex buffer of {} floats; not drawn", bufVboLen,
                     kMaxBufferedFloats);
        return;
    }
    if (mCurrentDepthTest != mLastDepthTest || mCurrentDepthMask != mLastDepthMask) {
        UpdateDepthStencilState();
    }
    if (mCurrentZmodeDecal != mLastZmodeDecal) {
        UpdateRasterizerState();
    }

    bool perDrawChanged = false;
    for (int i = 0; i < 6; i++) {
        // A slot the program does not read keeps its old binding, and an id past the end of the
        // texture list is passed over.
        if (!mShaderProgram->usedTextures[i] || mCurrentTextureIds[i] >= mTextures.size()) {
            continue;
        }
        const TextureData& texture = mTextures[mCurrentTextureIds[i]];
        const bool viewChanged = !(texture.resourceView == mLastResourceViews[i]);
        if (viewChanged) {
            ID3D11ShaderResourceView* view = texture.resourceView.Get();
            mContext->PSSetShaderResources(static_cast<UINT>(i), 1, &view);
            // Holding a reference keeps the old view alive, so a later view cannot appear at the
            // same address and be taken for the bound one.
            mLastResourceViews[i] = texture.resourceView;
            mLastSamplerStates[i] = texture.samplerState;
        }
        if (mCurrentFilterMode == FILTER_THREE_POINT) {
            // Also when only the size or the filtering flag changed: a new
            // sampler setting keeps the texture's view.
            auto& entry = mPerDrawCbData.textures[i];
            const uint32_t linear = texture.linearFiltering ? 1 : 0;
            if (viewChanged || entry.width != texture.width || entry.height != texture.height ||
                entry.linearFiltering != linear) {
                entry.width = texture.width;
                entry.height = texture.height;
                entry.linearFiltering = linear;
                perDrawChanged = true;
            }
        }
        // Bound on each draw, without a comparison, so that a sampler changed on an unchanged view
        // still takes effect.
        ID3D11SamplerState* sampler = texture.samplerState.Get();
        mContext->PSSetSamplers(static_cast<UINT>(i), 1, &sampler);
    }
    // The slots share one constant buffer, so it is written once after the loop however many of
    // them changed.
    if (perDrawChanged) {
        WriteDynamicBuffer(mPerDrawCb.Get(), &mPerDrawCbData, sizeof(mPerDrawCbData));
    }
    if (mPrimDepthChanged) {
        mPerPrimDepthCbData.primDepth = mCurrentPrimDepth;
        WriteDynamicBuffer(mPerPrimDepthCb.Get(), &mPerPrimDepthCbData, sizeof(mPerPrimDepthCbData));
        mPrimDepthChanged = false;
    }

    WriteDynamicBuffer(mVertexBuffer.Get(), bufVbo, bufVboLen * sizeof(float));

    // The vertex buffer stays the same object, so it needs binding again only when the record
    // length differs, for example 56 bytes for 14 floats.
    const uint32_t stride = mShaderProgram->numFloats * static_cast<uint32_t>(sizeof(float));
    if (stride != mLastVertexBufferStride) {
        mLastVertexBufferStride = stride;
        const UINT offset = 0;
        ID3D11Buffer* buffer = mVertexBuffer.Get();
        mContext->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    }
    if (mShaderProgram != mLastShaderProgram) {
        mLastShaderProgram = mShaderProgram;
        mContext->IASetInputLayout(mShaderProgram->inputLayout.Get());
        mContext->VSSetShader(mShaderProgram->vertexShader.Get(), nullptr, 0);
        mContext->PSSetShader(mShaderProgram->pixelShader.Get(), nullptr, 0);
        // The blend state comes from the program, so it can change only when the program does.
        // Programs with separate but identical states still cause a new binding.
        if (!(mShaderProgram->blendState == mLastBlendState)) {
            mLastBlendState = mShaderProgram->blendState;
            mContext->OMSetBlendState(mShaderProgram->blendState.Get(), nullptr, 0xFFFFFFFF);
        }
    }
    if (mLastPrimitiveTopology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST) {
        mLastPrimitiveTopology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        mContext->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    }
    // There is no index buffer: two triangles draw six vertices, and bufVbo must hold numTris * 3
    // full records.
    mContext->Draw(static_cast<UINT>(numTris * 3), 0);
}

} // namespace Fast
