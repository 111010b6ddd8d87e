/*
 * Keeps the classes, windows and message queue of a simulated Win32 desktop in one Books object
 * and passes window changes on to X windows. A window handle is the address of its WindowRecord,
 * which the books own until DestroyWindow or a reset. Posted messages wait until PeekMessageW
 * takes them and DispatchMessageA hands them to the window's procedure, while creation, moves and
 * resizes call the procedure from inside the call. Only the outer rectangle is stored; ClientRect
 * derives the client area from it and the style. Nothing here locks the books, whereas the last
 * error is kept per thread.
 */
#include "platform/win32window/Window.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "platform/win32window/WindowBooks.h"

namespace Platform {
namespace WindowStandIn {

// The frame of an overlapped window at 96 dpi (Windows 10): sides and bottom
// 8 pixels, caption and top frame 31.
constexpr LONG kFrameSide = 8;
constexpr LONG kFrameTop = 31;

// Built on first use with one default monitor, so the calls work before a test has run Reset. The
// reference stays valid across Reset, which assigns new contents to the same object.
Books& State() {
    static Books books = [] {
        Books initial;
        initial.monitors = {Win32WindowStandIn::Monitor{{0, 0, 1920, 1080}, true, 60}};
        initial.monitorHandles.push_back(std::make_unique<int>(0));
        return initial;
    }();
    return books;
}

namespace {

// Kept outside Books, so replacing the books does not clear it, and a failure on one thread does
// not show on another.
thread_local DWORD tLastError = 0;

// WS_CAPTION is made of two bits, so both must be set to count; WS_BORDER alone gives no frame.
bool HasFrame(DWORD style) {
    return (style & WS_CAPTION) == WS_CAPTION || (style & WS_THICKFRAME) != 0;
}

// Packs two 16-bit halves as WM_SIZE and WM_MOVE carry them. The masks keep a negative low half
// from spilling into the high one: (-8, 31) gives 0x001FFFF8.
LPARAM PackWords(int32_t low, int32_t high) {
    return static_cast<LPARAM>((static_cast<uint32_t>(low) & 0xFFFF) | ((static_cast<uint32_t>(high) & 0xFFFF) << 16));
}

} // namespace

// In desktop coordinates. A framed window at {100, 100, 900, 700} has the client area {108, 131,
// 892, 692}; without a frame both rectangles are equal.
RECT ClientRect(const WindowRecord& window) {
    RECT client = window.windowRect;
    if (HasFrame(window.style)) {
        client.left += kFrameSide;
        client.right -= kFrameSide;
        client.top += kFrameTop;
        client.bottom -= kFrameSide;
        // A window smaller than its frame gets an empty client area instead of a negative size.
        client.right = std::max(client.right, client.left);
        client.bottom = std::max(client.bottom, client.top);
    }
    return client;
}

// Searches by key and does not dereference the handle, so null or a destroyed window's handle is
// harmless to pass. The pointer is good until the window is destroyed.
WindowRecord* LookUpWindow(HWND window) {
    auto& windows = State().windows;
    const auto found = windows.find(window);
    return found == windows.end() ? nullptr : found->second.get();
}

// Shared last step of SetWindowPos and ShowWindow. The handle must belong to a live window, as the
// lookup is not checked. The new rectangle is stored before the messages go out, so a procedure
// that asks for its size sees the new one.
void PlaceWindow(HWND handle, const RECT& windowRect) {
    WindowRecord* window = LookUpWindow(handle);
    const RECT before = ClientRect(*window);
    window->windowRect = windowRect;
    const RECT after = ClientRect(*window);
    MoveXWindow(window->xWindow, after);
    // Client areas are compared, not outer rectangles, so a pure move sends no WM_SIZE, a pure
    // resize from the right or bottom sends no WM_MOVE, and an unchanged placement sends neither.
    if (after.left != before.left || after.top != before.top) {
        Win32WindowStandIn::Send(handle, WM_MOVE, 0, PackWords(after.left, after.top));
    }
    if (after.right - after.left != before.right - before.left ||
        after.bottom - after.top != before.bottom - before.top) {
        Win32WindowStandIn::Send(handle, WM_SIZE, 0, PackWords(after.right - after.left, after.bottom - after.top));
    }
}

// Picks the monitor holding the window's centre. A window from x = 1900 to 2100 has its centre at
// 2000, so it belongs to a second monitor starting at 1920. Right and bottom edges are exclusive,
// so adjacent monitors do not both claim a point. A centre outside them all falls back to the
// first monitor.
const Win32WindowStandIn::Monitor* MonitorOf(const WindowRecord& window) {
    const auto& monitors = State().monitors;
    if (monitors.empty()) {
        return nullptr;
    }
    const LONG x = (window.windowRect.left + window.windowRect.right) / 2;
    const LONG y = (window.windowRect.top + window.windowRect.bottom) / 2;
    for (const auto& monitor : monitors) {
        if (x >= monitor.rect.left && x < monitor.rect.right && y >= monitor.rect.top && y < monitor.rect.bottom) {
            return &monitor;
        }
    }
    return &monitors.front();
}

// Takes one wchar_t as one code point; surrogate pairs are not joined. The lead byte's high bits
// give the sequence length and the following bytes carry six bits apiece: U+20AC becomes E2 82 AC.
std::string ToUtf8(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) {
        const auto code = static_cast<uint32_t>(c);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// Returns a reference so that GetLastError and SetLastError work on the same per-thread variable.
DWORD& LastError() {
    return tLastError;
}

} // namespace WindowStandIn

using WindowStandIn::LookUpWindow;
using WindowStandIn::State;

DWORD GetLastError() {
    return WindowStandIn::LastError();
}

void SetLastError(DWORD error) {
    WindowStandIn::LastError() = error;
}

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& classes = State().classes;
    // The key is a copy of the name, so the caller's string may go away. Registering a name again
    // replaces the class for later windows; existing ones keep the procedure they copied at
    // creation.
    classes[windowClass->lpszClassName] = *windowClass;
    return static_cast<ATOM>(0xC000 + classes.size());
}

HWND CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                     HWND, HMENU, HINSTANCE instance, LPVOID param) {
    auto& books = State();
    const auto windowClass = books.classes.find(className != nullptr ? className : L"");
    if (windowClass == books.classes.end()) {
        SetLastError(1407); // ERROR_CANNOT_FIND_WND_CLASS
        return nullptr;
    }
    auto record = std::make_unique<WindowStandIn::WindowRecord>();
    record->procedure = windowClass->second.lpfnWndProc;
    record->className = className;
    record->title = windowName != nullptr ? windowName : L"";
    record->style = style;
    record->windowRect = {x, y, x + width, y + height};
    // Starts equal to the outer rectangle, so GetWindowPlacement has a normal position before the
    // first move.
    record->restoredRect = record->windowRect;
    record->visible = (style & WS_VISIBLE) != 0;
    if (books.hostWindows) {
        record->xWindow = WindowStandIn::CreateXWindow(WindowStandIn::ClientRect(*record), record->title);
    }
    HWND handle = record.get();
    // Computed while record still owns the window; the next line moves it into the map.
    const RECT client = WindowStandIn::ClientRect(*record);
    // The window must be in the map before WM_CREATE, because Send looks the handle up and the
    // procedure may already call functions such as SetWindowLongPtrW on it.
    books.windows[handle] = std::move(record);

    CREATESTRUCTW create{};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.cx = width;
    create.cy = height;
    create.x = x;
    create.y = y;
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    Win32WindowStandIn::Send(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create));
    Win32WindowStandIn::Send(handle, WM_SIZE, 0,
                             WindowStandIn::PackWords(client.right - client.left, client.bottom - client.top));
    Win32WindowStandIn::Send(handle, WM_MOVE, 0, WindowStandIn::PackWords(client.left, client.top));
    if (LookUpWindow(handle)->visible) {
        WindowStandIn::ShowXWindow(LookUpWindow(handle)->xWindow, true);
    }
    return handle;
}

