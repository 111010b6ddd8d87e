#pragma once

#include <cstddef>
#include <string>

#include "vorn/Export.h"
#include "vorn/config/FileStamp.h"

namespace Vorn {

// "imgui.ini", where Dear ImGui keeps the window layout and the docking
// state, read and written here through Dear ImGui's memory interface: its
// own file reading takes a file whole, whatever its size.
class QNZ_API ImGuiIniFile {
public:
    // A layout is some hundred bytes a window and dock node: a few KiB for
    // every window the runtime and the engines have. 1 MiB holds thousands of
    // windows, and Dear ImGui parses it in a blink.
    static constexpr size_t kMaxBytes = size_t{1} << 20;

    explicit ImGuiIniFile(std::string path = "");

    const std::string& Path() const { return mPath; }

    // Hands the file to the current Dear ImGui context: after it is created,
    // before its first frame. A file past kMaxBytes, or one that cannot be
    // read, is not loaded (one line says why); the first save sets it aside
    // under a numbered "<file>.bad" name (Platform::MoveAside).
    void Load();
    // Writes the current context's settings when Dear ImGui asks for it
    // (io.WantSaveIniSettings, set a moment after a window moves).
    void SaveIfWanted();
    // Writes the current context's settings now. Settings past kMaxBytes are
    // not written (the file would not be read back); the file stays as it is.
    // A file another program put at the path since Load or the last save is
    // kept first under a set-aside name, with one line (FileStamp); when it
    // cannot be kept, it is not replaced. A save that does not reach the
    // file leaves it among the run's unsaved files (UnsavedFiles.h) until a
    // later save does.
    void Save();

private:
    std::string mPath;
    // The file at mPath was not loaded; it is set aside before the first save
    // replaces it.
    bool mRefused = false;
    // Setting it aside failed, and that was logged: once a run.
    bool mSetAsideFailureSaid = false;
    // The file at mPath as Load read it or the last save wrote it.
    FileStamp mSeen;
};

} // namespace Vorn
