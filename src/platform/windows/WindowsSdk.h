#pragma once

// The one door to the Windows SDK for code written against its interfaces.
// On Windows it includes the SDK's own headers; elsewhere it includes the
// platform layer's declarations of the same names (with the SDK's values and
// signatures) and makes them global names, as the SDK's are, so that such
// code reads and compiles the same on both. Those declarations define no
// macros: SUCCEEDED and FAILED are functions there, and nothing renames the
// project's own identifiers.
//
// scripts/mingw-check compiles the code behind this door against the real
// SDK headers (MinGW-w64's), so the declarations cannot drift from them.

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <objbase.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <ks.h>
#include <ksmedia.h>

#include <shellapi.h>

#include <dbghelp.h>

#include <dxgi1_5.h>

#include <d3d11.h>
#include <d3dcompiler.h>

// MinGW-w64 10's headers lack it (Windows 10 1803 and later take it).
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

#else

#include "platform/wasapi/Com.h"
#include "platform/wasapi/CoreAudio.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/WindowsTypes.h"
#include "platform/crash/DebugHelp.h"
#include "platform/d3d11/D3D11.h"
#include "platform/d3d11/D3DCompiler.h"
#include "platform/dxgi/Dxgi.h"
#include "platform/dxgi/Modules.h"
#include "platform/win32window/Input.h"
#include "platform/win32window/Timing.h"
#include "platform/win32window/Window.h"
#include "platform/win32window/WindowTypes.h"

// Base types and COM.
using Platform::BOOL;
using Platform::BYTE;
using Platform::CLSID;
using Platform::DWORD;
using Platform::GUID;
using Platform::HANDLE;
using Platform::HRESULT;
using Platform::HWND;
using Platform::IID;
using Platform::IID_IUnknown;
using Platform::IUnknown;
using Platform::LPCGUID;
using Platform::LPCWSTR;
using Platform::LPUNKNOWN;
using Platform::LPVOID;
using Platform::LPWSTR;
using Platform::REFCLSID;
using Platform::REFIID;
using Platform::UINT;
using Platform::UINT32;
using Platform::ULONG;
using Platform::WORD;

using Platform::E_FAIL;
using Platform::E_NOINTERFACE;
using Platform::E_NOTIMPL;
using Platform::E_POINTER;
using Platform::FAILED;
using Platform::S_FALSE;
using Platform::S_OK;
using Platform::SUCCEEDED;

using Platform::CLSCTX_ALL;
using Platform::CO_E_NOTINITIALIZED;
using Platform::CoCreateInstance;
using Platform::COINIT_APARTMENTTHREADED;
using Platform::COINIT_MULTITHREADED;
using Platform::CoInitializeEx;
using Platform::CoTaskMemFree;
using Platform::CoUninitialize;

// The message box.
using Platform::MB_ICONERROR;
using Platform::MB_ICONWARNING;
using Platform::MB_OK;
using Platform::MessageBoxA;

// Core Audio.
using Platform::AUDCLNT_E_BUFFER_TOO_LARGE;
using Platform::AUDCLNT_E_DEVICE_INVALIDATED;
using Platform::AUDCLNT_SHAREMODE;
using Platform::AUDCLNT_SHAREMODE_SHARED;
using Platform::AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM;
using Platform::AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
using Platform::CLSID_MMDeviceEnumerator;
using Platform::eCommunications;
using Platform::eConsole;
using Platform::EDataFlow;
using Platform::eMultimedia;
using Platform::eRender;
using Platform::ERole;
using Platform::IAudioClient;
using Platform::IAudioRenderClient;
using Platform::IID_IAudioClient;
using Platform::IID_IAudioRenderClient;
using Platform::IID_IMMDeviceEnumerator;
using Platform::IID_IMMNotificationClient;
using Platform::IMMDevice;
using Platform::IMMDeviceEnumerator;
using Platform::IMMNotificationClient;
using Platform::KSDATAFORMAT_SUBTYPE_PCM;
using Platform::PROPERTYKEY;
using Platform::PROPVARIANT;
using Platform::REFERENCE_TIME;
using Platform::SPEAKER_BACK_LEFT;
using Platform::SPEAKER_BACK_RIGHT;
using Platform::SPEAKER_FRONT_CENTER;
using Platform::SPEAKER_FRONT_LEFT;
using Platform::SPEAKER_FRONT_RIGHT;
using Platform::SPEAKER_LOW_FREQUENCY;
using Platform::WAVE_FORMAT_EXTENSIBLE;
using Platform::WAVE_FORMAT_PCM;
using Platform::WAVEFORMATEX;
using Platform::WAVEFORMATEXTENSIBLE;

