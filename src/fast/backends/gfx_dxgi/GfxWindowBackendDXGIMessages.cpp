// The DXGI backend's window procedure and its raw mouse input.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <spdlog/spdlog.h>

#include "fast/backends/gfx_dxgi/GfxWindowBackendDXGI.h"
#include "fast/window/gui/ActiveFast3dGui.h"
#include "vorn/ActiveContext.h"
#include "vorn/config/ConsoleVariable.h"
#include "vorn/controller/controldeck/ControlDeck.h"
#include "vorn/fast/Fast3dGui.h"
#include "vorn/window/FileDropMgr.h"
#include "vorn/window/gui/Gui.h"

namespace Fast {
namespace {

// The game input blocker raised while the window has lost the focus.
constexpr uint16_t kFocusInputBlocker = 14122;
// The raw-input buffer grows by this many bytes each time it is too small: 192, then 384, then
// 576. It never shrinks.
constexpr UINT kRawInputGrowth = 192;

// Process-wide raw-input buffer, its size in bytes and the header size
// (found once), and the once-only GUI error.
BYTE* sRawBuffer = nullptr;
// Kept in step with the allocation: raised only after realloc has succeeded, so a failed growth
// leaves a buffer and a size that still match.
UINT sRawBufferBytes = 0;
// Zero means not yet determined. HandleRawInputBuffered sets it before the first buffered record
// is read.
UINT sRawHeaderBytes = 0;
bool sGuiIsNotFast3dLogged = false;

// The 16-bit cast restores the sign, which positions left of the primary monitor need: 0xFFF6
// gives -10, not 65526.
int16_t SignedLow(uint64_t value) {
    return static_cast<int16_t>(value & 0xFFFF);
}
// The same for bits 16 to 31. Besides the y position this reads the wheel distance out of wParam,
// where 0xFF88 means -120.
int16_t SignedHigh(uint64_t value) {
    return static_cast<int16_t>((value >> 16) & 0xFFFF);
}

// Hands the message to the GUI of the active context's window, if any.
void DispatchToGui(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto fast3dGui = ActiveFast3dGui();
    if (fast3dGui == nullptr) {
        // The error needs an active GUI of another type. With no GUI at all the message is skipped
        // in silence, and the flag stays down.
        if (!sGuiIsNotFast3dLogged && Vorn::ActiveGui() != nullptr) {
            sGuiIsNotFast3dLogged = true;
            SPDLOG_ERROR("gfx_dxgi: Gui is not a Fast3dGui; cannot dispatch window event");
        }
        return;
    }
    WindowEvent event{};
    event.Win32.Handle = window;
    event.Win32.Msg = message;
    // Carried as 32-bit values; the GUI widens them back with their sign.
    event.Win32.Param1 = static_cast<int32_t>(wParam);
    event.Win32.Param2 = static_cast<int32_t>(lParam);
    fast3dGui->HandleWindowEvents(event);
}

} // namespace

// Shows each message to the GUI first, then passes it to the backend whose pointer sits in the
// window's user data. No answer is taken from the GUI, so it cannot keep a message from
// HandleMessage.
LRESULT GfxWindowBackendDXGI::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DispatchToGui(window, message, wParam, lParam);
    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // lpCreateParams is the last argument of the window's creation call, so the creator has to
        // pass the backend's pointer there. Until this line has run HandleMessage cannot be
        // reached.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    auto* self = reinterpret_cast<GfxWindowBackendDXGI*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages such as WM_NCCREATE arrive before WM_CREATE, when no pointer is stored yet. They
    // need the default answer, or the creation of the window would fail.
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->HandleMessage(window, message, wParam, lParam);
}

