#pragma once

// The HLSL compiler's entry point and blob, with the SDK's names and
// signature, answered on Linux by glslang's HLSL front end linked into the
// process: the text is really parsed, type-checked and turned into SPIR-V
// for the stage the target names ("vs_", "ps_", "cs_"). A missing entry
// point is an error, as it is for Direct3D's compiler. On failure the result
// is E_FAIL and the error blob holds the compiler's messages as text; on
// success the code blob is the stand-in's own byte code (stage, entry,
// target, the vertex inputs' semantics and the SPIR-V), which the stand-in
// device accepts and checks input layouts against.
//
// Stands in for: D3DCompile, pD3DCompile, ID3DBlob, ID3D10Blob,
// D3D_SHADER_MACRO, ID3DInclude, D3DCOMPILE_* flags.

#include "platform/d3d11/D3D11.h"

namespace Platform {

constexpr UINT D3DCOMPILE_DEBUG = 1 << 0;
constexpr UINT D3DCOMPILE_SKIP_OPTIMIZATION = 1 << 2;
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL0 = 1 << 14;
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL2 = (1 << 14) | (1 << 15);
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL3 = 1 << 15;

struct D3D_SHADER_MACRO {
    LPCSTR Name;
    LPCSTR Definition;
};

// Include handlers are not supported by the stand-in (none is passed here).
class ID3DInclude;

class ID3D10Blob : public IUnknown {
public:
    virtual LPVOID GetBufferPointer() = 0;
    virtual SIZE_T GetBufferSize() = 0;
};
using ID3DBlob = ID3D10Blob;

HRESULT D3DCompile(LPCVOID srcData, SIZE_T srcDataSize, LPCSTR sourceName, const D3D_SHADER_MACRO* defines,
                   ID3DInclude* include, LPCSTR entrypoint, LPCSTR target, UINT flags1, UINT flags2, ID3DBlob** code,
                   ID3DBlob** errorMsgs);
using pD3DCompile = HRESULT (*)(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO*, ID3DInclude*, LPCSTR, LPCSTR, UINT,
                                UINT, ID3DBlob**, ID3DBlob**);

} // namespace Platform