// Windows and messages.
using Platform::ATOM;
using Platform::CHAR;
using Platform::CREATESTRUCTW;
using Platform::HBRUSH;
using Platform::HCURSOR;
using Platform::HDC;
using Platform::HDROP;
using Platform::HICON;
using Platform::HINSTANCE;
using Platform::HMENU;
using Platform::HMODULE;
using Platform::HMONITOR;
using Platform::HRAWINPUT;
using Platform::LONG;
using Platform::LONG_PTR;
using Platform::LPARAM;
using Platform::LPCRECT;
using Platform::LPCSTR;
using Platform::LPPOINT;
using Platform::LPRECT;
using Platform::LPSTR;
using Platform::LRESULT;
using Platform::MSG;
using Platform::POINT;
using Platform::RECT;
using Platform::ULONGLONG;
using Platform::USHORT;
using Platform::WINDOWPLACEMENT;
using Platform::WNDCLASSEXW;
using Platform::WPARAM;

using Platform::BLACK_BRUSH;
using Platform::CS_HREDRAW;
using Platform::CS_VREDRAW;
using Platform::FALSE;
using Platform::GWL_STYLE;
using Platform::GWLP_USERDATA;
using Platform::PM_REMOVE;
using Platform::SW_RESTORE;
using Platform::SW_SHOW;
using Platform::SW_SHOWMAXIMIZED;
using Platform::SWP_FRAMECHANGED;
using Platform::SWP_NOACTIVATE;
using Platform::SWP_NOMOVE;
using Platform::SWP_NOSIZE;
using Platform::SWP_NOZORDER;
using Platform::TRUE;
using Platform::WM_ACTIVATEAPP;
using Platform::WM_CLOSE;
using Platform::WM_CREATE;
using Platform::WM_DISPLAYCHANGE;
using Platform::WM_DPICHANGED;
using Platform::WM_DROPFILES;
using Platform::WM_ENDSESSION;
using Platform::WM_INPUT;
using Platform::WM_KEYDOWN;
using Platform::WM_KEYUP;
using Platform::WM_KILLFOCUS;
using Platform::WM_LBUTTONDOWN;
using Platform::WM_LBUTTONUP;
using Platform::WM_MBUTTONDOWN;
using Platform::WM_MBUTTONUP;
using Platform::WM_MOUSEHWHEEL;
using Platform::WM_MOUSELEAVE;
using Platform::WM_MOUSEMOVE;
using Platform::WM_MOUSEWHEEL;
using Platform::WM_MOVE;
using Platform::WM_QUIT;
using Platform::WM_RBUTTONDOWN;
using Platform::WM_RBUTTONUP;
using Platform::WM_SETFOCUS;
using Platform::WM_SIZE;
using Platform::WM_XBUTTONDOWN;
using Platform::WM_XBUTTONUP;
using Platform::WS_OVERLAPPEDWINDOW;
using Platform::WS_POPUP;
using Platform::WS_VISIBLE;

