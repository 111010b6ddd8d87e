# The runtime's sources that are written against the Windows SDK's own names
# (they include platform/windows/WindowsSdk.h, directly or through a header).
# They compile outside the unity batches, whose other files may bring Windows
# look-alikes of their own (StormLib's), and scripts/mingw-check compiles each
# one against the real Windows headers. A new such file goes here, and only here.
set(QNZ_WINDOWS_SDK_SOURCES
  fast/backends/gfx_direct3d11/GfxDirect3DCommon.cpp
  fast/backends/gfx_direct3d11/GfxRenderingAPIDX11.cpp
  fast/backends/gfx_direct3d11/GfxRenderingAPIDX11Draw.cpp
  fast/backends/gfx_direct3d11/GfxRenderingAPIDX11Framebuffers.cpp
  fast/backends/gfx_dxgi/GfxWindowBackendDXGI.cpp
  fast/backends/gfx_dxgi/GfxWindowBackendDXGIMessages.cpp
  fast/backends/gfx_dxgi/GfxWindowBackendDXGISwapChain.cpp
  fast/backends/gfx_sdl2/GfxWindowBackendSDL2.cpp
  fast/backends/gfx_sdl2/GfxWindowBackendSDL2Pacing.cpp
  fast/backends/gfx_sdl2/GfxWindowBackendSDL2Scancodes.cpp
  fast/window/Fast3dWindow.cpp
  fast/window/gui/GuiPlatformWin32Dx11.cpp
  vorn/audio/AudioPlayerFactory.cpp
  vorn/audio/WasapiAudioPlayer.cpp
  vorn/utils/HResultException.cpp
  vorn/utils/ThrowIfFailed.cpp
  vorn/window/FileDropMgr.cpp)

# `cmake -P` on this file prints the list, one path from the project's root a line.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(_source IN LISTS QNZ_WINDOWS_SDK_SOURCES)
    message(NOTICE "src/${_source}")
  endforeach()
endif()
