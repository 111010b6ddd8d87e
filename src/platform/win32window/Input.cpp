/*
 * Answers the monitor, cursor, raw-input and file-drop calls from the books that State() returns,
 * not from an operating system. Monitors are found by position: a handle or a device name leads to
 * an index, so the handle list and the monitor list must stay the same length. Raw mouse input has
 * two separate sources: a map of records named by messages, which reads leave in place, and a list
 * that reads drain. A drop stays in the books until DragFinish erases it.
 */
#include "platform/win32window/Input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/win32window/WindowBooks.h"

namespace Platform {

using WindowStandIn::State;

namespace {

constexpr uint32_t kRecordSize = sizeof(RAWINPUT);

// Handles are compared by address with the tokens in monitorHandles, and the match's index picks
// the monitor. The result points into books.monitors, so it must not be kept across a SetMonitors
// call.
const Win32WindowStandIn::Monitor* MonitorFromHandle(HMONITOR handle) {
    auto& books = State();
    for (size_t i = 0; i < books.monitorHandles.size(); ++i) {
        if (books.monitorHandles[i].get() == handle) {
            return &books.monitors[i];
        }
    }
    return nullptr;
}

// Rounds up to a multiple of 8: 48 stays 48, 49 becomes 56.
uint32_t Align8(uint32_t bytes) {
    return (bytes + 7u) & ~7u;
}

} // namespace

BOOL EnumDisplayMonitors(HDC, LPCRECT, MONITORENUMPROC callback, LPARAM data) {
    auto& books = State();
    for (size_t i = 0; i < books.monitors.size(); ++i) {
        // The callback gets a pointer to a copy, so writing through it leaves the books unchanged.
        RECT rect = books.monitors[i].rect;
        if (!callback(books.monitorHandles[i].get(), nullptr, &rect, data)) {
            break;
        }
    }
    return TRUE;
}

BOOL GetMonitorInfoA(HMONITOR handle, LPMONITORINFO info) {
    const Win32WindowStandIn::Monitor* monitor = MonitorFromHandle(handle);
    if (monitor == nullptr || info == nullptr) {
        return FALSE;
    }
    info->rcMonitor = monitor->rect;
    info->rcWork = monitor->rect;
    info->dwFlags = monitor->primary ? MONITORINFOF_PRIMARY : 0;
    // The caller must set cbSize beforehand; it is the sole sign that the memory behind info has
    // room for szDevice.
    if (info->cbSize >= sizeof(MONITORINFOEXA)) {
        // monitor points into the vector's storage, so the subtraction gives its index. Device
        // names count from 1: index 0 becomes DISPLAY1, the form EnumDisplaySettingsA parses back.
        const auto index = monitor - State().monitors.data();
        std::snprintf(static_cast<MONITORINFOEXA*>(info)->szDevice, CCHDEVICENAME, "\\\\.\\DISPLAY%d",
                      static_cast<int>(index + 1));
    }
    return TRUE;
}

BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNumber, DEVMODEA* mode) {
    if (deviceName == nullptr || mode == nullptr || modeNumber != ENUM_CURRENT_SETTINGS) {
        return FALSE;
    }
    int index = 0;
    // Index 0 has to be refused here, because index - 1 below would wrap to a huge size_t.
    if (std::sscanf(deviceName, "\\\\.\\DISPLAY%d", &index) != 1 || index < 1 ||
        static_cast<size_t>(index) > State().monitors.size()) {
        return FALSE;
    }
    const auto& monitor = State().monitors[static_cast<size_t>(index - 1)];
    mode->dmPelsWidth = static_cast<DWORD>(monitor.rect.right - monitor.rect.left);
    mode->dmPelsHeight = static_cast<DWORD>(monitor.rect.bottom - monitor.rect.top);
    mode->dmDisplayFrequency = monitor.refreshHz;
    return TRUE;
}

// Calls add up: two hides from 0 give -2, and two shows are needed to get back to 0.
int ShowCursor(BOOL show) {
    auto& books = State();
    books.cursorCount += show ? 1 : -1;
    return books.cursorCount;
}

BOOL SetCursorPos(int x, int y) {
    auto& books = State();
    if (books.clipped) {
        // Right and bottom are exclusive, hence the - 1: with a clip of {0, 0, 800, 600}, x = 900
        // ends at 799.
        x = std::clamp(x, static_cast<int>(books.clip.left), static_cast<int>(books.clip.right) - 1);
        y = std::clamp(y, static_cast<int>(books.clip.top), static_cast<int>(books.clip.bottom) - 1);
    }
    books.cursor = {x, y};
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (point == nullptr) {
        return FALSE;
    }
    *point = State().cursor;
    return TRUE;
}

