#pragma once

// The index of the platform layer: each Windows call the host and the runtime
// are written against, and the stand-in that answers it on Linux. Include the
// family header itself ("platform/<family>/<Header>.h") and link that family's
// library (qnz_platform_<family>); this file includes nothing, so that naming
// it never pulls in a family a program does not link.
//
// win32/ (qnz_platform_win32: dl, SDL2)
//   HANDLE, HMODULE, HWND, HRESULT, S_OK, E_*, SUCCEEDED, FAILED,
//   HRESULT_FROM_WIN32, BYTE, WORD, DWORD, UINT32, LPCWSTR,
//   GUID, IID, CLSID, REFIID, IUnknown, IID_IUnknown WindowsTypes.h
//   LoadLibrary, GetLastError, GetProcAddress ........ Module.h      LoadModule, ModuleError, FindExport
//   GetModuleHandleExA (FROM_ADDRESS) ................ Module.h      GetModuleHandleExA
//   GetModuleFileNameA / GetModuleFileName ........... Module.h      GetModuleFileNameA (the program: null module)
//   the program's path as a string ................... Process.h     ProgramPath
//   TerminateProcess (current process) ............... Process.h     TerminateProcess
//   (a broken pipe fails a write) .................... Process.h     IgnoreBrokenPipes
//   SetConsoleCtrlHandler (CTRL_CLOSE_EVENT) ......... Process.h     EndStopSignalsAsTerminations
//   (valid standard handles before anything opens) ... Process.h     EnsureStandardDescriptors
//   SetCurrentDirectory, GetCurrentDirectory ......... FileSystem.h  SetWorkingFolder, WorkingFolder
//   CreateDirectory, CopyFile, a file-exists test .... FileSystem.h  MakeFolder, CopyFile, FileExists
//   the temporary file, FlushFileBuffers, MoveFileEx
//     (REPLACE_EXISTING | WRITE_THROUGH) ............. FileReplace.h ReplacingFile, ReplaceFileContents,
//                                                                    CopyFileReplacing, ResolveFinalTarget,
//                                                                    TemporaryNameFor
//   MoveFileEx without REPLACE_EXISTING,
//     CreateHardLink (a file set aside) .............. SetAside.h    MoveAside, LinkAside, MoveNoReplace
//   CreateFile of a file that must be a regular one
//     (never a FIFO or a device) ..................... FileReplace.h OpenRegularFile, OpenRegularFileForWriting
//   _setmaxstdio, _getmaxstdio (descriptors a process
//     may hold open; children get the starting one) .. Descriptors.h RaiseDescriptorLimit,
//                                                                    StartingDescriptorLimit, FreeDescriptors
//   GetLocalTime ..................................... Time.h        GetLocalTime
//   GetEnvironmentVariable ........................... Environment.h GetEnv
//   CreatePipe, CreateProcessW (redirected stdin),
//     WriteFile on the pipe, WaitForSingleObject,
//     a job object that ends all the child starts .... ChildProcess.h ChildProcess (ChildKeeper.h)
//   MessageBoxA, MB_*, IDOK .......................... MessageBox.h  MessageBoxA
//   WriteFile to the standard error handle ........... StandardError.h WriteStderr (signal-safe)
//   WriteFile to the standard handles, never waiting
//     on a reader ..................................... StandardStreams.h WriteStandardStream
//
// winsock/ (qnz_platform_winsock)
//   WSAStartup, WSACleanup, WSAGetLastError, getaddrinfo, socket,
//   ioctlsocket(FIONBIO), connect, select, getsockopt(SO_ERROR),
//   setsockopt(TCP_NODELAY, SO_KEEPALIVE), WSAIoctl(SIO_KEEPALIVE_VALS),
//   send, recv, closesocket, WSAEventSelect ........... Socket.h      Socket*
//
// crash/ (qnz_platform_crash: libdw; links win32)
//   SetUnhandledExceptionFilter, EXCEPTION_POINTERS, EXCEPTION_RECORD,
//   CONTEXT (AMD64), exception codes, GetCurrentProcessId,
//   GetCurrentThreadId ............................... ExceptionFilter.h
//   GetCurrentProcess, GetCurrentThread, SymSetOptions, SymInitialize,
//   SymCleanup, SymFromAddr, SymGetLineFromAddr64, SymGetModuleBase64,
//   SymFunctionTableAccess64, StackWalk64 ............. DebugHelp.h
//   CreateFileA, CloseHandle, MiniDumpWriteDump ...... MiniDump.h
//
// wasapi/ (qnz_platform_wasapi: SDL2; links win32). Tests drive it through
// WasapiStandIn.h (manual clock, device changes, failures, call records).
//   CoInitializeEx, CoUninitialize, CoCreateInstance,
//   CoTaskMemAlloc, CoTaskMemFree, CLSCTX_*, CO_E_* ... Com.h
//   IMMDeviceEnumerator, IMMDevice, IMMNotificationClient,
//   IAudioClient, IAudioRenderClient, WAVEFORMATEX(TENSIBLE),
//   KSDATAFORMAT_SUBTYPE_PCM, AUDCLNT_*, REFERENCE_TIME . CoreAudio.h
//
// win32window/ (qnz_platform_win32window: X11; links win32 and x11). Tests
// drive it through Win32WindowStandIn.h (virtual clock and counter rate,
// monitors, posted messages, raw input, drops, records).
//   WPARAM, LPARAM, LRESULT, RECT, POINT, MSG, WNDCLASSEXW, CREATESTRUCTW,
//   WINDOWPLACEMENT, WM_*, WS_*, CS_*, SWP_*, SW_*, GWL* .. WindowTypes.h
//   RegisterClassExW, CreateWindowExW, DestroyWindow, DefWindowProcW,
//   Get/SetWindowLongPtrW, PeekMessageW, TranslateMessage, DispatchMessageA,
//   PostMessageW, AdjustWindowRect, SetWindowPos, ShowWindow, UpdateWindow,
//   GetWindowPlacement, GetClientRect, LoadCursorW, LoadIconW, GetStockObject,
//   EnumResourceNamesW, GetKeyNameTextA, MultiByteToWideChar,
//   VerifyVersionInfoW, GetLastError ................. Window.h (a bare X11
//                                                      window; X events as messages)
//   EnumDisplayMonitors, GetMonitorInfoA, EnumDisplaySettingsA, ShowCursor,
//   SetCursorPos, GetCursorPos, ScreenToClient, ClipCursor, SetCapture,
//   ReleaseCapture, RegisterRawInputDevices, GetRawInputData,
//   GetRawInputBuffer, IsWow64Process, DragAcceptFiles, DragQueryFileA,
//   DragFinish ....................................... Input.h
//   QueryPerformanceCounter/Frequency, CreateWaitableTimerExW/A,
//   SetWaitableTimer, WaitForSingleObject, YieldProcessor Timing.h (clock_nanosleep)
//
// dxgi/ (qnz_platform_dxgi; links win32window). Tests drive it through
// DxgiStandIn.h (factory level, tearing, refresh period, failures, records).
//   CreateDXGIFactory1/2, IDXGIFactory2/4/5, IDXGISwapChain1/2, IDXGIDevice1,
//   IDXGIAdapter, DXGI_* ............................. Dxgi.h (a virtual display)
//   LoadLibraryW, GetProcAddress, FreeLibrary ("dxgi.dll") Modules.h
//
// d3d11/ (qnz_platform_d3d11: glslang; links dxgi). Tests drive and read it
// through D3D11StandIn.h (device outcomes, quality levels, failures, call
// counts, draw records, resource memory).
//   D3D11CreateDevice, ID3D11Device, ID3D11DeviceContext, the resources,
//   views, states, shaders and input layouts, D3D11_* ... D3D11.h (memory;
//                                                      draws recorded)
//   D3DCompile, ID3DBlob, D3D_SHADER_MACRO ........... D3DCompiler.h (glslang's
//                                                      HLSL front end)
//   LoadLibraryW of "d3d11.dll" and "D3DCompiler_47.dll" dxgi/Modules.h
//
// windows/WindowsSdk.h: the one door for code written against the SDK's own
//   global names (the WASAPI player, ThrowIfFailed, the DXGI window backend,
//   the file-drop manager's Debug Help calls): the SDK's headers on
//   Windows, the declarations above made global elsewhere; scripts/mingw-check
//   compiles that code against the real headers.
//
// x11/ (qnz_platform_x11: X11, Xext); the backing of window queries and capture
//   EnumWindows, GetWindowThreadProcessId, IsWindowVisible, GetWindow(GW_OWNER),
//   GetClientRect, SetWindowTextW, GetAsyncKeyState,
//   GetForegroundWindow .............................. X11Windows.h
//   PrintWindow, BitBlt, GetDIBits (24-bit bottom-up) . X11Capture.h  CaptureClientArea
//   (the host's own X connection, X error trap) ...... X11Display.h  (x11/ only)
//   (a broken X connection as a request to end) ...... X11ConnectionWatch.h WatchDisplayConnection
