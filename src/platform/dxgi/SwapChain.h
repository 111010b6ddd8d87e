#pragma once

// Swap chains of the stand-in (private to this folder).

#include "platform/dxgi/Dxgi.h"

namespace Platform::DxgiBooks {

// A swap chain for the window's client area (a 0 side takes the client's).
HRESULT CreateSwapChain(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc, IDXGISwapChain1** swapChain);

} // namespace Platform::DxgiBooks