BOOL ScreenToClient(HWND handle, LPPOINT point) {
    const WindowStandIn::WindowRecord* window = WindowStandIn::LookUpWindow(handle);
    if (window == nullptr || point == nullptr) {
        return FALSE;
    }
    const RECT client = WindowStandIn::ClientRect(*window);
    point->x -= client.left;
    point->y -= client.top;
    return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
    auto& books = State();
    // The flag and the rectangle are stored before SetCursorPos runs, since it reads both to pull
    // the cursor inside. Freeing the cursor leaves the old rectangle in clip.
    books.clipped = rect != nullptr;
    if (rect != nullptr) {
        books.clip = *rect;
        SetCursorPos(books.cursor.x, books.cursor.y);
    }
    return TRUE;
}

HWND SetCapture(HWND window) {
    HWND previous = State().capture;
    State().capture = window;
    return previous;
}

BOOL ReleaseCapture() {
    State().capture = nullptr;
    return TRUE;
}

BOOL RegisterRawInputDevices(PCRAWINPUTDEVICE devices, UINT count, UINT size) {
    if (devices == nullptr || size != sizeof(RAWINPUTDEVICE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Replaces the whole list, so devices from an earlier call are dropped unless they are passed
    // again.
    State().rawDevices.assign(devices, devices + count);
    return TRUE;
}

// Callers usually ask twice, first with null data for the size, then with a buffer. The record
// stays in the map after the copy, so the same handle can be read again.
UINT GetRawInputData(HRAWINPUT input, UINT command, LPVOID data, UINT* size, UINT headerSize) {
    auto& inputs = State().messageInputs;
    const auto found = inputs.find(input);
    if (found == inputs.end() || command != RID_INPUT || size == nullptr || headerSize != sizeof(RAWINPUTHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<UINT>(-1);
    }
    if (data == nullptr) {
        *size = kRecordSize;
        return 0;
    }
    if (*size < kRecordSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<UINT>(-1);
    }
    std::memcpy(data, &found->second, kRecordSize);
    return kRecordSize;
}

UINT GetRawInputBuffer(PRAWINPUT data, UINT* size, UINT headerSize) {
    auto& books = State();
    if (size == nullptr || headerSize != sizeof(RAWINPUTHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<UINT>(-1);
    }
    // Logged before the checks below, so failing calls appear in RawInputBufferSizes too; a size
    // query counts as 0.
    books.rawBufferSizes.push_back(data == nullptr ? 0 : *size);
    // A planned failure uses up one count and comes before the size query, so that query can fail
    // as well. Pending records stay untouched.
    if (books.rawFailures > 0) {
        books.rawFailures--;
        SetLastError(books.rawFailure);
        return static_cast<UINT>(-1);
    }
    if (data == nullptr) {
        *size = kRecordSize;
        return 0;
    }
    if (*size < kRecordSize || *size < books.rawBufferMinimum) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<UINT>(-1);
    }
    auto* bytes = reinterpret_cast<BYTE*>(data);
    uint32_t offset = 0;
    UINT count = 0;
    // With *size = 100, records land at offsets 0 and 48; a third would end at 144, so 2 is
    // returned. Copied records leave the list, and the next call goes on with the rest.
    while (!books.bufferedInputs.empty() && offset + kRecordSize <= *size) {
        std::memcpy(bytes + offset, &books.bufferedInputs.front(), kRecordSize);
        books.bufferedInputs.erase(books.bufferedInputs.begin());
        offset = Align8(offset + kRecordSize);
        ++count;
    }
    return count;
}

BOOL IsWow64Process(HANDLE, BOOL* wow64) {
    if (wow64 == nullptr) {
        return FALSE;
    }
    *wow64 = FALSE;
    return TRUE;
}

void DragAcceptFiles(HWND handle, BOOL accept) {
    if (WindowStandIn::WindowRecord* window = WindowStandIn::LookUpWindow(handle)) {
        window->acceptsFiles = accept != FALSE;
    }
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size) {
    auto& drops = State().drops;
    const auto found = drops.find(drop);
    if (found == drops.end()) {
        return 0;
    }
    const auto& paths = found->second->paths;
    if (index == 0xFFFFFFFF) {
        return static_cast<UINT>(paths.size());
    }
    if (index >= paths.size()) {
        return 0;
    }
    const std::string& path = paths[index];
    if (buffer == nullptr) {
        return static_cast<UINT>(path.size());
    }
    // Without this return, size - 1 would wrap around and the terminator would be written to a
    // buffer of no length.
    if (size == 0) {
        return 0;
    }
    const size_t copied = std::min(path.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, path.data(), copied);
    buffer[copied] = '\0';
    return static_cast<UINT>(copied);
}

void DragFinish(HDROP drop) {
    // Erasing frees the DropRecord and its paths, so the handle must not be used afterwards. An
    // unknown handle changes nothing.
    State().drops.erase(drop);
}

} // namespace Platform