using Platform::AdjustWindowRect;
using Platform::CP_UTF8;
using Platform::CreateWindowExW;
using Platform::DefWindowProcW;
using Platform::DestroyWindow;
using Platform::DispatchMessageA;
using Platform::EnumResourceNamesW;
using Platform::ERROR_INSUFFICIENT_BUFFER;
using Platform::GetKeyNameTextA;
using Platform::GetLastError;
using Platform::GetModuleHandleW;
using Platform::GetStockObject;
using Platform::GetWindowLongPtrW;
using Platform::GetWindowPlacement;
using Platform::HRESULT_FROM_WIN32;
using Platform::LoadCursorW;
using Platform::LoadIconW;
using Platform::MAKEINTRESOURCEW;
using Platform::MultiByteToWideChar;
using Platform::OSVERSIONINFOEXW;
using Platform::PeekMessageW;
using Platform::RegisterClassExW;
using Platform::SetWindowLongPtrW;
using Platform::SetWindowPos;
using Platform::ShowWindow;
using Platform::TranslateMessage;
using Platform::UpdateWindow;
using Platform::VER_GREATER_EQUAL;
using Platform::VER_MAJORVERSION;
using Platform::VER_MINORVERSION;
using Platform::VerifyVersionInfoW;
using Platform::VerSetConditionMask;

// Monitors, cursor, raw input and file drops.
using Platform::DEVMODEA;
using Platform::ENUM_CURRENT_SETTINGS;
using Platform::MONITORINFO;
using Platform::MONITORINFOEXA;
using Platform::MONITORINFOF_PRIMARY;
using Platform::RAWINPUT;
using Platform::RAWINPUTDEVICE;
using Platform::RAWINPUTHEADER;
using Platform::RID_INPUT;
using Platform::RIDEV_INPUTSINK;
using Platform::RIM_TYPEMOUSE;

using Platform::ClipCursor;
using Platform::DragAcceptFiles;
using Platform::DragFinish;
using Platform::DragQueryFileA;
using Platform::EnumDisplayMonitors;
using Platform::EnumDisplaySettingsA;
using Platform::GetCurrentProcess;

// Debug Help's symbol lookup.
using Platform::GetCursorPos;
using Platform::GetMonitorInfoA;
using Platform::GetRawInputBuffer;
using Platform::GetRawInputData;
using Platform::IsWow64Process;
using Platform::RegisterRawInputDevices;
using Platform::ReleaseCapture;
using Platform::ScreenToClient;
using Platform::SetCapture;
using Platform::SetCursorPos;
using Platform::ShowCursor;
using Platform::SYMBOL_INFO;
using Platform::SymCleanup;
using Platform::SymFromAddr;
using Platform::SymInitialize;
using Platform::SYMOPT_DEBUG;
using Platform::SYMOPT_DEFERRED_LOADS;
using Platform::SYMOPT_IGNORE_IMAGEDIR;
using Platform::SYMOPT_NO_IMAGE_SEARCH;
using Platform::SYMOPT_UNDNAME;
using Platform::SymSetOptions;

// The counter, timers and modules.
using Platform::CREATE_WAITABLE_TIMER_HIGH_RESOLUTION;
using Platform::CreateWaitableTimerA;
using Platform::CreateWaitableTimerExW;
using Platform::FARPROC;
using Platform::FreeLibrary;
using Platform::GetProcAddress;
using Platform::INFINITE;
using Platform::LARGE_INTEGER;
using Platform::LoadLibraryW;
using Platform::QueryPerformanceCounter;
using Platform::QueryPerformanceFrequency;
using Platform::SetWaitableTimer;
using Platform::TIMER_ALL_ACCESS;
using Platform::WaitForSingleObject;
using Platform::YieldProcessor;