LRESULT GfxWindowBackendDXGI::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MOVE:
        mPosX = SignedLow(static_cast<uint64_t>(lParam));
        mPosY = SignedHigh(static_cast<uint64_t>(lParam));
        FollowMonitor();
        return 0;
    case WM_SIZE: {
        // Sizes are unsigned, unlike the positions of WM_MOVE, so 40000 must not turn negative. A
        // minimised window brings 0 by 0.
        const uint32_t width = static_cast<uint16_t>(lParam & 0xFFFF);
        const uint32_t height = static_cast<uint16_t>((lParam >> 16) & 0xFFFF);
        // Against the last size this message brought: SetDimensions and
        // fullscreen store the new size before the window takes it.
        const bool changed = width != mClientWidth || height != mClientHeight;
        mClientWidth = width;
        mClientHeight = height;
        mWidth = width;
        mHeight = height;
        // The renderer lets go of the back buffer now, so that its resize
        // finds no reference alive.
        if (changed && mResizeHook) {
            mResizeHook();
        }
        // lParam holds the size, not a position: the position stays.
        FollowMonitor();
        return 0;
    }
    case WM_SETFOCUS:
        mFocused = true;
        // Lifts the block under the id that WM_KILLFOCUS raises it with. It does not ask whether
        // one was raised, since the variable may have changed while the window was in the
        // background.
        if (const auto deck = Vorn::ActiveControlDeck()) {
            deck->UnblockGameInput(kFocusInputBlocker);
        }
        if (mMouseCaptured) {
            ApplyMouseCaptureClip();
        }
        return 0;
    case WM_KILLFOCUS: {
        Vorn::ConsoleVariable* variables = Vorn::ActiveConsoleVariablesRaw();
        // The default of 1 lets background input through: a block is raised only when the variable
        // is 0, and none without console variables.
        if (variables != nullptr && variables->GetInteger("gAllowBackgroundInputs", 1) == 0) {
            if (const auto deck = Vorn::ActiveControlDeck()) {
                deck->BlockGameInput(kFocusInputBlocker);
            }
        }
        mFocused = false;
        return 0;
    }
    case WM_CLOSE:
        // Only the flag is cleared. Returning 0 keeps DefWindowProcW from destroying the window,
        // so its handle stays valid while the main loop winds down.
        mIsRunning = false;
        return 0;
    case WM_ENDSESSION:
        // wParam is FALSE when the end of the session was called off; the program then runs on.
        if (wParam == TRUE) {
            mIsRunning = false;
        }
        return 0;
    case WM_ACTIVATEAPP:
        // Arrives both on activation and on deactivation. A key released while another application
        // is in front sends no WM_KEYUP here, so without this call it could seem held.
        if (mOnAllKeysUp != nullptr) {
            mOnAllKeysUp();
        }
        return 0;
    case WM_DISPLAYCHANGE:
        // The order counts: the list of monitors is renewed before one is chosen, and the refresh
        // rate is read after the choice.
        EnumerateMonitors();
        ChooseMonitor(mPosX, mPosY, mWidth, mHeight, mCurrentMonitor);
        ReadRefreshRate();
        return 0;
    case WM_INPUT:
        // The handle in lParam names the one record this message brought; the buffered read below
        // takes those still waiting in the queue.
        if (mMouseCaptured && mFocused) {
            RAWINPUT input{};
            UINT size = sizeof(input);
            if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &input, &size,
                                sizeof(RAWINPUTHEADER)) != static_cast<UINT>(-1) &&
                input.header.dwType == RIM_TYPEMOUSE) {
                mRawMouseDeltaX += input.data.mouse.lLastX;
                mRawMouseDeltaY += input.data.mouse.lLastY;
            }
        }
        // Called without a captured mouse too, so that waiting records are drained and do not turn
        // up later as old motion.
        HandleRawInputBuffered();
        return 0;
    case WM_KEYDOWN:
        OnKeydown(wParam, lParam);
        return 0;
    case WM_KEYUP:
        OnKeyup(wParam, lParam);
        return 0;
    case WM_MOUSEMOVE:
        // Only the move that brings the pointer in does anything here; WM_MOUSELEAVE lowers the
        // flag again.
        if (!mMouseInside) {
            mMouseInside = true;
            UpdateMousePrevPos();
        }
        return 0;
    // Buttons are numbered 0 left, 1 middle, 2 right, then 3 and 4 for the extra buttons.
    case WM_LBUTTONDOWN:
        OnMouseButtonDown(0);
        return 0;
    case WM_LBUTTONUP:
        OnMouseButtonUp(0);
        return 0;
    case WM_MBUTTONDOWN:
        OnMouseButtonDown(1);
        return 0;
    case WM_MBUTTONUP:
        OnMouseButtonUp(1);
        return 0;
    case WM_RBUTTONDOWN:
        OnMouseButtonDown(2);
        return 0;
    case WM_RBUTTONUP:
        OnMouseButtonUp(2);
        return 0;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP: {
        // The high word is 1 or 2 for the two extra buttons, which makes 3 or 4 here; the check
        // below drops larger numbers.
        const uint32_t button = ((static_cast<uint64_t>(wParam) >> 16) & 0xFFFF) + 2;
        if (button < 5) {
            if (message == WM_XBUTTONDOWN) {
                OnMouseButtonDown(button);
            } else {
                OnMouseButtonUp(button);
            }
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        // The division is done in integers, so whole notches count: 120 gives 1.0 and -240 gives
        // -2.0.
        mMouseWheelY = static_cast<float>(SignedHigh(static_cast<uint64_t>(wParam)) / 120);
        return 0;
    case WM_MOUSEHWHEEL:
        mMouseWheelX = static_cast<float>(SignedHigh(static_cast<uint64_t>(wParam)) / 120);
        return 0;
    case WM_DROPFILES: {
        auto drop = reinterpret_cast<HDROP>(wParam);
        // The index 0xFFFFFFFF asks for the number of files. Of several dropped files only the
        // first is taken.
        if (DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
            // Sized from the length query: a path is never cut short.
            const UINT length = DragQueryFileA(drop, 0, nullptr, 0);
            // The length query leaves out the terminator: a path of 10 characters needs 11 bytes.
            std::vector<char> path(static_cast<size_t>(length) + 1, '\0');
            DragQueryFileA(drop, 0, path.data(), length + 1);
            if (const auto dropManager = Vorn::ActiveFileDropMgr()) {
                dropManager->SetDroppedFile(path.data());
            }
        }
        // Frees the memory Windows set aside for the drop, so it has to run on the path without a
        // file as well.
        DragFinish(drop);
        return 0;
    }
    case WM_MOUSELEAVE:
        mMouseInside = false;
        mPrevMousePosValid = false;
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        // Taking the rectangle Windows suggests keeps the window's apparent size at the new DPI;
        // the flags leave stacking order and activation alone.
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        mPosX = suggested->left;
        mPosY = suggested->top;
        mWidth = static_cast<uint32_t>(suggested->right - suggested->left);
        mHeight = static_cast<uint32_t>(suggested->bottom - suggested->top);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Drains the raw-input queue in batches: it asks for records, grows the buffer and asks again when
// it is too small, walks the batch, and repeats until a call brings none. Motion goes into the
// same sums that WM_INPUT adds to.
void GfxWindowBackendDXGI::HandleRawInputBuffered() {
    if (sRawHeaderBytes == 0) {
        BOOL wow64 = FALSE;
        IsWow64Process(GetCurrentProcess(), &wow64);
        // A 32-bit process on 64-bit Windows receives headers in the 64-bit layout, whose handle
        // and wParam are 4 bytes wider each: 16 bytes become 24.
        sRawHeaderBytes = sizeof(RAWINPUTHEADER) + (wow64 ? 8 : 0);
    }
    for (;;) {
        // A copy, because the call may write to it while sRawBufferBytes must keep the allocated
        // size.
        UINT size = sRawBufferBytes;
        const UINT count = GetRawInputBuffer(reinterpret_cast<RAWINPUT*>(sRawBuffer), &size, sizeof(RAWINPUTHEADER));
        const bool failed = count == static_cast<UINT>(-1);
        const DWORD error = failed ? GetLastError() : 0;
        // With a null buffer the call only reports a size, so its result is no record count. The
        // first pass therefore always comes here to allocate.
        if (sRawBuffer == nullptr || (failed && error == ERROR_INSUFFICIENT_BUFFER)) {
            auto* grown = static_cast<BYTE*>(std::realloc(sRawBuffer, sRawBufferBytes + kRawInputGrowth));
            if (grown == nullptr) {
                return;
            }
            sRawBuffer = grown;
            sRawBufferBytes += kRawInputGrowth;
            continue;
        }
        if (failed) {
            // Another error would last: asking again would never end.
            std::fprintf(stderr, "Error: %lu\n", static_cast<unsigned long>(error));
            return;
        }
        if (count == 0) {
            return;
        }
        if (!mMouseCaptured || !mFocused) {
            continue; // the records are dropped
        }
        const BYTE* record = sRawBuffer;
        for (UINT i = 0; i < count; ++i) {
            AddRawMouseMotion(record);
            const auto recordSize = reinterpret_cast<const RAWINPUTHEADER*>(record)->dwSize;
            // Records differ in length and start on 8-byte boundaries: a size of 44 moves on by
            // 48, and 48 stays 48.
            record += (recordSize + 7u) & ~7u;
        }
    }
}

// Expects the start of one record inside the buffer, and sRawHeaderBytes already set. Records of
// keyboards and other devices add nothing.
void GfxWindowBackendDXGI::AddRawMouseMotion(const BYTE* record) {
    const auto* header = reinterpret_cast<const RAWINPUTHEADER*>(record);
    if (header->dwType != RIM_TYPEMOUSE) {
        return;
    }
    // Under WOW64 the records' headers are wider than this process's.
    const auto* mouse = reinterpret_cast<const decltype(RAWINPUT::data.mouse)*>(record + sRawHeaderBytes);
    mRawMouseDeltaX += mouse->lLastX;
    mRawMouseDeltaY += mouse->lLastY;
}

} // namespace Fast
