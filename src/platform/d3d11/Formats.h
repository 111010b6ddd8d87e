#pragma once

// The format and usage rules the stand-in device checks descriptions
// against (private to this folder).

#include <strings.h>

#include <string>

#include "platform/d3d11/D3D11.h"

namespace Platform::D3D11Books {

inline bool IsDepthFormat(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_D32_FLOAT || format == DXGI_FORMAT_D24_UNORM_S8_UINT;
}

inline bool IsTypeless(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R32_TYPELESS || format == DXGI_FORMAT_R24G8_TYPELESS ||
           format == DXGI_FORMAT_R8G8B8A8_TYPELESS;
}

inline bool IsTextureFormat(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R32_TYPELESS:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
        return true;
    default:
        return false;
    }
}

// Whether a view may see a texture of format `texture` as `view`: the same
// format, or a member of the typeless format's family that suits the view.
inline bool ViewFormatFits(DXGI_FORMAT texture, DXGI_FORMAT view, bool depthView) {
    if (depthView) {
        return (texture == view && IsDepthFormat(view)) ||
               (texture == DXGI_FORMAT_R32_TYPELESS && view == DXGI_FORMAT_D32_FLOAT) ||
               (texture == DXGI_FORMAT_R24G8_TYPELESS && view == DXGI_FORMAT_D24_UNORM_S8_UINT);
    }
    if (IsDepthFormat(view) || IsTypeless(view)) {
        return view == DXGI_FORMAT_R24_UNORM_X8_TYPELESS && texture == DXGI_FORMAT_R24G8_TYPELESS;
    }
    return texture == view || (texture == DXGI_FORMAT_R32_TYPELESS && view == DXGI_FORMAT_R32_FLOAT) ||
           (texture == DXGI_FORMAT_R8G8B8A8_TYPELESS && view == DXGI_FORMAT_R8G8B8A8_UNORM);
}

inline bool IsVertexFormat(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R32G32B32A32_FLOAT || format == DXGI_FORMAT_R32G32B32_FLOAT ||
           format == DXGI_FORMAT_R32G32_FLOAT || format == DXGI_FORMAT_R32_FLOAT ||
           format == DXGI_FORMAT_R8G8B8A8_UNORM;
}

// The CPU access and bindings each usage allows.
inline bool UsageFits(D3D11_USAGE usage, UINT cpuAccess, UINT bindFlags, bool hasData) {
    switch (usage) {
    case D3D11_USAGE_DEFAULT:
        return cpuAccess == 0;
    case D3D11_USAGE_IMMUTABLE:
        return cpuAccess == 0 && hasData && (bindFlags & D3D11_BIND_UNORDERED_ACCESS) == 0;
    case D3D11_USAGE_DYNAMIC:
        return cpuAccess == D3D11_CPU_ACCESS_WRITE && (bindFlags & D3D11_BIND_UNORDERED_ACCESS) == 0 &&
               (bindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) == 0;
    case D3D11_USAGE_STAGING:
        return cpuAccess != 0 && bindFlags == 0;
    }
    return false;
}

inline bool SameName(const std::string& a, const char* b) {
    return b != nullptr && strcasecmp(a.c_str(), b) == 0;
}

} // namespace Platform::D3D11Books