// DXGI.
using Platform::DXGI_ALPHA_MODE_UNSPECIFIED;
using Platform::DXGI_CREATE_FACTORY_DEBUG;
using Platform::DXGI_FEATURE_PRESENT_ALLOW_TEARING;
using Platform::DXGI_FORMAT;
using Platform::DXGI_FORMAT_R8G8B8A8_UNORM;
using Platform::DXGI_FORMAT_UNKNOWN;
using Platform::DXGI_FRAME_STATISTICS;
using Platform::DXGI_MWA_NO_ALT_ENTER;
using Platform::DXGI_PRESENT_ALLOW_TEARING;
using Platform::DXGI_SCALING_NONE;
using Platform::DXGI_SCALING_STRETCH;
using Platform::DXGI_SWAP_CHAIN_DESC1;
using Platform::DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
using Platform::DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
using Platform::DXGI_SWAP_EFFECT_FLIP_DISCARD;
using Platform::DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
using Platform::DXGI_USAGE_RENDER_TARGET_OUTPUT;
using Platform::IDXGIAdapter;
using Platform::IDXGIDevice;
using Platform::IDXGIDevice1;
using Platform::IDXGIFactory2;
using Platform::IDXGIFactory4;
using Platform::IDXGIFactory5;
using Platform::IDXGISwapChain;
using Platform::IDXGISwapChain1;
using Platform::IDXGISwapChain2;
using Platform::IID_IDXGIAdapter;
using Platform::IID_IDXGIDevice;
using Platform::IID_IDXGIDevice1;
using Platform::IID_IDXGIFactory2;
using Platform::IID_IDXGIFactory4;
using Platform::IID_IDXGIFactory5;
using Platform::IID_IDXGISwapChain1;
using Platform::IID_IDXGISwapChain2;

