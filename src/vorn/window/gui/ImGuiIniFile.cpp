#include "vorn/window/gui/ImGuiIniFile.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <imgui.h>
#include <spdlog/spdlog.h>

#include "platform/win32/FileReplace.h"
#include "platform/win32/SetAside.h"
#include "vorn/utils/BoundedFileReader.h"
#include "vorn/utils/UnsavedFiles.h"

namespace Vorn {

ImGuiIniFile::ImGuiIniFile(std::string path) : mPath(std::move(path)) {}

void ImGuiIniFile::Load() {
    mRefused = false;
    // Taken before the read: a file changed while it is read counts as
    // changed, and is kept at the save.
    mSeen = mPath.empty() ? FileStamp{} : FileStamp::Of(mPath);
    std::error_code ec;
    if (mPath.empty() || !std::filesystem::exists(mPath, ec)) {
        return;
    }
    BoundedFileReader reader(kMaxBytes, "a GUI layout");
    if (reader.Read(mPath) != BoundedFileReader::Result::Read) {
        SPDLOG_ERROR("Not loading the GUI layout \"{}\": {}; the default layout is used", mPath, reader.Error());
        // A folder or a device of that name is left alone (saving fails on it).
        mRefused = std::filesystem::is_regular_file(mPath, ec);
        return;
    }
    ImGui::LoadIniSettingsFromMemory(reader.Text().data(), reader.Text().size());
}

void ImGuiIniFile::SaveIfWanted() {
    ImGuiIO& io = ImGui::GetIO();
    if (io.WantSaveIniSettings) {
        Save();
        io.WantSaveIniSettings = false;
    }
}

void ImGuiIniFile::Save() {
    if (mPath.empty()) {
        return;
    }
    // Every road out of here but the last fails; a run ends non-zero while it stands.
    UnsavedFiles::Outcome outcome(mPath);
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    if (size > kMaxBytes) {
        SPDLOG_ERROR("Not saving the GUI layout \"{}\": it takes {} bytes, more than the {} it may hold; the file "
                     "stays as it is",
                     mPath, size, kMaxBytes);
        return;
    }
    if (mRefused) {
        // Moved, not copied: the refused file may be of any size.
        std::error_code ec;
        Platform::SetAsideCopy kept;
        std::string error;
        if (std::filesystem::exists(std::filesystem::symlink_status(mPath, ec))) {
            if (!Platform::MoveAside(mPath, kept, error)) {
                if (!mSetAsideFailureSaid) {
                    SPDLOG_ERROR("Could not set the unread GUI layout \"{}\" aside ({}); leaving it in place", mPath,
                                 error);
                    mSetAsideFailureSaid = true;
                }
                return;
            }
            SPDLOG_WARN("Kept the unread GUI layout \"{}\" as {}", mPath, kept.Text());
        }
        mRefused = false;
    }
    Platform::ReplacingFile file;
    std::string error;
    const bool opened = file.Open(mPath, error);
    for (const std::string& leftover : file.Cleared()) {
        SPDLOG_WARN("Removed {}, left by a GUI layout save that was cut short", leftover);
    }
    if (!opened || !file.Write(text, size, error) || !file.Finish(error)) {
        SPDLOG_ERROR("Could not save the GUI layout \"{}\": {}", mPath, error);
        return;
    }
    // A layout another program wrote during the run is kept before this
    // save takes its place.
    if (!FileStamp::KeepIfChanged(mPath, mSeen, kMaxBytes, "GUI layout")) {
        return;
    }
    if (!file.Commit(error)) {
        SPDLOG_ERROR("Could not save the GUI layout \"{}\": {}", mPath, error);
        return;
    }
    mSeen = FileStamp::Of(mPath);
    outcome.Saved();
}

} // namespace Vorn
