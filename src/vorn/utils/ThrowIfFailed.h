#pragma once

#include "platform/windows/WindowsSdk.h"

// The checks of the Direct3D renderer and the DXGI window back end after
// each COM call. Both do nothing for a successful (non-negative) HRESULT.

// A failure writes "Error: 0x%08X" and a newline to standard error, then
// throws Vorn::HResultException(hr).
void ThrowIfFailed(HRESULT hr);
// A failure first shows a message box on `window` titled "Error" with an
// error icon and the text "<message>\n\nHRESULT: 0x%08X" (at most 255
// characters), then throws Vorn::HResultException(hr, message).
void ThrowIfFailed(HRESULT hr, HWND window, const char* message);