// Direct3D 11 and the HLSL compiler.
using Platform::D3D11_APPEND_ALIGNED_ELEMENT;
using Platform::D3D11_BIND_CONSTANT_BUFFER;
using Platform::D3D11_BIND_DEPTH_STENCIL;
using Platform::D3D11_BIND_RENDER_TARGET;
using Platform::D3D11_BIND_SHADER_RESOURCE;
using Platform::D3D11_BIND_UNORDERED_ACCESS;
using Platform::D3D11_BIND_VERTEX_BUFFER;
using Platform::D3D11_BLEND_DESC;
using Platform::D3D11_BLEND_INV_SRC_ALPHA;
using Platform::D3D11_BLEND_ONE;
using Platform::D3D11_BLEND_OP_ADD;
using Platform::D3D11_BLEND_SRC_ALPHA;
using Platform::D3D11_BLEND_ZERO;
using Platform::D3D11_BOX;
using Platform::D3D11_BUFFER_DESC;
using Platform::D3D11_CLEAR_DEPTH;
using Platform::D3D11_CLEAR_STENCIL;
using Platform::D3D11_COLOR_WRITE_ENABLE_ALL;
using Platform::D3D11_COMPARISON_ALWAYS;
using Platform::D3D11_COMPARISON_LESS;
using Platform::D3D11_COMPARISON_LESS_EQUAL;
using Platform::D3D11_COMPARISON_NEVER;
using Platform::D3D11_CPU_ACCESS_READ;
using Platform::D3D11_CPU_ACCESS_WRITE;
using Platform::D3D11_CULL_NONE;
using Platform::D3D11_DEPTH_STENCIL_DESC;
using Platform::D3D11_DEPTH_STENCIL_VIEW_DESC;
using Platform::D3D11_DEPTH_WRITE_MASK_ALL;
using Platform::D3D11_DEPTH_WRITE_MASK_ZERO;
using Platform::D3D11_DSV_DIMENSION_TEXTURE2D;
using Platform::D3D11_DSV_DIMENSION_TEXTURE2DMS;
using Platform::D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS;
using Platform::D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS;
using Platform::D3D11_FILL_SOLID;
using Platform::D3D11_FILTER;
using Platform::D3D11_FILTER_MIN_MAG_MIP_LINEAR;
using Platform::D3D11_FILTER_MIN_MAG_MIP_POINT;
using Platform::D3D11_FLOAT32_MAX;
using Platform::D3D11_INPUT_ELEMENT_DESC;
using Platform::D3D11_INPUT_PER_VERTEX_DATA;
using Platform::D3D11_MAP;
using Platform::D3D11_MAP_READ;
using Platform::D3D11_MAP_WRITE_DISCARD;
using Platform::D3D11_MAPPED_SUBRESOURCE;
using Platform::D3D11_PRIMITIVE_TOPOLOGY;
using Platform::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
using Platform::D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
using Platform::D3D11_RASTERIZER_DESC;
using Platform::D3D11_RECT;
using Platform::D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
using Platform::D3D11_SAMPLER_DESC;
using Platform::D3D11_SDK_VERSION;
using Platform::D3D11_SHADER_RESOURCE_VIEW_DESC;
using Platform::D3D11_SRV_DIMENSION_BUFFER;
using Platform::D3D11_SRV_DIMENSION_TEXTURE2D;
using Platform::D3D11_SRV_DIMENSION_TEXTURE2DMS;
using Platform::D3D11_SUBRESOURCE_DATA;
using Platform::D3D11_TEXTURE2D_DESC;
using Platform::D3D11_TEXTURE_ADDRESS_CLAMP;
using Platform::D3D11_TEXTURE_ADDRESS_MIRROR;
using Platform::D3D11_TEXTURE_ADDRESS_MODE;
using Platform::D3D11_TEXTURE_ADDRESS_WRAP;
using Platform::D3D11_UAV_DIMENSION_BUFFER;
using Platform::D3D11_UNORDERED_ACCESS_VIEW_DESC;
using Platform::D3D11_USAGE;
using Platform::D3D11_USAGE_DEFAULT;
using Platform::D3D11_USAGE_DYNAMIC;
using Platform::D3D11_USAGE_IMMUTABLE;
using Platform::D3D11_USAGE_STAGING;
using Platform::D3D11_VIEWPORT;
using Platform::D3D11CreateDevice;
using Platform::D3D_DRIVER_TYPE;
using Platform::D3D_DRIVER_TYPE_HARDWARE;
using Platform::D3D_DRIVER_TYPE_WARP;
using Platform::D3D_FEATURE_LEVEL;
using Platform::D3D_FEATURE_LEVEL_10_0;
using Platform::D3D_FEATURE_LEVEL_10_1;
using Platform::D3D_FEATURE_LEVEL_11_0;
using Platform::D3DCompile;
using Platform::D3DCOMPILE_OPTIMIZATION_LEVEL2;
using Platform::DXGI_ADAPTER_DESC;
using Platform::DXGI_FORMAT_D24_UNORM_S8_UINT;
using Platform::DXGI_FORMAT_D32_FLOAT;
using Platform::DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
using Platform::DXGI_FORMAT_R24G8_TYPELESS;
using Platform::DXGI_FORMAT_R32_FLOAT;
using Platform::DXGI_FORMAT_R32_TYPELESS;
using Platform::DXGI_FORMAT_R32G32_FLOAT;
using Platform::DXGI_FORMAT_R32G32B32_FLOAT;
using Platform::DXGI_FORMAT_R32G32B32A32_FLOAT;
using Platform::FLOAT;
using Platform::ID3D11BlendState;
using Platform::ID3D11Buffer;
using Platform::ID3D11ComputeShader;
using Platform::ID3D11DepthStencilState;
using Platform::ID3D11DepthStencilView;
using Platform::ID3D11Device;
using Platform::ID3D11DeviceContext;
using Platform::ID3D11InputLayout;
using Platform::ID3D11PixelShader;
using Platform::ID3D11RasterizerState;
using Platform::ID3D11RenderTargetView;
using Platform::ID3D11Resource;
using Platform::ID3D11SamplerState;
using Platform::ID3D11ShaderResourceView;
using Platform::ID3D11Texture2D;
using Platform::ID3D11UnorderedAccessView;
using Platform::ID3D11VertexShader;
using Platform::ID3DBlob;
using Platform::IID_ID3D11Texture2D;
using Platform::INT;
using Platform::pD3DCompile;
using Platform::PFN_D3D11_CREATE_DEVICE;
using Platform::SIZE_T;
using Platform::UINT8;

#endif