BOOL DestroyWindow(HWND window) {
    auto& books = State();
    const auto found = books.windows.find(window);
    if (found == books.windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The X window is destroyed first, since its id is lost once the record is erased.
    WindowStandIn::DestroyXWindow(found->second->xWindow);
    books.windows.erase(found);
    // Drops the window's waiting messages. Handles are heap addresses, and a later window could
    // get the same one and receive messages meant for this one.
    std::erase_if(books.queue, [window](const MSG& message) { return message.hwnd == window; });
    return TRUE;
}

LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

LONG_PTR GetWindowLongPtrW(HWND handle, int index) {
    WindowStandIn::WindowRecord* window = LookUpWindow(handle);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWLP_USERDATA:
        return window->userData;
    case GWL_STYLE:
        return static_cast<LONG_PTR>(window->style);
    default:
        // A stored value may itself be 0, so a 0 result is an error only together with the last
        // error.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
    WindowStandIn::WindowRecord* window = LookUpWindow(handle);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
    case GWLP_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(window->procedure);
        // Takes effect with the next message. The previous procedure is returned so that a
        // replacement can pass messages on to it through CallWindowProcA.
        window->procedure = reinterpret_cast<WNDPROC>(value);
        return previous;
    case GWLP_USERDATA:
        previous = window->userData;
        window->userData = value;
        return previous;
    case GWL_STYLE:
        previous = static_cast<LONG_PTR>(window->style);
        window->style = static_cast<DWORD>(value);
        // visible duplicates the WS_VISIBLE bit of the style, so the two have to change together,
        // as they also do in ShowWindow.
        window->visible = (window->style & WS_VISIBLE) != 0;
        WindowStandIn::ShowXWindow(window->xWindow, window->visible);
        return previous;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The A variants can forward unchanged because nothing they pass on is text.
    return DefWindowProcW(window, message, wParam, lParam);
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    return GetWindowLongPtrW(window, index);
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    return SetWindowLongPtrW(window, index, value);
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

BOOL PeekMessageW(MSG* message, HWND window, UINT, UINT, UINT removeFlags) {
    // Pumped before the search, so events the X side turns into messages can be found by this same
    // call.
    WindowStandIn::PumpXEvents();
    auto& queue = State().queue;
    // Takes the oldest message for the window, or the oldest of them all when window is null. The
    // message range arguments are ignored.
    const auto found = std::find_if(queue.begin(), queue.end(),
                                    [window](const MSG& m) { return window == nullptr || m.hwnd == window; });
    if (found == queue.end()) {
        return FALSE;
    }
    *message = *found;
    // Without PM_REMOVE the message stays queued, and the next call finds it again.
    if ((removeFlags & PM_REMOVE) != 0) {
        queue.erase(found);
    }
    return TRUE;
}

BOOL TranslateMessage(const MSG* message) {
    // Character messages are not made; only key messages count as translated.
    return message != nullptr && (message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN);
}

LRESULT DispatchMessageA(const MSG* message) {
    // Messages posted without a window have no procedure to go to; the caller has to handle them
    // before dispatching.
    if (message == nullptr || message->hwnd == nullptr) {
        return 0;
    }
    return Win32WindowStandIn::Send(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr && LookUpWindow(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The cursor position is recorded at posting time, so later cursor moves do not change it. The
    // time field is 0.
    State().queue.push_back(MSG{window, message, wParam, lParam, 0, State().cursor});
    return TRUE;
}

// Inverse of the frame subtraction in ClientRect: a wanted client area {0, 0, 800, 600} becomes
// {-8, -31, 808, 608}. Both must use the same frame sizes, or a window made from this result gets
// another client size.
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL) {
    if (rect == nullptr) {
        return FALSE;
    }
    if (WindowStandIn::HasFrame(style)) {
        rect->left -= WindowStandIn::kFrameSide;
        rect->right += WindowStandIn::kFrameSide;
        rect->top -= WindowStandIn::kFrameTop;
        rect->bottom += WindowStandIn::kFrameSide;
    }
    return TRUE;
}

BOOL SetWindowPos(HWND handle, HWND, int x, int y, int cx, int cy, UINT flags) {
    WindowStandIn::WindowRecord* window = LookUpWindow(handle);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Recorded as asked for, including coordinates that SWP_NOMOVE or SWP_NOSIZE make the code
    // below ignore.
    State().moves.push_back({x, y, cx, cy, flags});
    RECT rect = window->windowRect;
    if ((flags & SWP_NOMOVE) == 0) {
        // Right and bottom are shifted before left and top are overwritten, because the distance
        // is taken from the old corner. Moving {100, 100, 900, 700} to x = 300 shifts right by 200
        // to 1100 and keeps the width at 800.
        rect.right += x - rect.left;
        rect.bottom += y - rect.top;
        rect.left = x;
        rect.top = y;
    }
    if ((flags & SWP_NOSIZE) == 0) {
        // Measured from the corner as it stands after a possible move, so both changes can come in
        // one call.
        rect.right = rect.left + cx;
        rect.bottom = rect.top + cy;
    }
    // While the window is maximized the normal rectangle is left alone, so SW_RESTORE still
    // returns to the place it had before.
    if (!window->maximized) {
        window->restoredRect = rect;
    }
    WindowStandIn::PlaceWindow(handle, rect);
    return TRUE;
}

// Returns whether the window was visible before the call, not whether the call succeeded. Commands
// other than hide, maximize and restore just make the window visible.
BOOL ShowWindow(HWND handle, int command) {
    WindowStandIn::WindowRecord* window = LookUpWindow(handle);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    State().showCommands.push_back(command);
    const BOOL wasVisible = window->visible ? TRUE : FALSE;
    if (command == SW_HIDE) {
        window->visible = false;
        window->style &= ~WS_VISIBLE;
        WindowStandIn::ShowXWindow(window->xWindow, false);
        return wasVisible;
    }
    window->visible = true;
    window->style |= WS_VISIBLE;
    WindowStandIn::ShowXWindow(window->xWindow, true);
    if (command == SW_SHOWMAXIMIZED && !window->maximized) {
        const Win32WindowStandIn::Monitor* monitor = WindowStandIn::MonitorOf(*window);
        // Saved before PlaceWindow overwrites windowRect. The flag is set ahead of it too, so a
        // procedure that calls SetWindowPos while handling WM_SIZE does not replace the saved
        // rectangle.
        window->restoredRect = window->windowRect;
        window->maximized = true;
        if (monitor != nullptr) {
            RECT rect = monitor->rect;
            // Grows the rectangle by the frame, so the client area fills the monitor: 1920x1080 at
            // the origin gives a framed window of {-8, -31, 1928, 1088}.
            AdjustWindowRect(&rect, window->style, FALSE);
            WindowStandIn::PlaceWindow(handle, rect);
        }
    } else if (command == SW_RESTORE && window->maximized) {
        // Cleared before placing, so the procedure already sees a normal window when WM_MOVE and
        // WM_SIZE arrive.
        window->maximized = false;
        WindowStandIn::PlaceWindow(handle, window->restoredRect);
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND window) {
    return LookUpWindow(window) != nullptr ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND handle, WINDOWPLACEMENT* placement) {
    WindowStandIn::WindowRecord* window = LookUpWindow(handle);
    if (window == nullptr || placement == nullptr) {
        return FALSE;
    }
    placement->flags = 0;
    placement->showCmd = window->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    // The rectangle to return to, which differs from the current one while the window is
    // maximized.
    placement->rcNormalPosition = window->restoredRect;
    return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect) {
    WindowStandIn::WindowRecord* window = LookUpWindow(handle);
    if (window == nullptr || rect == nullptr) {
        return FALSE;
    }
    // Only the size survives: the result starts at (0, 0), and ScreenToClient supplies the link to
    // desktop coordinates.
    const RECT client = WindowStandIn::ClientRect(*window);
    *rect = {0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

HINSTANCE GetModuleHandleW(LPCWSTR name) {
    // The program's own module: any stable, non-null token serves.
    static int program;
    return name == nullptr ? &program : nullptr;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
    static int cursor;
    return name != nullptr ? &cursor : nullptr;
}

HICON LoadIconW(HINSTANCE, LPCWSTR) {
    return nullptr;
}

HGDIOBJ GetStockObject(int object) {
    static int stock[20];
    // The address of a static slot is the handle, so the same index gives the same non-null handle
    // for the whole run.
    return object >= 0 && object < 20 ? &stock[object] : nullptr;
}

// Reports that there are no resources; the callback is not called.
BOOL EnumResourceNamesW(HMODULE, LPCWSTR, ENUMRESNAMEPROCW, LONG_PTR) {
    SetLastError(1813); // ERROR_RESOURCE_TYPE_NOT_FOUND
    return FALSE;
}

// Decodes UTF-8 whatever code page is passed. The text is converted in full first, so the size
// query and the real call agree on the length.
int MultiByteToWideChar(UINT, DWORD, LPCSTR text, int length, LPWSTR wide, int size) {
    if (text == nullptr) {
        return 0;
    }
    // A negative length means NUL-terminated text, and the + 1 converts the terminator too, so the
    // returned count includes it. With an explicit length no terminator is added.
    const size_t bytes = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    std::wstring out;
    for (size_t i = 0; i < bytes;) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
        // further bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        size_t j = 1;
        // The bound on i + j stops a sequence cut off at the end of the text from reading past it.
        for (; j <= static_cast<size_t>(extra) && i + j < bytes; ++j) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3F);
        }
        // A continuation byte without a lead becomes the replacement character U+FFFD, and
        // decoding goes on with the next byte.
        out += static_cast<wchar_t>(lead >= 0x80 && lead < 0xC0 ? 0xFFFD : code);
        i += j;
    }
    if (size == 0) {
        return static_cast<int>(out.size());
    }
    if (wide == nullptr || static_cast<size_t>(size) < out.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(out.begin(), out.end(), wide);
    return static_cast<int>(out.size());
}

ULONGLONG VerSetConditionMask(ULONGLONG mask, DWORD typeBit, BYTE condition) {
    // Three bits per tested field, in the order of the type bits.
    for (int bit = 0; bit < 8; ++bit) {
        if ((typeBit & (1u << bit)) != 0) {
            // Fields are added with OR, so mask can be passed through several calls. Type bit 0x2
            // with condition 3 puts 3 at bit 3, which adds 0x18.
            mask |= static_cast<ULONGLONG>(condition & 7) << (bit * 3);
        }
    }
    return mask;
}

BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG) {
    // The stand-in answers as Windows 10 (10.0) for "at least" questions.
    constexpr DWORD kMajor = 10;
    constexpr DWORD kMinor = 0;
    if (info == nullptr) {
        return FALSE;
    }
    // The minor version matters only when the majors are equal: 6.3 passes because 10 > 6, 10.0
    // passes, 10.1 fails if the minor is asked for. The condition mask is not read.
    const bool majorOk =
        (typeMask & VER_MAJORVERSION) == 0 || kMajor > info->dwMajorVersion ||
        (kMajor == info->dwMajorVersion && ((typeMask & VER_MINORVERSION) == 0 || kMinor >= info->dwMinorVersion));
    return majorOk ? TRUE : FALSE;
}

int GetKeyNameTextA(LONG lParam, LPSTR buffer, int size) {
    // Indexed by scan code, so the order and the null gaps must be kept; 0x1C (28) is "Enter".
    static const char* const kNames[0x59] = {
        nullptr,       "Esc",   "1",     "2",       "3",           "4",     "5",     "6",     "7",         "8",
        "9",           "0",     "-",     "=",       "Backspace",   "Tab",   "Q",     "W",     "E",         "R",
        "T",           "Y",     "U",     "I",       "O",           "P",     "[",     "]",     "Enter",     "Ctrl",
        "A",           "S",     "D",     "F",       "G",           "H",     "J",     "K",     "L",         ";",
        "'",           "`",     "Shift", "\\",      "Z",           "X",     "C",     "V",     "B",         "N",
        "M",           ",",     ".",     "/",       "Right Shift", "Num *", "Alt",   "Space", "Caps Lock", "F1",
        "F2",          "F3",    "F4",    "F5",      "F6",          "F7",    "F8",    "F9",    "F10",       "Pause",
        "Scroll Lock", "Num 7", "Num 8", "Num 9",   "Num -",       "Num 4", "Num 5", "Num 6", "Num +",     "Num 1",
        "Num 2",       "Num 3", "Num 0", "Num Del", "Sys Req",     nullptr, nullptr, "F11",   "F12"};
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    // Bits 16 to 23 hold the scan code and bit 24 the extended flag, as in a key message's lParam.
    // 0x001C0000 names "Enter", 0x011C0000 "Num Enter".
    const unsigned code = (static_cast<uint32_t>(lParam) >> 16) & 0xFF;
    const bool extended = ((static_cast<uint32_t>(lParam) >> 24) & 1) != 0;
    const char* name = nullptr;
    if (extended) {
        switch (code) {
        case 0x1C:
            name = "Num Enter";
            break;
        case 0x1D:
            name = "Right Ctrl";
            break;
        case 0x35:
            name = "Num /";
            break;
        case 0x38:
            name = "Right Alt";
            break;
        case 0x47:
            name = "Home";
            break;
        case 0x48:
            name = "Up";
            break;
        case 0x49:
            name = "Page Up";
            break;
        case 0x4B:
            name = "Left";
            break;
        case 0x4D:
            name = "Right";
            break;
        case 0x4F:
            name = "End";
            break;
        case 0x50:
            name = "Down";
            break;
        case 0x51:
            name = "Page Down";
            break;
        case 0x52:
            name = "Insert";
            break;
        case 0x53:
            name = "Delete";
            break;
        default:
            break;
        }
    } else if (code < 0x59) {
        name = kNames[code];
    }
    // Unknown keys give an empty string and 0, so the buffer is terminated in this case too.
    if (name == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    // One place is kept for the NUL: with size 4, "Enter" is cut to "Ent" and 3 is returned.
    const size_t copied = std::min(std::strlen(name), static_cast<size_t>(size - 1));
    std::memcpy(buffer, name, copied);
    buffer[copied] = '\0';
    return static_cast<int>(copied);
}

} // namespace Platform
