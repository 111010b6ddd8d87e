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

#else

#include "platform/wasapi/Com.h"
#include "platform/wasapi/CoreAudio.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/WindowsTypes.h"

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

#endif
