/*
 * Lets tests set up and inspect the state that the window and input calls work on. Setters write
 * straight into the shared books, Post and the functions built on it go through the message queue,
 * and Send calls a window's procedure directly. The list getters return copies, so a result does
 * not follow later calls. Reset puts the books and the clock back to their starting state.
 */
#include "platform/win32window/Win32WindowStandIn.h"

#include "platform/win32window/WindowBooks.h"

namespace Platform::Win32WindowStandIn {

void ResetClock(); // Clock.cpp

namespace {

// The record starts zeroed, so usFlags is 0, which marks dx and dy as relative motion, and no
// button is reported.
RAWINPUT MouseRecord(int32_t dx, int32_t dy) {
    RAWINPUT record{};
    record.header.dwType = RIM_TYPEMOUSE;
    record.header.dwSize = sizeof(RAWINPUT);
    record.data.mouse.lLastX = dx;
    record.data.mouse.lLastY = dy;
    return record;
}

} // namespace

void Reset() {
    auto& books = WindowStandIn::State();
    // The X windows go first, because their ids are known only from the records that the
    // assignment below discards.
    for (const auto& [handle, window] : books.windows) {
        WindowStandIn::DestroyXWindow(window->xWindow);
    }
    books = WindowStandIn::Books{};
    ResetClock();
    // Fresh Books have no monitor of their own here, so the default one is put back explicitly.
    SetMonitors({Monitor{{0, 0, 1920, 1080}, true, 60}});
}

void UseHostWindows(bool use) {
    WindowStandIn::State().hostWindows = use;
}

void SetMonitors(const std::vector<Monitor>& monitors) {
    auto& books = WindowStandIn::State();
    books.monitors = monitors;
    // Handles are rebuilt along with the monitors, since lookups rely on both lists having the
    // same order and length. The handle is the address of the int; its value is not read.
    books.monitorHandles.clear();
    for (size_t i = 0; i < monitors.size(); ++i) {
        books.monitorHandles.push_back(std::make_unique<int>(static_cast<int>(i)));
    }
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    PostMessageW(window, message, wParam, lParam);
}

LRESULT Send(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    const WindowStandIn::WindowRecord* window = WindowStandIn::LookUpWindow(handle);
    if (window == nullptr) {
        return 0;
    }
    // Runs the procedure before returning, past any queued messages. The record is not touched
    // afterwards, so the procedure may destroy its own window.
    return window->procedure(handle, message, wParam, lParam);
}

size_t QueuedMessages() {
    return WindowStandIn::State().queue.size();
}

void PostRawMouseInput(HWND window, int32_t dx, int32_t dy) {
    auto& books = WindowStandIn::State();
    auto handle = reinterpret_cast<HRAWINPUT>(books.nextRawHandle++);
    // Stored before posting, so the handle in lParam can already be resolved when the message is
    // taken.
    books.messageInputs[handle] = MouseRecord(dx, dy);
    Post(window, WM_INPUT, 0, reinterpret_cast<LPARAM>(handle));
}

void QueueBufferedRawMouse(int32_t dx, int32_t dy) {
    WindowStandIn::State().bufferedInputs.push_back(MouseRecord(dx, dy));
}

void QueueBufferedRawKeyboard() {
    RAWINPUT record{};
    record.header.dwType = 1; // RIM_TYPEKEYBOARD
    record.header.dwSize = sizeof(RAWINPUT);
    // Were it read as a mouse record, it would move by this much.
    record.data.mouse.lLastX = 1000;
    record.data.mouse.lLastY = 1000;
    WindowStandIn::State().bufferedInputs.push_back(record);
}

void SetRawInputBufferMinimum(uint32_t bytes) {
    WindowStandIn::State().rawBufferMinimum = bytes;
}

void FailRawInputBuffer(DWORD error, int times) {
    WindowStandIn::State().rawFailure = error;
    WindowStandIn::State().rawFailures = times;
}

std::vector<uint32_t> RawInputBufferSizes() {
    return WindowStandIn::State().rawBufferSizes;
}

std::vector<RAWINPUTDEVICE> RegisteredRawInputDevices() {
    return WindowStandIn::State().rawDevices;
}

void PostDrop(HWND window, const std::vector<std::string>& paths) {
    auto record = std::make_unique<WindowStandIn::DropRecord>();
    record->paths = paths;
    // The address is taken before the move below empties the unique_ptr; it serves as both map key
    // and message parameter. The receiver has to call DragFinish, or LiveDrops keeps counting the
    // drop.
    HDROP handle = record.get();
    WindowStandIn::State().drops[handle] = std::move(record);
    Post(window, WM_DROPFILES, reinterpret_cast<WPARAM>(handle), 0);
}

int LiveDrops() {
    return static_cast<int>(WindowStandIn::State().drops.size());
}

bool AcceptsFiles(HWND handle) {
    const WindowStandIn::WindowRecord* window = WindowStandIn::LookUpWindow(handle);
    return window != nullptr && window->acceptsFiles;
}

int CursorDisplayCount() {
    return WindowStandIn::State().cursorCount;
}

void SetCursor(int32_t x, int32_t y) {
    // Bypasses the clip rectangle, unlike SetCursorPos, so a test can place the cursor outside it.
    WindowStandIn::State().cursor = {x, y};
}

bool CursorClip(RECT& rect) {
    // Written even when the cursor is free; the return value tells whether the rectangle is in
    // force.
    rect = WindowStandIn::State().clip;
    return WindowStandIn::State().clipped;
}

HWND CaptureWindow() {
    return WindowStandIn::State().capture;
}

bool GetWindowState(HWND handle, WindowState& state) {
    const WindowStandIn::WindowRecord* window = WindowStandIn::LookUpWindow(handle);
    if (window == nullptr) {
        return false;
    }
    // The values are matched by position and must follow the field order of WindowState.
    state = {window->windowRect, WindowStandIn::ClientRect(*window),
             window->style,      window->visible,
             window->maximized,  window->title,
             window->className,  window->xWindow};
    return true;
}

std::vector<WindowMove> WindowMoves() {
    return WindowStandIn::State().moves;
}

std::vector<int> ShowCommands() {
    return WindowStandIn::State().showCommands;
}

} // namespace Platform::Win32WindowStandIn
