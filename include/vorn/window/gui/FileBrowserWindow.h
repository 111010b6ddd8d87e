#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vorn/Export.h"
#include "vorn/window/gui/GuiWindow.h"

namespace Vorn {

// One entry of a file browser's filter list.
struct FileFilter {
    // Shown in the filter list.
    std::string Name;
    // A file is listed when its name passes any of them, compared without
    // regard to ASCII case: "" and "*" pass every name, "*.ext" names ending
    // in ".ext", any other pattern names ending in the pattern itself.
    std::vector<std::string> Patterns;
};

// What an engine asks the file browser for.
struct FileBrowserRequest {
    // The dialog's title.
    std::string Title;
    // The directory shown first; empty: where the previous dialog ended, or
    // the process's current directory for the first one. A path that is not
    // a directory falls back to the process's current directory.
    std::filesystem::path StartDirectory;
    // Empty: every file is listed. Otherwise the first filter applies until
    // the user picks another.
    std::vector<FileFilter> Filters;
    // True: the user chooses a file name to save under (it need not exist);
    // false: an existing file.
    bool Save = false;
    // Initial text of the file-name field of a save dialog.
    std::string DefaultFileName;
    // Called once on the frame thread, inside the GUI's frame, with the
    // chosen path (absolute, in normal form) or with nothing when the dialog
    // was cancelled or the browser went away before answering.
    std::function<void(std::optional<std::filesystem::path>)> Callback;
};

// The runtime's file picker: a modal dialog over the game with a side rail
// of well-known places, a directory listing, filters and, for save dialogs,
// a file-name field. Any thread asks for it through a process-wide queue;
// the window serves the queue one request at a time, in order, on the frame
// thread. The GUI registers one, visible, under the name "FileBrowser".
class QNZ_API FileBrowserWindow : public GuiWindow {
public:
    struct Entry {
        std::string Name;
        std::filesystem::path Path;
        bool IsDirectory;
    };
    struct Place {
        // UTF-8 text of an icon-font glyph.
        const char* Icon;
        std::string Label;
        std::filesystem::path Path;
    };
    struct PlaceGroup {
        std::string Name;
        std::vector<Place> Places;
    };

    FileBrowserWindow(const std::string& visibilityConsoleVariable, bool isVisible, const std::string& name);
    // Requests still waiting when the last file browser of the process goes,
    // and the one this window was showing, are finished with nothing (their
    // callbacks run here, on the destroying thread).
    ~FileBrowserWindow() override;

    // Queues a request and returns at once; any thread. The callback runs
    // later on the frame thread.
    static void Open(FileBrowserRequest request);
    // Queues a request and waits for the user's answer, which it returns
    // (nothing when cancelled); the request's own callback is never called.
    // Any thread but the frame thread: there, or while no file browser
    // window exists, it logs an error and returns nothing at once.
    static std::optional<std::filesystem::path> OpenBlocking(FileBrowserRequest request);
    // Whether a request is queued or being shown; any thread.
    static bool IsOpen();

    // When shown: serves the queue (the dialog, when a request is in
    // progress), in no ImGui window of its own.
    void Draw() override;

protected:
    void DrawElement() override;
    void InitElement() override;
    void UpdateElement() override;

private:
    friend class FileBrowserWindowTestAccess;

    void BeginRequest();
    void BuildPlaces();
    void DrawBody();
    void Finish(std::optional<std::filesystem::path> result);
    bool PassesFilter(const std::string& name);
    void Refresh();
    void SetCwd(const std::filesystem::path& path);
    // A name as a row shows it: control characters, which would break the
    // row or draw nothing, written as escapes ("\n", "\t", "\r", "\x1B").
    static std::string ShownName(const std::string& name);

    // The folders whose subfolders become the rail's devices, and those that
    // count only joined with $USER.
    static std::vector<std::filesystem::path> sMountRoots;
    static std::vector<std::filesystem::path> sUserMountRoots;

    std::string mTitle;
    std::filesystem::path mStartDirectory;
    std::vector<FileFilter> mFilters;
    bool mSaveMode = false;
    std::string mDefaultFileName;
    std::function<void(std::optional<std::filesystem::path>)> mCallback;
    bool mActive = false;
    bool mOpenPending = false;
    bool mNeedsRefresh = false;
    bool mFocusFirstEntry = false;
    int32_t mFilterIndex = 0;
    std::filesystem::path mCwd;
    std::vector<Entry> mEntries;
    std::vector<PlaceGroup> mPlaceGroups;
    char mAddressBuffer[1024] = {};
    std::string mFileName;
    char mFileNameBuffer[260] = {};
};

} // namespace Vorn
